// Dialog 131's model as click sequences over settings maps of each case's own: the
// opening, the rules after each click or selection (the firewall's two protocols and
// message 6308, the protocol chains, the secondary connection, the same entry twice),
// and the map after OK and dialog 104.
#include "svcagentconn/agent_server_connection_model.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using svcagentconn::CAgentServerConnectionModel;
using svcagentconn::CheckControl;
using svcagentconn::ConnectionControls;
using svcagentconn::ListControl;
using svcagents::AgentSettingKey;
using svcagents::CAgentConfigSettings;
using Values = std::map<AgentSettingKey, std::string>;

// Takes the place of the dialog window: it collects the messages instead of showing them, counts
// the runs of dialog 104 and answers them with accept104, so a case can play a cancelled dialog.
class RecordingUi : public svcagentconn::AgentServerConnectionUi {
 public:
  void ShowInformation(const std::string& text) override { messages.push_back(text); }
  bool RunAgentConfigDialog() override {
    ++dialog104;
    return accept104;
  }
  std::vector<std::string> messages;
  int dialog104 = 0;
  bool accept104 = true;
};

// Builds the map through SetValue, the same call the model uses for writing, so stored values take
// the usual path.
CAgentConfigSettings Settings(const Values& values) {
  CAgentConfigSettings settings;
  for (const auto& [key, value] : values) settings.SetValue(key, value);
  return settings;
}

// "+" checked, "-" not, "!" after it when disabled; a list's selection in brackets.
std::string Describe(const ConnectionControls& c) {
  std::ostringstream out;
  // The second mark belongs to the box and the one inside the brackets to its list: "p3-![!]" is
  // an unchecked, disabled box whose list has no choice and is disabled too.
  auto box = [&](const char* name, const CheckControl& check) {
    out << name << (check.checked ? "+" : "-") << (check.enabled ? "" : "!");
  };
  // The closing space separates the rows, while box adds none, so that a list follows its box
  // directly.
  auto list = [&](const ListControl& l) {
    out << "[" << svcagentconn::SelectedText(l) << (l.enabled ? "" : "!") << "] ";
  };
  box("fw", c.firewall);
  out << " ";
  box("tr", c.translation);
  out << " ";
  for (int n = 0; n < 3; ++n) {
    // The temporary string lives until the call has returned, so the pointer stays valid inside
    // box.
    box(("p" + std::to_string(n + 1)).c_str(), c.primary[n]);
    list(c.primaryLists[n]);
  }
  box("sec", c.secondary);
  out << " ";
  for (int n = 0; n < 3; ++n) {
    box(("s" + std::to_string(n + 1)).c_str(), c.secondaryProtocols[n]);
    list(c.secondaryLists[n]);
  }
  // OK has no check of its own, so it reads "ok" or "ok!" for enabled or disabled.
  out << (c.okEnabled ? "ok" : "ok!");
  return out.str();
}

