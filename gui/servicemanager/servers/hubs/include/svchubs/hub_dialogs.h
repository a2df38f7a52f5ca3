// The SOAP server hubs dialog (157) and the dialog of one hub entry (159) free of
// widgets: the server the dialog is opened for, the hub entry's groups, host rule
// and ordered OK checks, and the commands of the hubs dialog over the hub tree. The views
// show the messages and run the hub entry dialog through HubsDialogUi.
#pragma once

#include <string>

#include "svchubs/hub_editor.h"

namespace svcbase {
class CMalvoConfigSettings;
}

namespace svchubs {

inline constexpr const char* kProtocolNames[] = {"IP.PIPE", "IP.SPIPE", "IP.UDP", "SNA"};
inline constexpr const char* kTpNames[] = {"SNASOCKETS", "QRPLLBD", "QMVMSNAP.QVIGILAN"};

// The monitoring server the dialog is opened for: "Remote" and no name without one.
struct HubServer {
  std::string type = "Remote";
  std::string name;
};
// Setting 4 (type) and setting 5 (name) of the server's settings map.
HubServer HubServerFromSettings(const svcbase::CMalvoConfigSettings& settings);

enum class EntryField { kNone, kProtocol, kAlias, kHost, kPort, kNetwork, kLu, kLogMode, kTp };

struct EntryProblem {
  EntryField focus = EntryField::kNone;  // kNone: every check passed
  std::string text;
};

class HubEntryModel {
 public:
  HubEntryModel(const std::string& serverType, const std::string& serverName);

  // The server name less its default prefix ("HUB_" for a hub, "REMOTE_" otherwise).
  const std::string& localHost() const { return localHost_; }
  // The IP group is enabled for the protocol index 0 to 2, the SNA group above.
  bool IpGroupEnabled() const { return protocolIndex_ <= 2; }
  bool SnaGroupEnabled() const { return protocolIndex_ > 2; }
  bool AliasEnabled() const { return aliasEnabled_; }

  // -1: no entry chosen.
  void ChooseProtocol(int index);
  void ChooseTp(int index) { tpIndex_ = index; }
  int protocolChoice() const { return protocolChoice_; }
  int tpChoice() const { return tpIndex_; }
  // The host rule: the local host's name (any case) forces the alias "SOAP" and disables
  // its edit; another host enables it again, the text kept.
  void SetHost(const std::string& host);
  void SetAlias(const std::string& alias) { alias_ = alias; }
  void SetPort(const std::string& port) { port_ = port; }
  void SetNetwork(const std::string& value) { network_ = value; }
  void SetLu(const std::string& value) { lu_ = value; }
  void SetLogMode(const std::string& value) { logMode_ = value; }

  const std::string& host() const { return host_; }
  const std::string& alias() const { return alias_; }
  const std::string& port() const { return port_; }
  const std::string& logMode() const { return logMode_; }

  // OK's checks in their order: the first problem (the port is then emptied), or none;
  // after none the record gets the hub (has-access cleared).
  EntryProblem CheckOk();
  void CopyTo(HubRecord* record) const;

 private:
  std::string localHost_;
  int protocolIndex_ = 0;
  int protocolChoice_ = -1;
  int tpIndex_ = -1;
  bool aliasEnabled_ = true;
  std::string alias_, host_, port_, network_, lu_, logMode_ = "ZXVOLMOD";
};

// The port read as a decimal number up to its first non-digit ("1918abc": 1918); a value
// over 65535 stays over it.
long PortNumber(const std::string& text);

enum class MessageIcon { kInformation, kWarning };

class HubsDialogUi {
 public:
  virtual ~HubsDialogUi() = default;
  virtual bool AskReplace(const std::string& text) = 0;
  virtual void ShowMessage(MessageIcon icon, const std::string& text) = 0;
  // Runs dialog 159 over entry; true for OK.
  virtual bool RunHubEntry(HubEntryModel* entry) = 0;
  virtual void FocusUserEdit() = 0;
};

// Access choices of the radio group.
inline constexpr int kNoAccess = -1;
inline constexpr int kQueryAccess = 0;
inline constexpr int kUpdateAccess = 1;

class SoapHubsModel {
 public:
  // The UI outlives the model.
  SoapHubsModel(HubServer server, const std::string& malvoDirectory, HubsDialogUi& ui);

  HubEditor& editor() { return editor_; }
  const HubServer& server() const { return server_; }

  // The root, then the file when it exists.
  void Open();
  void AddHub();
  void AddUser(const std::string& user, int access);
  // The selected item: definition items stay, the root clears the tree, others go.
  void DeleteSelected();
  void ClearTree();
  // Hub, access, group and user items have the context menu.
  static bool HasContextMenu(const HubItem* item);
  // The save of OK: true closes the dialog.
  bool Save() { return editor_.SaveHubFile(); }

 private:
  HubServer server_;
  HubsDialogUi& ui_;
  HubEditor editor_;
};

}  // namespace svchubs
