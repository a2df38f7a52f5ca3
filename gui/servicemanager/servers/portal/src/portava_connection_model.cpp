#include "svcportal/portava_connection_model.h"

#include <vector>

#include "svcagentconn/protocol_choice.h"

namespace svcportal {

namespace {

using svcagentconn::ListControl;
using svcagentconn::SelectByText;
using svcagentconn::SelectedText;
using svcagents::AgentSettingKey;

constexpr char kIpPipe[] = "IP.PIPE";
constexpr char kIpSpipe[] = "IP.SPIPE";

constexpr std::array<AgentSettingKey, 3> kProtocolKeys = {
    svcagents::kProtocol1, svcagents::kProtocol2, svcagents::kProtocol3};

bool HasSelection(const ListControl& list) { return list.selection >= 0; }
bool SameEntry(const ListControl& first, const ListControl& second) {
  return HasSelection(first) && SelectedText(first) == SelectedText(second);
}
// Only the two pipe protocols pass a firewall.
bool PassesFirewall(const std::string& protocol) {
  return protocol == kIpPipe || protocol == kIpSpipe;
}

}  // namespace

CPortavaConnectionModel::CPortavaConnectionModel(svcagents::CAgentConfigSettings& settings)
    : settings_(settings) {}

void CPortavaConnectionModel::Open() {
  std::vector<std::string> names;
  svcagents::CAgentConfigSettings::GetProtocolNames(&names);
  controls = PortavaConnectionControls{};
  for (ListControl& list : controls.lists) list.items = names;
  for (int n = 0; n < 3; ++n) {
    const std::string protocol = settings_.GetValue(kProtocolKeys[n]);
    if (protocol.empty()) continue;
    controls.protocols[n].checked = true;
    SelectByText(controls.lists[n], protocol);
  }
  controls.firewall.checked = settings_.GetValue(svcagents::kIpPipeFirewallFlag) == "Y";
  controls.translation.checked = settings_.GetValue(svcagents::kIpPipeTranslationFlag) == "Y";
  previous_.RetrievePortalDefaults();
  ApplyRules();
}

void CPortavaConnectionModel::KeepToFirewallProtocols() {
  auto& protocols = controls.protocols;
  auto& lists = controls.lists;
  protocols[0].checked = true;
  protocols[2].checked = false;
  lists[2].selection = -1;
  if (HasSelection(lists[0]) && !PassesFirewall(SelectedText(lists[0]))) {
    std::string chosen = kIpPipe;
    if (PassesFirewall(remembered_[0]))
      chosen = remembered_[0];
    else if (protocols[1].checked && SelectedText(lists[1]) == kIpPipe)
      chosen = kIpSpipe;
    SelectByText(lists[0], chosen);
  }
  if (protocols[1].checked && HasSelection(lists[1]) && !PassesFirewall(SelectedText(lists[1]))) {
    std::string chosen = SelectedText(lists[0]) == kIpPipe ? kIpSpipe : kIpPipe;
    if (PassesFirewall(remembered_[1])) chosen = remembered_[1];
    SelectByText(lists[1], chosen);
  }
  controls.translation.enabled = true;
}

void CPortavaConnectionModel::ApplyRules() {
  auto& protocols = controls.protocols;
  auto& lists = controls.lists;
  protocols[2].enabled = false;
  controls.translation.enabled = false;

  if (controls.firewall.checked) KeepToFirewallProtocols();

  if (!controls.firewall.checked && protocols[0].checked) {
    protocols[1].enabled = true;
    if (protocols[1].checked)
      protocols[2].enabled = true;
    else
      protocols[2].checked = false;
  }

  for (int n = 0; n < 3; ++n) lists[n].enabled = protocols[n].checked;

  if (protocols[0].checked) {
    if (SameEntry(lists[1], lists[0])) lists[1].selection = -1;
    if (SameEntry(lists[2], lists[0]) || (protocols[1].checked && SameEntry(lists[2], lists[1])))
      lists[2].selection = -1;
    if (!HasSelection(lists[0]) && !lists[0].items.empty()) lists[0].selection = 0;
  }

  controls.okEnabled = false;
  if (protocols[0].checked && HasSelection(lists[0])) {
    bool lacking = false;
    for (int n = 1; n < 3; ++n)
      lacking = lacking || (protocols[n].checked && !HasSelection(lists[n]));
    if (!lacking) {
      remembered_[0] = SelectedText(lists[0]);
      remembered_[1] = SelectedText(lists[1]);
      controls.okEnabled = true;
    }
    return;
  }
  // Without a first protocol there is no second or third; their lists go with their boxes.
  svcagentconn::DropLaterProtocols(protocols, lists);
}

bool CPortavaConnectionModel::Ok(PortavaConnectionUi& ui) {
  const PortavaConnectionControls& c = controls;
  svcagentconn::StoreFirewallChoice(settings_, c.firewall, c.translation);
  svcagentconn::StoreProtocolChoice(settings_, kProtocolKeys, c.protocols, c.lists);
  settings_.SetValue(svcagents::kStandalone, "N");
  settings_.SetValue(svcagents::kFtoFlag, "N");
  for (AgentSettingKey key :
       {svcagents::kFtoProtocol1, svcagents::kFtoProtocol2, svcagents::kFtoProtocol3})
    settings_.SetValue(key, "");
  return ui.RunConfigDialog(previous_);
}

}  // namespace svcportal