// A step: "fw", "tr", "p1".."p3", "sec", "s1".."s3" click a box (which must be enabled);
// "p1=SNA" or "s2=IP.UDP" select an entry by its exact text in a primary or secondary list.
void Apply(CAgentServerConnectionModel& model, RecordingUi& ui, const std::string& step) {
  ConnectionControls& c = model.controls;
  // The equals sign alone tells a selection from a click; in "s2=IP.UDP" the first letter picks
  // the secondary lists and the digit gives index 1.
  const size_t equals = step.find('=');
  if (equals != std::string::npos) {
    const bool secondary = step[0] == 's';
    const int n = step[1] - '1';
    ListControl& list = secondary ? c.secondaryLists[n] : c.primaryLists[n];
    // A user can't open a disabled list, so a step that tries it is a mistake in the case and must
    // not pass unnoticed.
    ASSERT_TRUE(list.enabled) << step;
    const std::string text = step.substr(equals + 1);
    int found = -1;
    // Compares whole texts instead of calling SelectByText, whose match on the beginning could
    // hide a wrong entry name in a step.
    for (size_t i = 0; i < list.items.size(); ++i)
      if (list.items[i] == text) found = static_cast<int>(i);
    ASSERT_GE(found, 0) << step;
    list.selection = found;
  } else {
    CheckControl* box = nullptr;
    if (step == "tr") {
      // Address translation runs no rules.
      ASSERT_TRUE(c.translation.enabled);
      c.translation.checked = !c.translation.checked;
      return;
    }
    if (step == "fw") box = &c.firewall;
    if (step == "sec") box = &c.secondary;
    // The length test keeps "sec" from being read as a secondary protocol box, where 'e' - '1'
    // would index far outside the array.
    if (step.size() == 2 && step[0] == 'p') box = &c.primary[step[1] - '1'];
    if (step.size() == 2 && step[0] == 's') box = &c.secondaryProtocols[step[1] - '1'];
    // An unknown step name leaves the pointer null and ends here.
    ASSERT_NE(box, nullptr) << step;
    ASSERT_TRUE(box->enabled) << step;
    box->checked = !box->checked;
  }
  // Clicks and selections both end in the rules, as they do in the dialog. A failed assertion
  // above returns earlier, so the rules never run on a step that couldn't be made.
  model.ApplyRules(ui);
}

// What message 6308 has to read once the first two protocol names are filled in; the tests compare
// the whole sentence.
constexpr char kFirewallText[] =
    "Only IP.PIPE and IP.SPIPE are valid protocols when the connection must pass through a "
    "firewall";

// One click sequence: the stored settings the dialog opens on, the steps, and what Describe must
// give after the last step. The silent flag comes last with a default, so that only the case which
// needs it names it.
struct RulesCase {
  const char* name;
  Values stored;
  std::vector<std::string> steps;
  std::string controls;
  // The total over the opening and all steps, not just the last one.
  size_t messages;
  bool silent = false;
};

