/*
 * Copies the state of firewall and protocol controls into the agent settings, and resets the later
 * protocols when the first is missing. Both store functions write the "off" values as well, so
 * nothing from an earlier OK survives in the keys they handle.
 */
#include "svcagentconn/protocol_choice.h"

namespace svcagentconn {

void StoreFirewallChoice(svcagents::CAgentConfigSettings& settings, const CheckControl& firewall,
                         const CheckControl& translation) {
  settings.SetValue(svcagents::kIpPipeTranslationFlag, "N");
  if (firewall.checked) {
    settings.SetValue(svcagents::kIpPipeFirewallFlag, "Y");
    if (translation.checked) settings.SetValue(svcagents::kIpPipeTranslationFlag, "Y");
  } else {
    settings.SetValue(svcagents::kIpPipeFirewallFlag, "N");
  }
}

void StoreProtocolChoice(svcagents::CAgentConfigSettings& settings,
                         const std::array<svcagents::AgentSettingKey, 3>& keys,
                         const std::array<CheckControl, 3>& boxes,
                         const std::array<ListControl, 3>& lists) {
  // Stored without looking at box 1, so the caller must have made sure of the first protocol; a
  // list without a choice stores an empty text.
  settings.SetValue(keys[0], SelectedText(lists[0]));
  settings.SetValue(keys[1], "");
  settings.SetValue(keys[2], "");
  for (int n = 1; n < 3; ++n)
    if (boxes[n].checked && lists[n].selection >= 0)
      settings.SetValue(keys[n], SelectedText(lists[n]));
}

void DropLaterProtocols(std::array<CheckControl, 3>& boxes, std::array<ListControl, 3>& lists) {
  for (int n = 1; n < 3; ++n) {
    lists[n].selection = -1;
    lists[n].enabled = false;
    boxes[n].checked = false;
    boxes[n].enabled = false;
  }
}

}  // namespace svcagentconn
