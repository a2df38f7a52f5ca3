/*
 * Fills the controls of dialog 131 from the stored agent settings, keeps them consistent after a
 * click or selection, and writes them back. Open builds the lists and copies the settings into the
 * controls, ApplyRules corrects them in a fixed order and decides whether OK is available, and Ok
 * stores the result before dialog 104 runs. The entries of the last valid state, kept in
 * remembered_, link one ApplyRules call to the next: the firewall rule restores them. Open has to
 * come first, since the rules read the names and lists it fills.
 */
#include "svcagentconn/agent_server_connection_model.h"

#include <strings.h>
#include <unicode/fmtable.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <utility>

#include "langkit/langkit.h"
#include "qgui/strings.h"
#include "svcagentconn/protocol_choice.h"

namespace svcagentconn {

namespace {

using svcagents::AgentSettingKey;

constexpr int kFirewallProtocolsString = 6308;
constexpr char kFirewallProtocolsEnglish[] =
    "Only {0} and {1} are valid protocols when the connection must pass through a firewall";

// Entry n belongs to box n and list n; Open and Ok walk the keys by index, so their order must
// match the rows.
constexpr std::array<AgentSettingKey, 3> kProtocolKeys = {
    svcagents::kProtocol1, svcagents::kProtocol2, svcagents::kProtocol3};
constexpr std::array<AgentSettingKey, 3> kFtoProtocolKeys = {
    svcagents::kFtoProtocol1, svcagents::kFtoProtocol2, svcagents::kFtoProtocol3};

bool HasSelection(const ListControl& list) { return list.selection >= 0; }
bool Shows(const ListControl& list, int position) { return list.selection == position; }
// Two lists without a choice both read as empty text, so the first must have a choice before equal
// texts count.
bool SameEntry(const ListControl& first, const ListControl& second) {
  return HasSelection(first) && SelectedText(first) == SelectedText(second);
}
void ClearSelection(ListControl& list) { list.selection = -1; }

}  // namespace

// Matches the beginning of an item, ignoring case, and takes the first match: "ip.s" gives
// IP.SPIPE. An empty text would match the first item, which is why Open skips empty settings.
// Without a match the selection stays as it was.
bool SelectByText(ListControl& list, const std::string& text) {
  for (size_t i = 0; i < list.items.size(); ++i) {
    const std::string& item = list.items[i];
    if (item.size() >= text.size() && strncasecmp(item.c_str(), text.c_str(), text.size()) == 0) {
      list.selection = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

std::string SelectedText(const ListControl& list) {
  if (list.selection < 0 || static_cast<size_t>(list.selection) >= list.items.size()) return {};
  return list.items[list.selection];
}

// The settings stay the caller's: Ok writes straight into them, so they must outlive the model.
CAgentServerConnectionModel::CAgentServerConnectionModel(bool noServerAllowed, std::string caption,
                                                         svcagents::CAgentConfigSettings& settings,
                                                         bool passOnFlag, bool secondaryEnabled,
                                                         bool silentMode)
    : noServerAllowed_(noServerAllowed),
      caption_(std::move(caption)),
      settings_(settings),
      passOnFlag_(passOnFlag),
      secondaryEnabled_(secondaryEnabled),
      silentMode_(silentMode) {}

std::string CAgentServerConnectionModel::FirewallMessage() const {
  std::string pattern = qgui::LoadString(kFirewallProtocolsString).toStdString();
  if (pattern.empty()) pattern = kFirewallProtocolsEnglish;
  icu::Formattable arguments[] = {icu::Formattable(icu::UnicodeString::fromUTF8(names_[0])),
                                  icu::Formattable(icu::UnicodeString::fromUTF8(names_[1]))};
  icu::UnicodeString formatted;
  UErrorCode status = U_ZERO_ERROR;
  Format(icu::UnicodeString::fromUTF8(pattern), arguments, 2, formatted, status);
  std::string text;
  formatted.toUTF8String(text);
  return text;
}

// Silence suppresses only the message; the rules still put the entry back. A name padded in by
// Open is empty and would leave a gap in the sentence, so nothing is shown then either.
void CAgentServerConnectionModel::ShowFirewallMessage(AgentServerConnectionUi& ui) const {
  if (silentMode_ || names_[0].empty() || names_[1].empty()) return;
  ui.ShowInformation(FirewallMessage());
}

bool CAgentServerConnectionModel::IsFirewallProtocol(const std::string& text) const {
  return text == names_[0] || text == names_[1];
}

void CAgentServerConnectionModel::Open(AgentServerConnectionUi& ui) {
  names_.clear();
  svcagents::CAgentConfigSettings::GetProtocolNames(&names_);
  // The firewall checks read names_[0] and names_[1] directly, so both must exist even when fewer
  // names come back.
  names_.resize(std::max<size_t>(names_.size(), 2));
  controls = ConnectionControls{};
  for (ListControl& list : controls.primaryLists) list.items = names_;
  for (ListControl& list : controls.secondaryLists) list.items = names_;
  // Added last so that protocols keep the same positions in all lists; the firewall rule compares
  // positions.
  if (noServerAllowed_) controls.primaryLists[0].items.push_back(kNoHalvex);

  for (int n = 0; n < 3; ++n) {
    const std::string protocol = settings_.GetValue(kProtocolKeys[n]);
    if (protocol.empty()) continue;
    // The box goes on even if the text matches no entry. The rules then give list 1 its first
    // entry, while an unmatched protocol 2 or 3 keeps OK disabled.
    controls.primary[n].checked = true;
    SelectByText(controls.primaryLists[n], protocol);
  }
  if (settings_.GetValue(svcagents::kIpPipeFirewallFlag) == "Y") {
    controls.firewall.checked = true;
    controls.translation.checked = settings_.GetValue(svcagents::kIpPipeTranslationFlag) == "Y";
  }
  // Runs after the protocols are loaded, so that Standalone overrides a stored first protocol.
  if (noServerAllowed_ && settings_.GetValue(svcagents::kStandalone) == "Y") {
    controls.primary[0].checked = true;
    SelectByText(controls.primaryLists[0], kNoHalvex);
  }
  if (settings_.GetValue(svcagents::kFtoFlag) == "Y") {
    controls.secondary.checked = true;
    for (int n = 0; n < 3; ++n) {
      const std::string protocol = settings_.GetValue(kFtoProtocolKeys[n]);
      if (protocol.empty()) continue;
      controls.secondaryProtocols[n].checked = true;
      SelectByText(controls.secondaryLists[n], protocol);
    }
  }
  controls.secondary.enabled = secondaryEnabled_;
  // Stored combinations the dialog doesn't permit are corrected here, before anyone clicks:
  // protocol 2 without protocol 1 is dropped.
  ApplyRules(ui);
}

// The order of the steps matters: the firewall changes checks and entries first, the chains and
// list states follow from the checks, duplicates are cleared next, and only then is the result
// judged for OK.
void CAgentServerConnectionModel::ApplyRules(AgentServerConnectionUi& ui) {
  ConnectionControls& c = controls;
  auto& primary = c.primary;
  auto& lists = c.primaryLists;
  auto& second = c.secondaryProtocols;
  auto& secondLists = c.secondaryLists;

  // 1.
  primary[2].enabled = false;
  c.translation.enabled = false;

  // 2. Only positions 0 and 1 pass a firewall.
  if (c.firewall.checked) {
    // A firewall connection needs a first protocol, so its box is forced on. A third has no place,
    // as only two entries pass and none may appear twice.
    primary[0].checked = true;
    primary[2].checked = false;
    ClearSelection(lists[2]);
    if (Shows(lists[0], 2) || Shows(lists[0], 3)) {
      // Something invalid remembered means the firewall was just checked over it, as with SNA: the
      // entry is replaced silently. If IP.PIPE was remembered, the user has just chosen SNA, so
      // the message appears and IP.PIPE returns.
      if (!IsFirewallProtocol(remembered_[0])) {
        lists[0].selection = primary[1].checked && Shows(lists[1], 0) ? 1 : 0;
      } else {
        ShowFirewallMessage(ui);
        SelectByText(lists[0], remembered_[0]);
      }
    }
    if (primary[1].checked && (Shows(lists[1], 2) || Shows(lists[1], 3))) {
      if (!IsFirewallProtocol(remembered_[1])) {
        if (remembered_[1].empty()) ShowFirewallMessage(ui);
        // Takes whichever of the two positions list 1 leaves free, since a duplicate would be
        // cleared further down.
        lists[1].selection = Shows(lists[0], 0) ? 1 : 0;
      } else {
        ShowFirewallMessage(ui);
        SelectByText(lists[1], remembered_[1]);
      }
    }
    c.translation.enabled = true;
  }

  // 3.
  if (!c.firewall.checked && primary[0].checked) {
    primary[1].enabled = true;
    if (primary[1].checked)
      primary[2].enabled = true;
    else
      primary[2].checked = false;
  }

  // 4.
  for (int n = 0; n < 3; ++n) lists[n].enabled = primary[n].checked;

  // 5.
  second[1].enabled = false;
  second[2].enabled = false;
  if (c.secondary.checked) {
    second[0].enabled = true;
    if (second[0].checked)
      second[1].enabled = true;
    else
      second[1].checked = false;
    // Tested after box 2 may have been unchecked above, so turning off box 1 also turns off box 3
    // in the same pass.
    if (second[1].checked)
      second[2].enabled = true;
    else
      second[2].checked = false;
    for (int n = 0; n < 3; ++n) secondLists[n].enabled = second[n].checked;
  } else {
    second[0].enabled = false;
    for (ListControl& list : secondLists) list.enabled = false;
  }

  // 6.
  if (primary[0].checked) {
    // An unchecked primary box loses its entry, whereas the secondary lists keep theirs for when
    // the box is checked again.
    if (!primary[1].checked || SameEntry(lists[1], lists[0])) ClearSelection(lists[1]);
    if (primary[2].checked) {
      if (SameEntry(lists[2], lists[0]) || (primary[1].checked && SameEntry(lists[2], lists[1])))
        ClearSelection(lists[2]);
    } else {
      ClearSelection(lists[2]);
    }
    // Box 1 never stays checked without an entry while its list has items.
    if (!HasSelection(lists[0]) && !lists[0].items.empty()) lists[0].selection = 0;
  }

  // 7.
  if (second[0].checked) {
    if (second[1].checked && SameEntry(secondLists[1], secondLists[0]))
      ClearSelection(secondLists[1]);
    if (second[2].checked && (SameEntry(secondLists[2], secondLists[0]) ||
                              (second[1].checked && SameEntry(secondLists[2], secondLists[1]))))
      ClearSelection(secondLists[2]);
    if (!HasSelection(secondLists[0]) && !secondLists[0].items.empty())
      secondLists[0].selection = 0;
  }

  // 8.
  c.okEnabled = false;
  if (primary[0].checked && HasSelection(lists[0])) {
    bool valid = true;
    for (int n = 1; n < 3; ++n)
      if (primary[n].checked && !HasSelection(lists[n])) valid = false;
    if (c.secondary.checked) {
      if (!second[0].checked || !HasSelection(secondLists[0])) valid = false;
      for (int n = 1; n < 3; ++n)
        if (second[n].checked && !HasSelection(secondLists[n])) valid = false;
    }
    if (valid) {
      // Only a valid state is remembered, so the firewall rule never restores an entry from a
      // half-finished choice. A list without a choice leaves the older entry in place.
      for (int n = 0; n < 2; ++n)
        if (HasSelection(lists[n])) remembered_[n] = SelectedText(lists[n]);
      c.okEnabled = true;
    }
    return;
  }

  // 9.
  DropLaterProtocols(primary, lists);
}

// Doesn't look at okEnabled; the caller must offer OK only while it is set. The settings are
// written before dialog 104 runs and are not rolled back if that returns false.
bool CAgentServerConnectionModel::Ok(AgentServerConnectionUi& ui) {
  const ConnectionControls& c = controls;
  StoreFirewallChoice(settings_, c.firewall, c.translation);
  StoreProtocolChoice(settings_, kProtocolKeys, c.primary, c.primaryLists);
  settings_.SetValue(svcagents::kStandalone,
                     SelectedText(c.primaryLists[0]) == kNoHalvex ? "Y" : "N");

  if (c.secondary.checked) {
    settings_.SetValue(svcagents::kFtoFlag, "Y");
    StoreProtocolChoice(settings_, kFtoProtocolKeys, c.secondaryProtocols, c.secondaryLists);
  } else {
    settings_.SetValue(svcagents::kFtoFlag, "N");
    for (AgentSettingKey key : kFtoProtocolKeys) settings_.SetValue(key, "");
  }
  return ui.RunAgentConfigDialog();
}

}  // namespace svcagentconn