// Remembered entries explain the message counts. Opening on SNA is valid, so SNA is remembered;
// "fw" then replaces it with IP.PIPE silently, because SNA is no firewall protocol. That state is
// valid and remembered in turn, so "p1=SNA" now shows the message once and puts IP.PIPE back. For
// protocol 2 with nothing remembered, the message appears too, but the entry becomes the one list
// 1 leaves free: IP.SPIPE beside IP.PIPE.
const RulesCase kRulesCases[] = {
    {"firewall over SNA puts IP.PIPE back without a message",
     {{svcagents::kProtocol1, "SNA"}},
     {"fw"},
     "fw+ tr- p1+[IP.PIPE] p2-[!] p3-![!] sec- s1-![!] s2-![!] s3-![!] ok",
     0},
    {"firewall over SNA with protocol 2 on IP.PIPE gives IP.SPIPE",
     {{svcagents::kProtocol1, "SNA"}, {svcagents::kProtocol2, "IP.PIPE"}},
     {"fw"},
     "fw+ tr- p1+[IP.SPIPE] p2+[IP.PIPE] p3-![!] sec- s1-![!] s2-![!] s3-![!] ok",
     0},
    {"SNA again after a valid IP.PIPE shows 6308 and restores it",
     {{svcagents::kProtocol1, "SNA"}},
     {"fw", "p1=SNA"},
     "fw+ tr- p1+[IP.PIPE] p2-[!] p3-![!] sec- s1-![!] s2-![!] s3-![!] ok",
     1},
    {"IP.UDP after a valid IP.SPIPE shows 6308 and restores it",
     {{svcagents::kProtocol1, "IP.SPIPE"}, {svcagents::kIpPipeFirewallFlag, "Y"}},
     {"p1=IP.UDP"},
     "fw+ tr- p1+[IP.SPIPE] p2-[!] p3-![!] sec- s1-![!] s2-![!] s3-![!] ok",
     1},
    {"in silent mode the choice is restored without 6308",
     {{svcagents::kProtocol1, "SNA"}},
     {"fw", "p1=SNA", "p1=IP.UDP"},
     "fw+ tr- p1+[IP.PIPE] p2-[!] p3-![!] sec- s1-![!] s2-![!] s3-![!] ok",
     0,
     true},
    {"protocol 2 on SNA with nothing remembered shows 6308 and takes IP.SPIPE",
     {{svcagents::kProtocol1, "IP.PIPE"}, {svcagents::kIpPipeFirewallFlag, "Y"}},
     {"p2", "p2=SNA"},
     "fw+ tr- p1+[IP.PIPE] p2+[IP.SPIPE] p3-![!] sec- s1-![!] s2-![!] s3-![!] ok",
     1},
    {"protocol 2 on SNA after a valid IP.SPIPE shows 6308 and restores it",
     {{svcagents::kProtocol1, "IP.PIPE"},
      {svcagents::kProtocol2, "IP.SPIPE"},
      {svcagents::kIpPipeFirewallFlag, "Y"}},
     {"p2=IP.UDP"},
     "fw+ tr- p1+[IP.PIPE] p2+[IP.SPIPE] p3-![!] sec- s1-![!] s2-![!] s3-![!] ok",
     1},
    {"the firewall turns protocol 3 off and enables address translation",
     {{svcagents::kProtocol1, "IP.PIPE"},
      {svcagents::kProtocol2, "IP.SPIPE"},
      {svcagents::kProtocol3, "IP.UDP"}},
     {"fw", "tr"},
     "fw+ tr+ p1+[IP.PIPE] p2+[IP.SPIPE] p3-![!] sec- s1-![!] s2-![!] s3-![!] ok",
     0},
    {"without the firewall the chain enables protocol 2, then 3",
     {},
     {"p1", "p2", "p2=SNA", "p3", "p3=IP.UDP"},
     "fw- tr-! p1+[IP.PIPE] p2+[SNA] p3+[IP.UDP] sec- s1-![!] s2-![!] s3-![!] ok",
     0},
    {"protocol 1 off clears and disables protocols 2 and 3",
     {{svcagents::kProtocol1, "IP.PIPE"},
      {svcagents::kProtocol2, "SNA"},
      {svcagents::kProtocol3, "IP.UDP"}},
     {"p1"},
     "fw- tr-! p1-[IP.PIPE!] p2-![!] p3-![!] sec- s1-![!] s2-![!] s3-![!] ok!",
     0},
    {"nothing stored: OK stays disabled until protocol 1 is on",
     {},
     {},
     "fw- tr-! p1-[!] p2-![!] p3-![!] sec- s1-![!] s2-![!] s3-![!] ok!",
     0},
    {"the same protocol in lists 1 and 2 clears list 2 and disables OK",
     {{svcagents::kProtocol1, "IP.PIPE"}},
     {"p2", "p2=SNA", "p2=IP.PIPE"},
     "fw- tr-! p1+[IP.PIPE] p2+[] p3-[!] sec- s1-![!] s2-![!] s3-![!] ok!",
     0},
    {"list 3 showing list 2's entry loses it",
     {{svcagents::kProtocol1, "IP.PIPE"}, {svcagents::kProtocol2, "SNA"}},
     {"p3", "p3=SNA"},
     "fw- tr-! p1+[IP.PIPE] p2+[SNA] p3+[] sec- s1-![!] s2-![!] s3-![!] ok!",
     0},
    {"the secondary box with its protocol 1 off keeps OK disabled",
     {{svcagents::kProtocol1, "IP.PIPE"}},
     {"sec"},
     "fw- tr-! p1+[IP.PIPE] p2-[!] p3-![!] sec+ s1-[!] s2-![!] s3-![!] ok!",
     0},
    {"secondary protocol 1 on takes its first entry and enables OK",
     {{svcagents::kProtocol1, "IP.PIPE"}},
     {"sec", "s1", "s2", "s2=IP.PIPE"},
     "fw- tr-! p1+[IP.PIPE] p2-[!] p3-![!] sec+ s1+[IP.PIPE] s2+[] s3-[!] ok!",
     0},
    {"secondary chain and its same entry rule",
     {{svcagents::kProtocol1, "IP.PIPE"}},
     {"sec", "s1", "s1=SNA", "s2", "s2=IP.UDP", "s3", "s3=IP.UDP", "s3=IP.SPIPE"},
     "fw- tr-! p1+[IP.PIPE] p2-[!] p3-![!] sec+ s1+[SNA] s2+[IP.UDP] s3+[IP.SPIPE] ok",
     0},
    {"secondary box cleared keeps its protocols but disables them",
     {{svcagents::kProtocol1, "IP.PIPE"},
      {svcagents::kFtoFlag, "Y"},
      {svcagents::kFtoProtocol1, "ip.udp"}},
     {"sec"},
     "fw- tr-! p1+[IP.PIPE] p2-[!] p3-![!] sec- s1+![IP.UDP!] s2-![!] s3-![!] ok",
     0},
};

