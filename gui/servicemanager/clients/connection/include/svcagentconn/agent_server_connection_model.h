// Dialog 131, the first page of an agent's connection configuration, without widgets: the
// firewall and address translation boxes, three protocols of the primary monitoring server,
// the optional secondary server with three of its own, and "No Halvex" where the caller
// allows an agent without a server. The controls' state lives here; the window reads its
// widgets into it, runs the rules and writes it back.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "svcagents/agent_config_settings.h"

namespace svcagentconn {

inline constexpr char kNoHalvex[] = "No Halvex";

struct CheckControl {
  bool checked = false;
  bool enabled = true;
};

struct ListControl {
  std::vector<std::string> items;
  int selection = -1;  // -1: none
  bool enabled = true;
};

struct ConnectionControls {
  CheckControl firewall;
  CheckControl translation{false, false};
  std::array<CheckControl, 3> primary;
  CheckControl secondary;
  std::array<CheckControl, 3> secondaryProtocols;
  std::array<ListControl, 3> primaryLists;
  std::array<ListControl, 3> secondaryLists;
  bool okEnabled = false;
};

// The list's select-by-text: the first entry beginning with the text, ignoring case; the
// selection stays as it was when none does. True when an entry was selected.
bool SelectByText(ListControl& list, const std::string& text);
// The selected entry's text, empty without a selection.
std::string SelectedText(const ListControl& list);

// The window's side: the information box of message 6308 and dialog 104.
class AgentServerConnectionUi {
 public:
  virtual ~AgentServerConnectionUi() = default;
  virtual void ShowInformation(const std::string& text) = 0;
  // Dialog 104 on the same map; true when it ended with OK.
  virtual bool RunAgentConfigDialog() = 0;
};

class CAgentServerConnectionModel {
 public:
  // The map is used, not owned, and outlives the model. passOnFlag goes to dialog 104
  // unchanged; secondaryEnabled enables the secondary connection's box.
  CAgentServerConnectionModel(bool noServerAllowed, std::string caption,
                              svcagents::CAgentConfigSettings& settings, bool passOnFlag,
                              bool secondaryEnabled, bool silentMode);

  bool NoServerAllowed() const { return noServerAllowed_; }
  const std::string& Caption() const { return caption_; }
  bool PassOnFlag() const { return passOnFlag_; }
  svcagents::CAgentConfigSettings& Settings() { return settings_; }
  const std::string& RememberedProtocol(int n) const { return remembered_[n]; }

  // The lists filled, the controls set from the map, and the rules applied.
  void Open(AgentServerConnectionUi& ui);
  // The nine rules over the controls, after a click or a selection change.
  void ApplyRules(AgentServerConnectionUi& ui);
  // OK's writes to the map, then dialog 104; true when this dialog closes with OK. The
  // values written stay in the map when 104 is not confirmed.
  bool Ok(AgentServerConnectionUi& ui);

  // Message 6308 with the protocol names at positions 0 and 1.
  std::string FirewallMessage() const;

  ConnectionControls controls;

 private:
  void ShowFirewallMessage(AgentServerConnectionUi& ui) const;
  bool IsFirewallProtocol(const std::string& text) const;

  bool noServerAllowed_;
  std::string caption_;
  svcagents::CAgentConfigSettings& settings_;
  bool passOnFlag_;
  bool secondaryEnabled_;
  bool silentMode_;
  std::vector<std::string> names_;
  std::array<std::string, 2> remembered_;
};

}  // namespace svcagentconn
