/*
 * Carries dialog 121 from the settings map into a plain state struct and back. The constructor
 * settles type and name, Open reads the other answers, and UpdateControls then makes boxes, lists
 * and the OK button agree with each other. Ok writes the state into the map first and opens the
 * follow-up dialogs afterwards, since they work on the same map; a cancelled one leaves the
 * answers written. The type and name found at construction are kept, because the refusal of a type
 * change and the replacing of default names compare against them.
 */
#include "svcconnect/halvex_config_model.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "svcbase/host_name.h"
#include "svcbase/install_directories.h"
#include "svcconnect/halvex_dialog_model.h"
#include "svcmalvo/malvo_object.h"
#include "texts.h"

namespace svcconnect {
namespace {

// Each array holds the map keys of boxes 1 to 3 in that order. The member table of the connection
// dialogs names the same keys, so the two must change together.
constexpr unsigned kProtocolKeys[] = {1, 2, 3};
constexpr unsigned kHubStandbyKeys[] = {27, 28, 29};
constexpr unsigned kRemoteStandbyKeys[] = {37, 38, 39};
constexpr char kUpgradeVariable[] = "EVARIABLE-HALVEX-WAS-UNCONFIGURED";
constexpr char kUpgradeValue[] = "HALVEX-WAS-UNCONFIGURED";
constexpr size_t kUpgradeValueCap = 100;

// Anything but an exact "Y" counts as no, an empty value included.
bool Yes(const svcbase::CMalvoConfigSettings& settings, unsigned key) {
  return settings.GetValue(key) == "Y";
}
const char* YesNo(bool value) { return value ? "Y" : "N"; }

// Case is ignored because a hub's name may be typed in lower case: "remote_a" must still be
// recognised as a remote server's name.
bool BeginsWith(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool IsPipe(const std::string& protocol) { return protocol == "IP.PIPE" || protocol == "IP.SPIPE"; }

// Strips spaces but no tabs: "  HUB_A " starts at 2 and ends at 6, which gives 5 characters. Text
// of nothing but spaces becomes empty.
std::string Trimmed(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

// Boxes 2 and 3 follow box 1 (and 3 also box 2); a box that loses its condition is
// unchecked; each list follows its box. A list repeating an earlier one loses its choice,
// and an empty first list takes IP.PIPE.
void ChainRules(std::array<bool, 3>& checked, std::array<std::string, 3>& selection,
                std::array<bool, 3>& boxEnabled, std::array<bool, 3>& listEnabled, bool on) {
  // Worked out before any box is unchecked. One pass is enough, since box 3 asks for boxes 1 and 2
  // itself: with 1 and 3 checked, box 3 is disabled and loses its check.
  boxEnabled = {on, on && checked[0], on && checked[0] && checked[1]};
  for (int at = 0; at < 3; ++at) {
    if (on && !boxEnabled[at]) checked[at] = false;
    listEnabled[at] = on && checked[at];
  }
  // A chain that is switched off keeps its checks and selections, so hot standby can be unchecked
  // and checked again without losing them.
  if (!on || !checked[0]) return;
  if (selection[0].empty()) selection[0] = "IP.PIPE";
  // The earlier list wins: IP.PIPE, SNA, IP.PIPE becomes IP.PIPE, SNA and no choice. If box 3 is
  // checked, Complete then fails until another protocol is chosen.
  for (int at = 1; at < 3; ++at)
    for (int earlier = 0; earlier < at; ++earlier)
      if (!selection[at].empty() && selection[at] == selection[earlier]) selection[at].clear();
}

// A selection left behind an unchecked box does not count; a checked box without a selection does.
bool Complete(const std::array<bool, 3>& checked, const std::array<std::string, 3>& selection) {
  if (!checked[0] || selection[0].empty()) return false;
  for (int at = 1; at < 3; ++at)
    if (checked[at] && selection[at].empty()) return false;
  return true;
}

}  // namespace

HalvexConfigInputs HalvexConfigInputs::FromServer(const svcmalvo::CMalvoObject& server) {
  HalvexConfigInputs inputs;
  inputs.qlbHub = server.GetEnvironmentStringValue("QLB_HUB");
  const char* mark = std::getenv(kUpgradeVariable);
  inputs.upgradeMark = mark != nullptr && std::strlen(mark) < kUpgradeValueCap &&
                       std::strcmp(mark, kUpgradeValue) == 0;
  inputs.auditingModule = server.AuditModuleRun();
  svcbase::ThisHostName(&inputs.hostName);
  inputs.malvoDirectory = svcbase::FindMalvoDirectory();
  return inputs;
}

std::vector<std::string> CHalvexConfigModel::ProtocolNames() {
  std::vector<std::string> names;
  svcbase::CMalvoConfigSettings::GetProtocolList(&names);
  return names;
}

CHalvexConfigModel::CHalvexConfigModel(svcbase::CMalvoConfigSettings& settings,
                                       HalvexConfigInputs inputs)
    : settings_(settings), inputs_(std::move(inputs)) {
  state.type = settings_.GetValue(4) == "REMOTE" ? HalvexType::kRemote : HalvexType::kHub;
  // A stored REMOTE is believed only with a QLB_HUB value or the upgrade mark. Otherwise the
  // dialog opens as a hub, and because openingType_ is taken after this line, staying a hub is not
  // refused as a type change.
  if (inputs_.qlbHub.empty() && !inputs_.upgradeMark) state.type = HalvexType::kHub;
  openingType_ = state.type;
  state.name = settings_.GetValue(5);
  openingName_ = state.name;
}

void CHalvexConfigModel::Open(HalvexConfigUi& ui) {
  std::vector<std::string> names = ProtocolNames();
  // A stored protocol that the lists do not offer leaves its box checked without a selection. For
  // box 1 ChainRules then fills in IP.PIPE; for box 2 or 3 OK stays disabled until the user
  // chooses.
  auto offered = [&](const std::string& value) {
    for (const std::string& name : names)
      if (name == value) return value;
    return std::string();
  };
  for (int at = 0; at < 3; ++at) {
    std::string value = settings_.GetValue(kProtocolKeys[at]);
    if (value.empty()) continue;
    state.protocol[at] = true;
    state.selection[at] = offered(value);
    if (IsPipe(value) && Yes(settings_, 17)) state.translation = true;
  }
  if (Yes(settings_, 26)) {
    state.hotStandby = true;
    const unsigned* keys = state.type == HalvexType::kRemote ? kRemoteStandbyKeys : kHubStandbyKeys;
    for (int at = 0; at < 3; ++at) {
      std::string value = settings_.GetValue(keys[at]);
      if (value.empty()) continue;
      state.standby[at] = true;
      state.standbySelection[at] = offered(value);
    }
  }
  if (inputs_.auditingModule) {
    state.auditing = Yes(settings_, 7);
  } else {
    // Without the module the stored answer is dropped, so Ok writes "N" to key 7.
    state.auditingEnabled = false;
    state.auditing = false;
  }
  state.security = Yes(settings_, 6);
  state.ldap = Yes(settings_, 49);
  // A stored "Y" without a pipe protocol does not last: UpdateControls below clears it.
  state.translation = state.translation || Yes(settings_, 17);
  state.eventIntegration = Yes(settings_, 9);
  state.emitter = Yes(settings_, 10);
  UpdateControls();
  // Supplies a default name and the enabled states for the type. For a remote server it also
  // clears the security, LDAP, event integration and emitter answers just read.
  OnTypeChanged(ui);
}

bool CHalvexConfigModel::CheckTypeChange(HalvexConfigUi& ui) {
  if (openingType_ != HalvexType::kRemote || state.type != HalvexType::kHub) return true;
  ui.ShowTypeChangeRefused(ProgramText(
      32829,
      "You try to change HALVEX type from Remote to Hub.\nIt is not allowed.\nYou have to "
      "reinstall HALVEX if you want to do so."));
  state.type = HalvexType::kRemote;
  return false;
}

void CHalvexConfigModel::OnTypeChanged(HalvexConfigUi& ui) {
  // After a refusal the type is remote again and the name and options still belong to it, so
  // nothing else may change.
  if (!CheckTypeChange(ui)) return;
  const std::string& host = inputs_.hostName;
  if (state.type == HalvexType::kRemote) {
    state.nameUpperOnly = true;
    state.name = UpperCased(state.name);
    // A default name of the other type is replaced, a name of the user's own stays. On host HOSTA,
    // "HUB_HOSTA" becomes "REMOTE_HOSTA" here and turns back in the branch below. A name that
    // equals the one at opening passes the first test.
    if ((state.name == "QUENDAL" && state.name != openingName_) || BeginsWith(state.name, "HUB_"))
      state.name.clear();
    if (state.name.empty()) state.name = "REMOTE_" + host;
    // Unchecked as well as disabled, so that Ok writes "N" for them and opens neither the LDAP nor
    // the event server dialog. Going back to a hub enables them again but does not restore the
    // checks.
    state.security = state.ldap = state.eventIntegration = state.emitter = false;
    state.securityEnabled = state.ldapEnabled = false;
    state.eventIntegrationEnabled = state.emitterEnabled = false;
  } else {
    state.nameUpperOnly = false;
    if ((state.name == host && state.name != openingName_) || BeginsWith(state.name, "REMOTE_"))
      state.name.clear();
    if (state.name.empty()) state.name = "HUB_" + host;
    state.securityEnabled = state.eventIntegrationEnabled = state.emitterEnabled = true;
    state.ldapEnabled = state.security;
  }
  UpdateControls();
}

void CHalvexConfigModel::OnSecurityClicked() {
  state.ldapEnabled = state.security;
  // LDAP depends on security; a check left here would make Ok open the LDAP settings.
  if (!state.security) state.ldap = false;
}

void CHalvexConfigModel::UpdateControls() {
  ChainRules(state.protocol, state.selection, state.protocolEnabled, state.listEnabled, true);
  state.protocolEnabled[0] = true;
  ChainRules(state.standby, state.standbySelection, state.standbyEnabled, state.standbyListEnabled,
             state.hotStandby);
  // Runs after ChainRules, which may have filled, cleared or unchecked the selections looked at
  // here. Standby protocols have no say in address translation.
  bool pipe = IsPipe(state.selection[0]);
  for (int at = 1; at < 3; ++at) pipe = pipe || (state.protocol[at] && IsPipe(state.selection[at]));
  state.translationEnabled = pipe;
  if (!pipe) state.translation = false;
  state.okEnabled = Complete(state.protocol, state.selection) &&
                    (!state.hotStandby || Complete(state.standby, state.standbySelection));
  // With box 1 unchecked the later selections go too, so checking it again starts the chain with
  // one protocol.
  if (!state.protocol[0] || state.selection[0].empty()) {
    for (int at = 1; at < 3; ++at) {
      state.selection[at].clear();
      state.protocol[at] = false;
      state.protocolEnabled[at] = false;
      state.listEnabled[at] = false;
    }
  }
}

bool CHalvexConfigModel::Ok(HalvexConfigUi& ui) {
  // The length is taken before trimming, so 32 characters and a trailing space are too long. A
  // default name "REMOTE_" leaves 25 characters for the host.
  if (state.name.size() > kHalvexNameCap) {
    ui.ShowTooLong(kHalvexNameCap);
    return false;
  }
  state.name = Trimmed(state.name);
  // An empty name or one with an inner space keeps the dialog open without a message, and the map
  // is still unchanged at this point.
  if (state.name.empty() || state.name.find(' ') != std::string::npos) return false;
  const bool remote = state.type == HalvexType::kRemote;
  settings_.SetValue(4, remote ? "REMOTE" : "HUB");
  settings_.SetValue(5, state.name);
  settings_.SetValue(7, YesNo(state.auditing));
  settings_.SetValue(6, YesNo(state.security));
  settings_.SetValue(49, YesNo(state.ldap));
  settings_.SetValue(26, YesNo(state.hotStandby));
  if (state.translation) {
    // A partition file already named in key 15 is kept; the default path fills an empty key only.
    settings_.SetValue(17, "Y");
    if (settings_.GetValue(15).empty())
      settings_.SetValue(15, inputs_.malvoDirectory + "/qrppartition.txt");
  } else {
    settings_.SetValue(17, "N");
    settings_.SetValue(15, "");
    settings_.SetValue(16, "");
  }
  auto writeChain = [&](const unsigned* keys, const std::array<bool, 3>& checked,
                        const std::array<std::string, 3>& selection) {
    // Keys 2 and 3 of the chain are emptied first, so a protocol that was stored earlier and is
    // now unchecked does not survive.
    settings_.SetValue(keys[0], selection[0]);
    settings_.SetValue(keys[1], "");
    settings_.SetValue(keys[2], "");
    for (int at = 1; at < 3; ++at)
      if (checked[at]) settings_.SetValue(keys[at], selection[at]);
  };
  writeChain(kProtocolKeys, state.protocol, state.selection);
  // Without hot standby the old partner's protocols stay in the map, and the "N" in key 26 tells
  // that they are not in use.
  if (state.hotStandby)
    writeChain(remote ? kRemoteStandbyKeys : kHubStandbyKeys, state.standby,
               state.standbySelection);
  settings_.SetValue(8, "Y");
  settings_.SetValue(9, YesNo(state.eventIntegration));
  settings_.SetValue(10, YesNo(state.emitter));
  if (state.ldap && !ui.RunLdapSettings()) return false;
  // These are the host keys of the connection dialogs. They name a hub's own host but a remote
  // server's hub, so after a type change the old hosts would be wrong. They must be emptied before
  // the connection dialog reads them.
  if (state.type != openingType_)
    for (unsigned key : {11u, 13u, 18u}) settings_.SetValue(key, "");
  if (!ui.RunConnection(remote ? 123 : 122)) return false;
  // A cancelled event server dialog keeps this dialog open, like the two before it.
  return !state.eventIntegration || ui.RunEventServer();
}

}  // namespace svcconnect
