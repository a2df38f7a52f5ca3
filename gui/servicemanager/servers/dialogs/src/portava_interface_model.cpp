/*
 * Validates one interface against a shared map from address to interface name. Ok builds a key
 * from host and port with AddressKey and looks it up, so the map's keys must be built the same way
 * to match. The model never adds its own address to the map.
 */
#include "svcsrvdialogs/portava_interface_model.h"

#include "svccomponents/descriptor_file.h"

namespace svcsrvdialogs {

namespace {

std::string WithoutTrailingBlanks(const std::string& text) {
  size_t end = text.find_last_not_of(" \t");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

CPortavaInterfaceModel::CPortavaInterfaceModel(const InterfaceAddressMap& addresses)
    : addresses_(addresses) {}

std::vector<std::string> CPortavaInterfaceModel::HelpLines() {
  return {"Define a Portava interface by name. Port number is required,",
          "but the Proxy host and Proxy port number are optional."};
}

// Just the exact text "Yes" counts as checked; sslText itself stays unchanged, whereas SetSsl
// writes both members.
bool CPortavaInterfaceModel::TakeSslText() {
  bool checked = sslText == "Yes";
  sslFlag = checked ? "Y" : "N";
  return checked;
}

void CPortavaInterfaceModel::SetSsl(bool checked) {
  sslFlag = checked ? "Y" : "N";
  sslText = checked ? "Yes" : "No";
}

bool CPortavaInterfaceModel::NameEditable() const { return name != kDefaultInterfaceName; }

// Host "web1 " with port "80 " gives "WEB1:80"; leading blanks are kept.
std::string CPortavaInterfaceModel::AddressKey(const std::string& host, const std::string& port) {
  return svccomponents::UpperCase(WithoutTrailingBlanks(host)) + ":" + WithoutTrailingBlanks(port);
}

CPortavaInterfaceModel::Outcome CPortavaInterfaceModel::Ok() {
  name = svccomponents::TrimLine(name);
  if (name.empty()) return Outcome::kNoName;
  // Trimming has already removed the outer blanks, so a blank found here lies inside the name.
  if (name.find_first_of(" ,") != std::string::npos) return Outcome::kBlankOrComma;
  auto found = addresses_.find(AddressKey(host, port));
  // An address held under this interface's own name is no conflict, so an existing interface can
  // be confirmed unchanged.
  if (found != addresses_.end() && !svccomponents::SameText(found->second, name))
    return Outcome::kAddressTaken;
  // A port of blanks counts as missing on either side; the proxy host plays no part.
  if (!WithoutTrailingBlanks(proxyPort).empty() && WithoutTrailingBlanks(port).empty())
    return Outcome::kProxyWithoutPort;
  return Outcome::kAccepted;
}

std::string CPortavaInterfaceModel::Message(Outcome outcome) {
  switch (outcome) {
    case Outcome::kNoName:
      return "The interface name cannot be blank.";
    case Outcome::kBlankOrComma:
      return "The interface name cannot contain blanks or commas.";
    case Outcome::kAddressTaken:
      return "Host and Port values must be unique among interfaces.";
    case Outcome::kProxyWithoutPort:
      return "Port must be defined if proxy port is being set.";
    case Outcome::kAccepted:
      break;
  }
  return {};
}

}  // namespace svcsrvdialogs
