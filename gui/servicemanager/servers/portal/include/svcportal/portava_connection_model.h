// Dialog 146, the portal server's connection to its hub monitoring server, without
// widgets: whether the connection passes a firewall, whether address translation is used,
// and up to three protocols in order of preference. The controls' state lives here; the
// window reads its widgets into it, runs the rules and writes it back. OK stores the
// choice in the portal server's settings map and opens dialog 147 for the addresses.
#pragma once

#include <array>
#include <string>

#include "svcagentconn/agent_server_connection_model.h"
#include "svcagents/agent_config_settings.h"

namespace svcportal {

struct PortavaConnectionControls {
  svcagentconn::CheckControl firewall;
  svcagentconn::CheckControl translation{false, false};
  std::array<svcagentconn::CheckControl, 3> protocols;
  std::array<svcagentconn::ListControl, 3> lists;
  bool okEnabled = false;
};

// The window's side: dialog 147 over the same map and the previous settings.
class PortavaConnectionUi {
 public:
  virtual ~PortavaConnectionUi() = default;
  // True when dialog 147 ended with OK.
  virtual bool RunConfigDialog(const svcagents::CAgentConfigSettings& previousSettings) = 0;
};

class CPortavaConnectionModel {
 public:
  // The map is the caller's, used, not owned, and outlives the model.
  explicit CPortavaConnectionModel(svcagents::CAgentConfigSettings& settings);

  // The lists filled, the controls set from the map, the previous settings loaded from the
  // portal server's stored defaults, and the rules applied.
  void Open();
  // The rules over the controls, after every click of a box and every selection change.
  void ApplyRules();
  // OK's writes to the map, then dialog 147; true when this dialog closes with OK. The
  // values written stay in the map when 147 is not confirmed.
  bool Ok(PortavaConnectionUi& ui);

  const svcagents::CAgentConfigSettings& PreviousSettings() const { return previous_; }
  const std::string& RememberedProtocol(int n) const { return remembered_[n]; }

  PortavaConnectionControls controls;

 private:
  void KeepToFirewallProtocols();

  svcagents::CAgentConfigSettings& settings_;
  svcagents::CAgentConfigSettings previous_;
  std::array<std::string, 2> remembered_;
};

}  // namespace svcportal
