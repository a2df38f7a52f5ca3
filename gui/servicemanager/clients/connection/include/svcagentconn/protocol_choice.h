// What the connection pages of an agent (dialog 131) and of the portal server (dialog 146)
// do alike over their controls' state: the firewall and protocol settings OK stores, and
// the later protocols dropped while there is no first one.
#pragma once

#include <array>

#include "svcagentconn/agent_server_connection_model.h"
#include "svcagents/agent_config_settings.h"

namespace svcagentconn {

// Settings 9 and 10 from the firewall and address translation boxes: 10 is "Y" only with
// both checked.
void StoreFirewallChoice(svcagents::CAgentConfigSettings& settings, const CheckControl& firewall,
                         const CheckControl& translation);

// Three protocol settings from their boxes and lists: the first list's entry, then each
// later one whose box is checked and whose list has a choice; the others emptied.
void StoreProtocolChoice(svcagents::CAgentConfigSettings& settings,
                         const std::array<svcagents::AgentSettingKey, 3>& keys,
                         const std::array<CheckControl, 3>& boxes,
                         const std::array<ListControl, 3>& lists);

// Without a first protocol: the second and third boxes unchecked and disabled, their lists
// without a choice and disabled.
void DropLaterProtocols(std::array<CheckControl, 3>& boxes, std::array<ListControl, 3>& lists);

}  // namespace svcagentconn