// Gives each case its own settings, model and recorder, since remembered entries and messages
// would otherwise carry over into the next case.
TEST(AgentServerConnectionModel, ClickSequences) {
  for (const RulesCase& c : kRulesCases) {
    SCOPED_TRACE(c.name);
    CAgentConfigSettings settings = Settings(c.stored);
    // The secondary box is enabled here so that "sec" steps can click it, and "No Halvex" is not
    // offered, which leaves list 1 with the protocols alone.
    CAgentServerConnectionModel model(false, "Caption", settings, false, true, c.silent);
    RecordingUi ui;
    model.Open(ui);
    for (const std::string& step : c.steps) {
      Apply(model, ui, step);
      // A fatal assertion inside Apply returns only from Apply, so the test has to stop itself
      // before it goes on with a broken sequence.
      if (testing::Test::HasFatalFailure()) return;
    }
    // Only the final state is compared; a wrong state in between shows up if it blocks a later
    // step or changes the outcome.
    EXPECT_EQ(Describe(model.controls), c.controls);
    EXPECT_EQ(ui.messages.size(), c.messages);
    for (const std::string& message : ui.messages) EXPECT_EQ(message, kFirewallText);
  }
}

// Abbreviated, lower-case settings still find their entries: "ip.s" skips IP.PIPE at the fourth
// character and gives IP.SPIPE, and "sn" gives SNA.
TEST(AgentServerConnectionModel, OpeningSelectsByTheBeginningOfTheTextIgnoringCase) {
  CAgentConfigSettings settings = Settings({{svcagents::kProtocol1, "ip.s"},
                                            {svcagents::kProtocol2, "sn"},
                                            {svcagents::kIpPipeFirewallFlag, "N"},
                                            {svcagents::kIpPipeTranslationFlag, "Y"},
                                            {svcagents::kFtoFlag, "Y"},
                                            {svcagents::kFtoProtocol2, "IP.UDP"}});
  CAgentServerConnectionModel model(false, "Caption", settings, false, false, false);
  RecordingUi ui;
  model.Open(ui);
  // The translation flag counts only with the firewall; the secondary box is disabled by
  // the caller, and its protocol 2 goes off with protocol 1 off (its list keeps its entry).
  EXPECT_EQ(Describe(model.controls),
            "fw- tr-! p1+[IP.SPIPE] p2+[SNA] p3-[!] sec+! s1-[!] s2-![IP.UDP!] s3-![!] ok!");
  // List 1 shows IP.SPIPE, yet nothing is remembered: the secondary box is checked without a
  // protocol 1, so the state is not valid and the rules leave the remembered entries alone.
  EXPECT_EQ(model.RememberedProtocol(0), "");
}

