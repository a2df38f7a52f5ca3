// Dialog 146's model as click sequences over settings maps of each case's own: the opening,
// the rules after each click or selection (the firewall's two protocols and the remembered
// choice, protocol 3 under a firewall, protocol 1 off, the same protocol twice, address
// translation), and the map after OK and dialog 147.
#include "svcportal/portava_connection_model.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../../agents/tests/agents_fixture.h"

namespace {

using svcagentconn::CheckControl;
using svcagentconn::ListControl;
using svcagents::AgentSettingKey;
using svcagents::CAgentConfigSettings;
using svcportal::CPortavaConnectionModel;
using svcportal::PortavaConnectionControls;
using Values = std::map<AgentSettingKey, std::string>;

// Drives the connection model by scripted steps and compares either a one-line text of its
// controls or the settings it writes with expected values. Each case builds its own settings,
// constructs a model over them, calls Open, and then passes each step to Apply. The model writes
// into the settings object it was built over, so the tests read that same object after Ok.
// RecordingUi plays the dialog that Ok opens, and its answer decides whether Ok succeeds.
class RecordingUi : public svcportal::PortavaConnectionUi {
 public:
  bool RunConfigDialog(const CAgentConfigSettings& previous) override {
    // Counts calls instead of setting a flag, so a dialog opened twice by one Ok would show as 2.
    ++dialog147;
    // The host is copied out here because the reference is only certain to be usable during the
    // call.
    previousHost = previous.GetValue(svcagents::kIpPipeHost);
    return accept147;
  }
  int dialog147 = 0;
  // The answer given to Ok: true lets it succeed, false makes it return false.
  bool accept147 = true;
  std::string previousHost;
};

// Keys left out of the map are not set at all, so for them the model sees what a fresh
// CAgentConfigSettings gives.
CAgentConfigSettings Settings(const Values& values) {
  CAgentConfigSettings settings;
  for (const auto& [key, value] : values) settings.SetValue(key, value);
  return settings;
}

// "+" checked, "-" not, "!" after it when disabled; a list's selection in brackets.
std::string Describe(const PortavaConnectionControls& c) {
  std::ostringstream out;
  // Checked and enabled are written separately, because a box can be both checked and disabled:
  // translation in that state reads "tr+!".
  auto box = [&](const char* name, const CheckControl& check) {
    out << name << (check.checked ? "+" : "-") << (check.enabled ? "" : "!");
  };
  box("fw", c.firewall);
  out << " ";
  box("tr", c.translation);
  out << " ";
  // Names count from 1 and the arrays from 0, so n = 0 writes "p1".
  for (int n = 0; n < 3; ++n) {
    box(("p" + std::to_string(n + 1)).c_str(), c.protocols[n]);
    // The mark inside the brackets is the list's own enabled state, apart from its box.
    // "p1-[IP.PIPE!]" is a box that can be clicked, unchecked, beside a disabled list that still
    // shows its entry.
    out << "[" << svcagentconn::SelectedText(c.lists[n]) << (c.lists[n].enabled ? "" : "!") << "] ";
  }
  out << (c.okEnabled ? "ok" : "ok!");
  return out.str();
}

// A step: "fw", "tr", "p1".."p3" click a box (which must be enabled); "p1=SNA" selects an
// entry of a list by its text. Every step runs the rules, as the window does.
void Apply(CPortavaConnectionModel& model, const std::string& step) {
  // A reference, so a step changes the model's own controls and ApplyRules works on the result.
  PortavaConnectionControls& c = model.controls;
  const size_t equals = step.find('=');
  if (equals != std::string::npos) {
    // The digit gives the index: "p2=SNA" has '2' at position 1, which becomes list 1. It is not
    // range-checked, so steps must keep to p1 to p3.
    ListControl& list = c.lists[step[1] - '1'];
    // A failed ASSERT leaves only Apply, before the rules run. The calling test records the
    // failure and goes on with the next step.
    ASSERT_TRUE(list.enabled) << step;
    ASSERT_TRUE(svcagentconn::SelectByText(list, step.substr(equals + 1))) << step;
  } else {
    // Any step other than "fw" or "tr" is taken as a protocol box, with the same digit arithmetic
    // as for the lists.
    CheckControl* box = step == "fw"   ? &c.firewall
                        : step == "tr" ? &c.translation
                                       : &c.protocols[step[1] - '1'];
    ASSERT_TRUE(box->enabled) << step;
    // A click toggles, so "fw" given twice ends with the firewall unchecked.
    box->checked = !box->checked;
  }
  model.ApplyRules();
}

class PortavaConnectionModelTest : public svcagents_testing::AgentsCase {};

// Only the state after the last step is compared. For example, SNA, IP.SPIPE and IP.UDP with "fw"
// end as IP.PIPE, IP.SPIPE and nothing: the firewall replaces SNA in list 1, leaves list 2 alone
// and turns protocol 3 off.
TEST_F(PortavaConnectionModelTest, RulesAfterEachClickAndSelection) {
  struct Case {
    const char* name;
    Values stored;
    std::vector<std::string> steps;
    std::string controls;
  } cases[] = {
      {"firewall over SNA in list 1 puts IP.PIPE back; protocol 3 off and disabled",
       {{svcagents::kProtocol1, "SNA"},
        {svcagents::kProtocol2, "IP.SPIPE"},
        {svcagents::kProtocol3, "IP.UDP"}},
       {"fw"},
       "fw+ tr- p1+[IP.PIPE] p2+[IP.SPIPE] p3-![!] ok"},
      {"firewall over SNA with protocol 2 on IP.PIPE gives IP.SPIPE",
       {{svcagents::kProtocol1, "SNA"}, {svcagents::kProtocol2, "IP.PIPE"}},
       {"fw"},
       "fw+ tr- p1+[IP.SPIPE] p2+[IP.PIPE] p3-![!] ok"},
      {"the remembered IP.SPIPE comes back over SNA under a firewall",
       {{svcagents::kProtocol1, "IP.SPIPE"}},
       {"fw", "p1=SNA"},
       "fw+ tr- p1+[IP.SPIPE] p2-[!] p3-![!] ok"},
      {"the remembered IP.PIPE comes back over IP.UDP",
       {{svcagents::kProtocol1, "IP.PIPE"}, {svcagents::kIpPipeFirewallFlag, "Y"}},
       {"p1=IP.UDP"},
       "fw+ tr- p1+[IP.PIPE] p2-[!] p3-![!] ok"},
      {"list 2 on SNA under a firewall takes IP.SPIPE beside IP.PIPE",
       {{svcagents::kProtocol1, "IP.PIPE"}, {svcagents::kProtocol2, "SNA"}},
       {"fw"},
       "fw+ tr- p1+[IP.PIPE] p2+[IP.SPIPE] p3-![!] ok"},
      {"list 2 takes its remembered pipe back",
       {{svcagents::kProtocol1, "IP.SPIPE"},
        {svcagents::kProtocol2, "IP.PIPE"},
        {svcagents::kIpPipeFirewallFlag, "Y"}},
       {"p2=IP.UDP"},
       "fw+ tr- p1+[IP.SPIPE] p2+[IP.PIPE] p3-![!] ok"},
      {"a firewall checks protocol 1 itself",
       {},
       {"fw"},
       "fw+ tr- p1+[IP.PIPE] p2-![!] p3-![!] ok"},
      {"address translation only with the firewall",
       {{svcagents::kProtocol1, "IP.PIPE"}},
       {"fw", "tr", "fw"},
       "fw- tr+! p1+[IP.PIPE] p2-[!] p3-![!] ok"},
      {"without the firewall the chain enables protocol 2, then 3",
       {},
       {"p1", "p2", "p2=SNA", "p3", "p3=IP.UDP"},
       "fw- tr-! p1+[IP.PIPE] p2+[SNA] p3+[IP.UDP] ok"},
      {"unchecking protocol 1 unchecks and disables protocols 2 and 3 and OK",
       {{svcagents::kProtocol1, "IP.PIPE"},
        {svcagents::kProtocol2, "SNA"},
        {svcagents::kProtocol3, "IP.UDP"}},
       {"p1"},
       "fw- tr-! p1-[IP.PIPE!] p2-![!] p3-![!] ok!"},
      {"the same protocol in lists 1 and 2 clears list 2 and disables OK until another",
       {{svcagents::kProtocol1, "IP.PIPE"}},
       {"p2", "p2=SNA", "p2=IP.PIPE"},
       "fw- tr-! p1+[IP.PIPE] p2+[] p3-[!] ok!"},
      {"... and another choice enables it again",
       {{svcagents::kProtocol1, "IP.PIPE"}},
       {"p2", "p2=IP.PIPE", "p2=IP.UDP"},
       "fw- tr-! p1+[IP.PIPE] p2+[IP.UDP] p3-[!] ok"},
      {"list 3 showing list 2's entry loses it",
       {{svcagents::kProtocol1, "IP.PIPE"}, {svcagents::kProtocol2, "SNA"}},
       {"p3", "p3=SNA"},
       "fw- tr-! p1+[IP.PIPE] p2+[SNA] p3+[] ok!"},
      {"stored names are matched by the list's select-by-text, ignoring case",
       {{svcagents::kProtocol1, "ip.spipe"}},
       {},
       "fw- tr-! p1+[IP.SPIPE] p2-[!] p3-![!] ok"},
      {"nothing stored: OK stays disabled until protocol 1 is on",
       {},
       {},
       "fw- tr-! p1-[!] p2-![!] p3-![!] ok!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the model so that it outlives it, and made anew so that no case sees
    // another's values.
    CAgentConfigSettings settings = Settings(c.stored);
    CPortavaConnectionModel model(settings);
    // Open fills the controls from the settings and must come before any step. Cases without steps
    // check its result alone, such as "ip.spipe" selecting IP.SPIPE.
    model.Open();
    // Order matters within a case: "p2=SNA" passes only after "p2" has enabled list 2, since Apply
    // insists on an enabled list.
    for (const std::string& step : c.steps) Apply(model, step);
    EXPECT_EQ(Describe(model.controls), c.controls);
    // A clash clears the selection and does not remove the entry, so all three lists keep the same
    // four entries in this order, even when disabled.
    for (const ListControl& list : model.controls.lists)
      EXPECT_EQ(list.items, (std::vector<std::string>{"IP.PIPE", "IP.SPIPE", "SNA", "IP.UDP"}));
  }
}

// The first case starts with the kFto settings filled and kStandalone at "Y". Ok must reset these
// as well as store the new choice: both flags become "N" and the three kFto protocols become
// empty.
TEST_F(PortavaConnectionModelTest, OkStoresTheChoiceAndOpensTheConfigurationDialog) {
  struct Case {
    const char* name;
    Values stored;
    std::vector<std::string> steps;
    Values written;  // settings 1 to 3, 9, 10, 19 to 22 and 31 after OK; "" none
  } cases[] = {
      {"firewall and address translation",
       {{svcagents::kProtocol1, "IP.PIPE"},
        {svcagents::kFtoFlag, "Y"},
        {svcagents::kFtoProtocol1, "SNA"},
        {svcagents::kFtoProtocol2, "IP.UDP"},
        {svcagents::kFtoProtocol3, "IP.PIPE"},
        {svcagents::kStandalone, "Y"}},
       {"fw", "tr", "p2", "p2=IP.SPIPE"},
       {{svcagents::kProtocol1, "IP.PIPE"},
        {svcagents::kProtocol2, "IP.SPIPE"},
        {svcagents::kProtocol3, ""},
        {svcagents::kIpPipeFirewallFlag, "Y"},
        {svcagents::kIpPipeTranslationFlag, "Y"},
        {svcagents::kFtoFlag, "N"},
        {svcagents::kFtoProtocol1, ""},
        {svcagents::kFtoProtocol2, ""},
        {svcagents::kFtoProtocol3, ""},
        {svcagents::kStandalone, "N"}}},
      {"address translation left checked without the firewall stores N",
       {{svcagents::kProtocol1, "IP.PIPE"},
        {svcagents::kIpPipeFirewallFlag, "Y"},
        {svcagents::kIpPipeTranslationFlag, "Y"}},
       {"fw"},
       {{svcagents::kIpPipeFirewallFlag, "N"}, {svcagents::kIpPipeTranslationFlag, "N"}}},
      {"three protocols without a firewall; a list left without a choice stores none",
       {{svcagents::kProtocol1, "SNA"},
        {svcagents::kProtocol2, "IP.UDP"},
        {svcagents::kProtocol3, "IP.PIPE"}},
       {},
       {{svcagents::kProtocol1, "SNA"},
        {svcagents::kProtocol2, "IP.UDP"},
        {svcagents::kProtocol3, "IP.PIPE"},
        {svcagents::kIpPipeFirewallFlag, "N"},
        {svcagents::kIpPipeTranslationFlag, "N"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAgentConfigSettings settings = Settings(c.stored);
    CPortavaConnectionModel model(settings);
    model.Open();
    for (const std::string& step : c.steps) Apply(model, step);
    // A new recorder for each case, so the count of 1 below belongs to this Ok alone.
    RecordingUi ui;
    EXPECT_TRUE(model.Ok(ui));
    EXPECT_EQ(ui.dialog147, 1);
    // Only the keys a case lists are compared. The second case looks at just the two flags:
    // translation is still checked but disabled, and must be stored as "N".
    for (const auto& [key, value] : c.written)
      EXPECT_EQ(settings.GetValue(key), value) << svcagents::AgentSettingName(key);
  }
}

TEST_F(PortavaConnectionModelTest, ACancelledConfigurationDialogKeepsThisOneOpenWithTheValues) {
  // The previous settings come from the portal server's stored defaults.
  CAgentConfigSettings stored;
  // This host is set in a separate object and never in the model's own settings, so finding it
  // later proves that it came through the stored defaults.
  stored.SetValue(svcagents::kIpPipeHost, "OLDHUB");
  ASSERT_TRUE(stored.StorePortalDefaults());
  CAgentConfigSettings settings = Settings({{svcagents::kProtocol1, "SNA"}});
  CPortavaConnectionModel model(settings);
  model.Open();
  EXPECT_EQ(model.PreviousSettings().GetValue(svcagents::kIpPipeHost), "OLDHUB");
  // Moves the choice away from the stored SNA, so that a write by Ok can be told from the old
  // value.
  Apply(model, "p1=IP.UDP");
  RecordingUi ui;
  ui.accept147 = false;
  // False tells the caller that the dialog was cancelled and this one is to stay open.
  EXPECT_FALSE(model.Ok(ui));
  EXPECT_EQ(ui.previousHost, "OLDHUB");
  // Ok writes the settings before it asks the second dialog, and a cancel does not roll them back.
  EXPECT_EQ(settings.GetValue(svcagents::kProtocol1), "IP.UDP");
  // This flag was not set beforehand, so "N" can only come from Ok.
  EXPECT_EQ(settings.GetValue(svcagents::kFtoFlag), "N");
}

}  // namespace
