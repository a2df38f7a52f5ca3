// Dialog 147, the portal server's configuration, without widgets: the hub monitoring
// server's address for each protocol chosen in dialog 146, the case rule for names, and the
// portal server's LDAP user validation and single sign-on switches. The fields follow the
// edited settings map while the dialog is open (also when it ends with Cancel). OK checks
// the port texts, runs the LDAP and single sign-on dialogs, reconfigures the portal server
// when an existing configuration's server address moved, offers the warehouse connection
// and writes the LDAP variables into the portal server's ENV file.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_env_variables.h"
#include "svcportal/ldap_variables.h"
#include "svcportal/reconfigure_script.h"

namespace svcagents {
class CAgentObject;
}

namespace svcportal {

enum PortalProtocol { kIpUdp = 0, kIpPipe = 1, kIpSpipe = 2, kSna = 3 };

// The oldest portal server version text with LDAP user validation; versions compare as text.
inline constexpr char kFirstLdapVersion[] = "06.20.01.00";
// The host edits' length outside silent mode.
inline constexpr size_t kHostFieldCap = 255;

struct PortavaConfigFields {
  std::string udpHost, udpPort, pipeHost, pipePort, spipeHost, spipePort;
  std::string snaNetwork, snaLu, snaLogmode, snaTp, snaLocalLu;
  std::string partitionFile, partitionName;
  bool upperCase = true;
  bool ldap = false;
  bool singleSignOn = false;
};

// The window's side of OK.
class PortavaConfigUi {
 public:
  virtual ~PortavaConfigUi() = default;
  // Dialogs 184 and 186 on the LDAP map; true when confirmed.
  virtual bool RunLdapDialog(svcagents::EnvVariableMap& map) = 0;
  virtual bool RunSingleSignOnDialog(svcagents::EnvVariableMap& map, bool serviceStarted) = 0;
  virtual void ShowWarning(const std::string& caption, const std::string& text) = 0;
  virtual void ShowError(const std::string& text) = 0;
  virtual void ShowInformation(const std::string& text) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool AskQuestion(const std::string& text) = 0;
  // The wait cursor on or off.
  virtual void SetBusy(bool busy) = 0;
  // Dialog 173, the warehouse database product, for the portal server.
  virtual void RunWarehouseDialog(svcagents::CAgentObject& portal) = 0;
};

struct PortavaConfigSetup {
  std::string caption;
  svcagents::CAgentObject* portal = nullptr;  // used, not owned; may be none
  std::string portalDirectory;                // the portal server's install directory
  bool partitionFileFlag = true;
  bool reconfigure = false;  // the view's Reconfigure command
  bool silentMode = false;
};

inline constexpr char kSnapshotQuestion[] =
    "Do you wish to create a snapshot of the existing Portrim Server data\n(User IDs, queries, "
    "workspaces, navigators, terminal scripts)\nwhich can be used when the connection to the "
    "current Halvex is restored,\nand use a previous snapshot for the new Halvex connection?\n(If "
    "no previous snapshot exists a new set of Portrim Server data will be used.)";
inline constexpr char kWarehouseQuestion[] =
    "Do you want to reconfigure the warehouse connection information for the Sarvik Enterprise "
    "Portal Server?\n";

class CPortavaConfigModel {
 public:
  // Both maps are the caller's, used, not owned, and outlive the model. Builds the fields
  // from the settings and reads the portal server's LDAP variables.
  CPortavaConfigModel(PortavaConfigSetup setup, svcagents::CAgentConfigSettings& settings,
                      const svcagents::CAgentConfigSettings& previousSettings);
  ~CPortavaConfigModel();
  CPortavaConfigModel(const CPortavaConfigModel&) = delete;
  CPortavaConfigModel& operator=(const CPortavaConfigModel&) = delete;

  const PortavaConfigSetup& Setup() const { return setup_; }
  bool InUse(PortalProtocol protocol) const { return inUse_[protocol]; }
  bool NatEnabled() const { return translation_; }
  // The portal server's version is not below kFirstLdapVersion.
  bool LdapEnabled() const;
  bool SingleSignOnEnabled() const { return fields.ldap; }
  // The TP names offered, and the index of the field's among them (-1: none).
  const std::vector<std::string>& TpNames() const { return tpNames_; }
  int TpIndex() const;

  // The data exchange's side: the upper-case choice applied and every field stored.
  void StoreFields();
  // The fields stored; whether OK is enabled.
  bool UpdateOkButton();
  // OK's steps in order; true when the dialog closes with OK. okHasFocus: the keyboard
  // focus is on the OK button (Enter in a field runs the checks and stays open).
  bool Ok(PortavaConfigUi& ui, bool okHasFocus);
  // The dialog ends: the clear bind password is wiped.
  void Close() { ldap_.Wipe(); }

  // The old and the new address of the protocol that moved last, when any did.
  std::optional<AddressChange> MovedAddress() const;

  LdapVariables& Ldap() { return ldap_; }

  PortavaConfigFields fields;

 private:
  bool CheckPorts(PortavaConfigUi& ui);
  bool Reconfigure(PortavaConfigUi& ui, const AddressChange& change);
  void OfferWarehouse(PortavaConfigUi& ui);

  PortavaConfigSetup setup_;
  svcagents::CAgentConfigSettings& settings_;
  const svcagents::CAgentConfigSettings& previous_;
  std::array<bool, 4> inUse_{};
  bool translation_ = false;
  std::vector<std::string> tpNames_;
  LdapVariables ldap_;
};

// Which of the four protocols settings 1 to 3 of the map name.
std::array<bool, 4> ProtocolsInUse(const svcagents::CAgentConfigSettings& settings);

}  // namespace svcportal