// Opens the same Standalone setting with and without permission for no server. Without it the
// setting is ignored: no box is checked and OK stays disabled.
TEST(AgentServerConnectionModel, NoHalvexOnlyInPrimaryListOneWhenAllowed) {
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    CAgentConfigSettings settings = Settings({{svcagents::kStandalone, "Y"}});
    CAgentServerConnectionModel model(allowed, "Caption", settings, false, true, false);
    RecordingUi ui;
    model.Open(ui);
    const ConnectionControls& c = model.controls;
    // Four protocol names, plus the extra entry at the end of this one list when it is allowed.
    EXPECT_EQ(c.primaryLists[0].items.size(), allowed ? 5u : 4u);
    for (int n = 1; n < 3; ++n) EXPECT_EQ(c.primaryLists[n].items.size(), 4u);
    for (const ListControl& list : c.secondaryLists) EXPECT_EQ(list.items.size(), 4u);
    // Standalone "Y" opens on "No Halvex" only where it is offered.
    EXPECT_EQ(Describe(c),
              allowed ? "fw- tr-! p1+[No Halvex] p2-[!] p3-![!] sec- s1-![!] s2-![!] "
                        "s3-![!] ok"
                      : "fw- tr-! p1-[!] p2-![!] p3-![!] sec- s1-![!] s2-![!] s3-![!] ok!");
  }
}

// One run through to OK: the settings before, the steps, and the settings afterwards.
struct OkCase {
  const char* name;
  bool noServerAllowed;
  Values stored;
  std::vector<std::string> steps;
  // Only the keys listed are compared, so a case may name just the ones it is about; the last one
  // checks the four secondary keys alone.
  Values expected;  // every key the dialog writes; "" for a removed one
};

// The stored values also exercise the opening. In the address translation case protocol 3 is SNA
// without a protocol 2, so its box goes off at once and the key ends up empty, while "fw" turns
// IP.UDP into IP.PIPE. In the case with three secondary protocols, the stored third one isn't
// loaded because its flag is "N"; the steps choose it anew.
const OkCase kOkCases[] = {
    {"clearing the firewall stores N and N",
     false,
     {{svcagents::kProtocol1, "IP.PIPE"},
      {svcagents::kIpPipeFirewallFlag, "Y"},
      {svcagents::kIpPipeTranslationFlag, "Y"}},
     {"fw"},
     {{svcagents::kIpPipeFirewallFlag, "N"},
      {svcagents::kIpPipeTranslationFlag, "N"},
      {svcagents::kProtocol1, "IP.PIPE"},
      {svcagents::kProtocol2, ""},
      {svcagents::kProtocol3, ""},
      {svcagents::kStandalone, "N"},
      {svcagents::kFtoFlag, "N"},
      {svcagents::kFtoProtocol1, ""}}},
    {"firewall with address translation",
     false,
     {{svcagents::kProtocol1, "IP.UDP"}, {svcagents::kProtocol3, "SNA"}},
     {"fw", "tr", "p2", "p2=IP.SPIPE"},
     {{svcagents::kIpPipeFirewallFlag, "Y"},
      {svcagents::kIpPipeTranslationFlag, "Y"},
      {svcagents::kProtocol1, "IP.PIPE"},
      {svcagents::kProtocol2, "IP.SPIPE"},
      {svcagents::kProtocol3, ""},
      {svcagents::kStandalone, "N"}}},
    {"No Halvex stores Standalone Y",
     true,
     {{svcagents::kProtocol2, "SNA"}},
     {"p1", "p1=No Halvex"},
     // Protocol 2 went off with protocol 1 at the opening.
     {{svcagents::kProtocol1, "No Halvex"},
      {svcagents::kProtocol2, ""},
      {svcagents::kStandalone, "Y"},
      {svcagents::kIpPipeFirewallFlag, "N"}}},
    {"the secondary connection's three protocols",
     false,
     {{svcagents::kProtocol1, "SNA"},
      {svcagents::kFtoFlag, "N"},
      {svcagents::kFtoProtocol3, "IP.UDP"}},
     {"p2", "p2=IP.UDP", "p3", "p3=IP.PIPE", "sec", "s1", "s1=IP.SPIPE", "s2", "s2=SNA", "s3",
      "s3=IP.UDP"},
     {{svcagents::kProtocol1, "SNA"},
      {svcagents::kProtocol2, "IP.UDP"},
      {svcagents::kProtocol3, "IP.PIPE"},
      {svcagents::kFtoFlag, "Y"},
      {svcagents::kFtoProtocol1, "IP.SPIPE"},
      {svcagents::kFtoProtocol2, "SNA"},
      {svcagents::kFtoProtocol3, "IP.UDP"}}},
    {"the secondary box cleared removes its protocols",
     false,
     {{svcagents::kProtocol1, "SNA"},
      {svcagents::kFtoFlag, "Y"},
      {svcagents::kFtoProtocol1, "IP.UDP"},
      {svcagents::kFtoProtocol2, "IP.PIPE"}},
     {"sec"},
     {{svcagents::kFtoFlag, "N"},
      {svcagents::kFtoProtocol1, ""},
      {svcagents::kFtoProtocol2, ""},
      {svcagents::kFtoProtocol3, ""}}},
};

