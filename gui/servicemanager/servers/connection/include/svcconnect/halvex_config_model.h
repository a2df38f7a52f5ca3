// Dialog 121, the first question of a monitoring server configuration, without widgets:
// hub or remote, the server's name and options, up to three protocols and up to three to
// a hot-standby server. OK writes the answers into the settings map and leads through the
// LDAP settings (181), the connection dialog of the type (122 or 123) and the event
// server (170).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "svcbase/malvo_config_settings.h"

namespace svcmalvo {
class CMalvoObject;
}

namespace svcconnect {

enum class HalvexType { kHub = 0, kRemote = 1 };

// What the dialog learns from the server and this machine when it is made.
struct HalvexConfigInputs {
  std::string qlbHub;           // the server's Environment value "QLB_HUB"
  bool upgradeMark = false;     // EVARIABLE-HALVEX-WAS-UNCONFIGURED is HALVEX-WAS-UNCONFIGURED
  bool auditingModule = false;  // the server's run list names the auditing module
  std::string hostName;         // this host, upper case
  std::string malvoDirectory;   // where a new partition file goes

  static HalvexConfigInputs FromServer(const svcmalvo::CMalvoObject& server);
};

// The window's side of the dialog: its boxes and the dialogs OK opens on the same map.
class HalvexConfigUi {
 public:
  virtual ~HalvexConfigUi() = default;
  virtual void ShowTypeChangeRefused(const std::string& text) = 0;
  virtual void ShowTooLong(size_t limit) = 0;
  virtual bool RunLdapSettings() = 0;
  // 122 for a hub, 123 for a remote server; true when it ended with OK.
  virtual bool RunConnection(int dialog) = 0;
  virtual bool RunEventServer() = 0;
};

inline constexpr size_t kHalvexNameCap = 32;

// The check and enabled states of the controls, which the view shows.
struct HalvexConfigState {
  HalvexType type = HalvexType::kHub;
  std::string name;
  bool auditing = false, security = false, ldap = false, translation = false;
  bool eventIntegration = false, emitter = false, hotStandby = false;
  std::array<bool, 3> protocol{};
  std::array<std::string, 3> selection;  // "" : no selection
  std::array<bool, 3> standby{};
  std::array<std::string, 3> standbySelection;

  bool auditingEnabled = true, securityEnabled = false, ldapEnabled = false;
  bool translationEnabled = false, eventIntegrationEnabled = true, emitterEnabled = true;
  std::array<bool, 3> protocolEnabled{true, false, false};
  std::array<bool, 3> listEnabled{};
  std::array<bool, 3> standbyEnabled{};
  std::array<bool, 3> standbyListEnabled{};
  bool okEnabled = false;
  bool nameUpperOnly = false;
};

class CHalvexConfigModel {
 public:
  // The map is used, not owned, and outlives the model.
  CHalvexConfigModel(svcbase::CMalvoConfigSettings& settings, HalvexConfigInputs inputs);

  static std::vector<std::string> ProtocolNames();

  HalvexType OpeningType() const { return openingType_; }
  void Open(HalvexConfigUi& ui);
  // The type radios: a change from remote back to hub is refused (32829) and the choice
  // returns to remote.
  void OnTypeChanged(HalvexConfigUi& ui);
  bool CheckTypeChange(HalvexConfigUi& ui);
  void OnSecurityClicked();
  void UpdateControls();
  // True when the dialog closes with OK.
  bool Ok(HalvexConfigUi& ui);

  HalvexConfigState state;

 private:
  svcbase::CMalvoConfigSettings& settings_;
  HalvexConfigInputs inputs_;
  HalvexType openingType_ = HalvexType::kHub;
  std::string openingName_;
};

}  // namespace svcconnect
