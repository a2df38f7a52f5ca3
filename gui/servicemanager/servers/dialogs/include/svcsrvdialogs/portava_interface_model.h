// Dialog 169, "Define Portava Interface", without widgets: one named network interface of
// the portal server, checked against the addresses of the other interfaces.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace svcsrvdialogs {

// Address keys (the host upper-cased, ":" and the port, both without trailing blanks) to
// the name of the interface that holds the address.
using InterfaceAddressMap = std::map<std::string, std::string>;

// The name of the default interface, which is always defined: its name cannot be edited.
inline constexpr const char* kDefaultInterfaceName = "cindrax";

class CPortavaInterfaceModel {
 public:
  // The map is used, not owned, and outlives the model.
  explicit CPortavaInterfaceModel(const InterfaceAddressMap& addresses);

  std::string name, host, port, proxyHost, proxyPort;
  std::string sslText = "No";  // "Yes" or "No"
  std::string sslFlag = "N";   // "Y" or "N"

  // The list box's two help lines.
  static std::vector<std::string> HelpLines();
  // At opening: the check's state from the text ("Yes" checks it), the flag set to match.
  bool TakeSslText();
  // A click on the check.
  void SetSsl(bool checked);
  // False for the default interface.
  bool NameEditable() const;

  enum class Outcome { kAccepted, kNoName, kBlankOrComma, kAddressTaken, kProxyWithoutPort };
  // OK on the current texts: the name trimmed, then the checks in their order.
  Outcome Ok();
  static std::string Message(Outcome outcome);
  // The key the address of host and port is kept under.
  static std::string AddressKey(const std::string& host, const std::string& port);

 private:
  const InterfaceAddressMap& addresses_;
};

}  // namespace svcsrvdialogs