// Checks both halves of OK: the written settings and the single run of dialog 104, whose answer Ok
// passes on.
TEST(AgentServerConnectionModel, OkWritesTheMapThenRunsDialog104) {
  for (const OkCase& c : kOkCases) {
    SCOPED_TRACE(c.name);
    CAgentConfigSettings settings = Settings(c.stored);
    CAgentServerConnectionModel model(c.noServerAllowed, "Caption", settings, true, true, false);
    RecordingUi ui;
    model.Open(ui);
    for (const std::string& step : c.steps) {
      Apply(model, ui, step);
      if (testing::Test::HasFatalFailure()) return;
    }
    // Ok doesn't check this itself, so without the assertion a case could store a state that the
    // dialog would not let a user confirm.
    ASSERT_TRUE(model.controls.okEnabled);
    EXPECT_TRUE(model.Ok(ui));
    EXPECT_EQ(ui.dialog104, 1);
    // The setting's name goes into the failure text, since the trace names only the case and not
    // the key.
    for (const auto& [key, value] : c.expected)
      EXPECT_EQ(settings.GetValue(key), value) << svcagents::AgentSettingName(key);
  }
}

// The values are written before dialog 104 opens, so cancelling it leaves them changed.
TEST(AgentServerConnectionModel, CancelledDialog104KeepsTheWrittenValues) {
  CAgentConfigSettings settings = Settings({{svcagents::kProtocol1, "IP.UDP"},
                                            {svcagents::kProtocol2, "SNA"},
                                            {svcagents::kIpPipeHost, "hub"}});
  CAgentServerConnectionModel model(false, "Caption", settings, false, true, false);
  RecordingUi ui;
  ui.accept104 = false;
  model.Open(ui);
  // Unchecks protocol 2, which the opening had checked from the stored SNA; the state stays valid
  // with IP.UDP alone.
  Apply(model, ui, "p2");
  EXPECT_FALSE(model.Ok(ui));
  EXPECT_EQ(ui.dialog104, 1);
  // This was SNA before, so the empty value proves that the write happened despite the cancel.
  EXPECT_EQ(settings.GetValue(svcagents::kProtocol2), "");
  EXPECT_EQ(settings.GetValue(svcagents::kIpPipeFirewallFlag), "N");
  EXPECT_EQ(settings.GetValue(svcagents::kStandalone), "N");
  // A setting this dialog has no control for passes through OK untouched.
  EXPECT_EQ(settings.GetValue(svcagents::kIpPipeHost), "hub");
  // A second OK runs 104 again over the same map.
  ui.accept104 = true;
  EXPECT_TRUE(model.Ok(ui));
  EXPECT_EQ(ui.dialog104, 2);
}

}  // namespace
