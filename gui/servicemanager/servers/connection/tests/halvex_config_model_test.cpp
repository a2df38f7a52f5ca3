// Dialog 121's model over settings maps of each case's own: the type it opens with, the
// renames of a type change and the refused change back to hub (32829), the enabling rules
// of the protocol lists and address translation, and OK's writes and its chain through
// the LDAP, connection and event-server dialogs with each of them cancelled.
#include "svcconnect/halvex_config_model.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using svcbase::CMalvoConfigSettings;
using svcconnect::CHalvexConfigModel;
using svcconnect::HalvexConfigInputs;
using svcconnect::HalvexType;

// A key that a case does not list stays unset, so a test sees how the model treats a missing
// answer.
CMalvoConfigSettings Settings(const std::map<unsigned, std::string>& values) {
  CMalvoConfigSettings settings;
  for (const auto& [key, value] : values) settings.SetValue(key, value);
  return settings;
}

// An empty qlbHub is how the cases below express a first configuration: with it, a stored REMOTE
// opens as hub unless upgradeMark is set. The default "Y" makes the stored type count.
HalvexConfigInputs Inputs(const std::string& qlbHub = "Y", bool upgrade = false,
                          bool auditing = true) {
  HalvexConfigInputs inputs;
  inputs.qlbHub = qlbHub;
  inputs.upgradeMark = upgrade;
  inputs.auditingModule = auditing;
  // Fixed so that generated names are predictable on whichever machine runs the tests:
  // REMOTE_MYHOST and HUB_MYHOST.
  inputs.hostName = "MYHOST";
  // With translation checked, OK derives key 15 from this directory:
  // /opt/quendal/malvo/qrppartition.txt.
  inputs.malvoDirectory = "/opt/quendal/malvo";
  return inputs;
}

// Takes the window's place: each call appends to steps, and the three Run methods return a preset
// answer, so a test sees which dialogs were asked for and where a cancelled one ended the chain.
// Steps are not cleared between calls, so a recorder used with two models holds the record of
// both.
class RecordingUi : public svcconnect::HalvexConfigUi {
 public:
  // Records the refusal but not its text, which keeps the tests free of the message's wording.
  void ShowTypeChangeRefused(const std::string& text) override { steps.push_back("refused"); }
  void ShowTooLong(size_t limit) override { steps.push_back("too long " + std::to_string(limit)); }
  bool RunLdapSettings() override {
    steps.push_back("181");
    return ldap;
  }
  // The number comes from the model, unlike the fixed 181 and 170, so the record shows its choice:
  // 122 for a hub, 123 for a remote.
  bool RunConnection(int dialog) override {
    steps.push_back(std::to_string(dialog));
    return connection;
  }
  bool RunEventServer() override {
    steps.push_back("170");
    return eventServer;
  }
  // Joins the steps with single blanks, such as "181 122 170". With no call made the result is
  // empty, which is how the tests show that nothing was displayed.
  std::string Steps() const {
    std::string text;
    for (const std::string& step : steps) text += (text.empty() ? "" : " ") + step;
    return text;
  }
  std::vector<std::string> steps;
  // A dialog counts as accepted unless a test sets its answer to false before calling Ok.
  bool ldap = true, connection = true, eventServer = true;
};

// The first two cases hold the same settings and differ in upgradeMark alone. Without it the
// stored REMOTE gives way to hub and HUB_OLD stays; with it the type stays remote, and HUB_OLD,
// not fitting a remote, becomes REMOTE_MYHOST. Stored names may also be upper-cased rather than
// replaced, as remote_x becomes REMOTE_X.
TEST(HalvexConfigModelTest, TheTypeItOpensWithAndItsName) {
  struct Case {
    const char* name;
    std::map<unsigned, std::string> values;
    HalvexConfigInputs inputs;
    HalvexType type;
    const char* serverName;
    bool refused;
  } cases[] = {
      {"first configuration opens on hub",
       {{4, "REMOTE"}, {5, "HUB_OLD"}},
       Inputs(""),
       HalvexType::kHub,
       "HUB_OLD",
       false},
      {"upgrade keeps remote",
       {{4, "REMOTE"}, {5, "HUB_OLD"}},
       Inputs("", true),
       HalvexType::kRemote,
       "REMOTE_MYHOST",
       false},
      {"configured remote",
       {{4, "REMOTE"}, {5, "remote_x"}},
       Inputs(),
       HalvexType::kRemote,
       "REMOTE_X",
       false},
      {"remote takes QUENDAL from before",
       {{4, "REMOTE"}, {5, "QUENDAL"}},
       Inputs(),
       HalvexType::kRemote,
       "QUENDAL",
       false},
      {"hub renames REMOTE_ names",
       {{4, "HUB"}, {5, "remote_x"}},
       Inputs(),
       HalvexType::kHub,
       "HUB_MYHOST",
       false},
      {"empty hub name", {{4, "HUB"}}, Inputs(), HalvexType::kHub, "HUB_MYHOST", false},
      {"hub keeps a name of this host it had",
       {{4, "HUB"}, {5, "MYHOST"}},
       Inputs(),
       HalvexType::kHub,
       "MYHOST",
       false},
  };
  for (const Case& c : cases) {
    CMalvoConfigSettings settings = Settings(c.values);
    CHalvexConfigModel model(settings, c.inputs);
    RecordingUi ui;
    model.Open(ui);
    EXPECT_EQ(model.state.type, c.type) << c.name;
    EXPECT_EQ(model.state.name, c.serverName) << c.name;
    // Only a remote's name is restricted to upper case, in step with the upper-casing of stored
    // remote names.
    EXPECT_EQ(model.state.nameUpperOnly, c.type == HalvexType::kRemote) << c.name;
    // Opening may replace a name, but it does so without telling the user.
    EXPECT_EQ(ui.Steps(), "") << c.name;
  }
}

// The tests play the user by assigning to model.state and then calling the handler the window
// would call; the assignment alone triggers none of the rules.
TEST(HalvexConfigModelTest, TypeChangesRenameAndRemoteToHubIsRefused) {
  // Keys 6, 49 and 9 open the security, LDAP and event integration boxes checked, so the change to
  // remote has something to clear.
  CMalvoConfigSettings hub = Settings({{4, "HUB"}, {5, "HUB_ONE"}, {6, "Y"}, {49, "Y"}, {9, "Y"}});
  CHalvexConfigModel model(hub, Inputs());
  RecordingUi ui;
  model.Open(ui);
  EXPECT_TRUE(model.state.security);
  EXPECT_TRUE(model.state.ldapEnabled);
  model.state.type = HalvexType::kRemote;
  model.OnTypeChanged(ui);
  EXPECT_EQ(model.state.name, "REMOTE_MYHOST");
  // The boxes must be cleared as well as disabled; otherwise a hub-only answer would remain
  // checked where the user cannot reach it.
  EXPECT_FALSE(model.state.security || model.state.ldap || model.state.eventIntegration);
  EXPECT_FALSE(model.state.securityEnabled || model.state.eventIntegrationEnabled ||
               model.state.emitterEnabled);
  // QUENDAL survives when Open finds it stored for a remote, but not a type change: the handler
  // replaces it with the generated name.
  model.state.name = "QUENDAL";
  model.OnTypeChanged(ui);
  EXPECT_EQ(model.state.name, "REMOTE_MYHOST");
  // Opened as hub, it may go back.
  model.state.type = HalvexType::kHub;
  model.OnTypeChanged(ui);
  EXPECT_EQ(model.state.name, "HUB_MYHOST");
  // Security can be chosen again, but its box was cleared by the change to remote, so LDAP, which
  // depends on it, remains disabled.
  EXPECT_TRUE(model.state.securityEnabled);
  EXPECT_FALSE(model.state.ldapEnabled);
  // Checked here because the same recorder serves the second model, whose refusal would otherwise
  // be mixed with these steps.
  EXPECT_EQ(ui.Steps(), "");

  CMalvoConfigSettings remote = Settings({{4, "REMOTE"}, {5, "REMOTE_TWO"}});
  CHalvexConfigModel opened(remote, Inputs());
  opened.Open(ui);
  // What decides is the type the dialog opened with: this model started as remote, while the one
  // above started as hub and could return.
  opened.state.type = HalvexType::kHub;
  opened.OnTypeChanged(ui);
  EXPECT_EQ(ui.Steps(), "refused");
  // The model itself puts the type back and leaves the name alone, so after the handler the state
  // matches what was there before the attempt.
  EXPECT_EQ(opened.state.type, HalvexType::kRemote);
  EXPECT_EQ(opened.state.name, "REMOTE_TWO");
}

TEST(HalvexConfigModelTest, SecurityAndAuditingBoxes) {
  // Key 7 asks for auditing, but the inputs say the module is absent, so the box must open
  // unchecked and disabled in spite of the stored "Y".
  CMalvoConfigSettings settings = Settings({{4, "HUB"}, {5, "H"}, {6, "Y"}, {7, "Y"}, {49, "Y"}});
  CHalvexConfigModel model(settings, Inputs("Y", false, false));
  RecordingUi ui;
  model.Open(ui);
  EXPECT_FALSE(model.state.auditing);
  EXPECT_FALSE(model.state.auditingEnabled);
  EXPECT_TRUE(model.state.ldap);
  // LDAP was opened checked from key 49. Unchecking security has to clear it too, not merely
  // disable it.
  model.state.security = false;
  model.OnSecurityClicked();
  EXPECT_FALSE(model.state.ldap);
  EXPECT_FALSE(model.state.ldapEnabled);
  // The same key 7 with the module present shows that the inputs, not the setting, made the
  // difference above.
  CMalvoConfigSettings audited = Settings({{4, "HUB"}, {7, "Y"}});
  CHalvexConfigModel withModule(audited, Inputs());
  withModule.Open(ui);
  EXPECT_TRUE(withModule.state.auditing);
  EXPECT_TRUE(withModule.state.auditingEnabled);
}

// One model goes through a chain of changes, and each block starts from the state the previous one
// left, so the blocks cannot be reordered or run alone. The rules are applied by UpdateControls,
// which has to follow the assignments before anything is checked.
TEST(HalvexConfigModelTest, EnablingRules) {
  CMalvoConfigSettings settings = Settings({{4, "HUB"}, {5, "H"}});
  CHalvexConfigModel model(settings, Inputs());
  RecordingUi ui;
  model.Open(ui);
  // A reference to the live state: assignments through it are the user's clicks and choices.
  auto& s = model.state;
  // The name H is already there, so it is the missing protocol that holds OK back.
  EXPECT_FALSE(s.okEnabled);
  EXPECT_FALSE(s.protocolEnabled[1]);
  EXPECT_FALSE(s.listEnabled[0]);
  // Checking the first protocol selects IP.PIPE and opens the second box.
  s.protocol[0] = true;
  model.UpdateControls();
  EXPECT_EQ(s.selection[0], "IP.PIPE");
  EXPECT_TRUE(s.listEnabled[0]);
  EXPECT_TRUE(s.protocolEnabled[1]);
  // Boxes open one at a time: the third waits until the second has a valid choice, which SNA
  // provides further down.
  EXPECT_FALSE(s.protocolEnabled[2]);
  EXPECT_TRUE(s.okEnabled);
  EXPECT_TRUE(s.translationEnabled);
  // The same protocol twice: the second list loses its choice and OK waits.
  s.protocol[1] = true;
  s.selection[1] = "IP.PIPE";
  model.UpdateControls();
  EXPECT_EQ(s.selection[1], "");
  EXPECT_FALSE(s.okEnabled);
  s.selection[1] = "SNA";
  model.UpdateControls();
  EXPECT_TRUE(s.okEnabled);
  EXPECT_TRUE(s.protocolEnabled[2]);
  s.protocol[2] = true;
  // Repeats the second list's choice rather than the first's, so the third list has to be compared
  // with both.
  s.selection[2] = "SNA";
  model.UpdateControls();
  EXPECT_EQ(s.selection[2], "");
  EXPECT_FALSE(s.okEnabled);
  // Only SNA and IP.UDP: no address translation.
  s.translation = true;
  s.selection[0] = "IP.UDP";
  s.protocol[2] = false;
  model.UpdateControls();
  EXPECT_FALSE(s.translationEnabled);
  // The box was checked just above; disabling it must also clear it, or OK would still see a
  // translation that IP.UDP and SNA do not offer.
  EXPECT_FALSE(s.translation);
  // Unchecking the first protocol empties and disables the rest.
  s.protocol[0] = false;
  model.UpdateControls();
  EXPECT_FALSE(s.protocol[1]);
  EXPECT_EQ(s.selection[1], "");
  EXPECT_FALSE(s.protocolEnabled[1]);
  EXPECT_FALSE(s.okEnabled);
  // Hot standby: its chain follows its box, and OK waits for its first protocol.
  s.protocol[0] = true;
  s.selection[0] = "IP.UDP";
  s.hotStandby = true;
  model.UpdateControls();
  EXPECT_TRUE(s.standbyEnabled[0]);
  EXPECT_FALSE(s.standbyEnabled[1]);
  EXPECT_FALSE(s.okEnabled);
  s.standby[0] = true;
  model.UpdateControls();
  // The standby lists have the same IP.PIPE default, though the first main protocol is IP.UDP at
  // this point: the two chains are chosen separately.
  EXPECT_EQ(s.standbySelection[0], "IP.PIPE");
  EXPECT_TRUE(s.okEnabled);
  s.standby[1] = true;
  s.standbySelection[1] = "IP.PIPE";
  model.UpdateControls();
  EXPECT_EQ(s.standbySelection[1], "");
  EXPECT_FALSE(s.okEnabled);
  s.hotStandby = false;
  model.UpdateControls();
  EXPECT_FALSE(s.standbyEnabled[0] || s.standbyEnabled[1] || s.standbyListEnabled[0]);
  // The second standby list still lacked its choice a moment ago. Once the hot standby box is
  // cleared, that chain no longer counts towards OK.
  EXPECT_TRUE(s.okEnabled);
}

// Key 27 is the hub's first standby protocol and is set to IP.UDP on purpose: this is a remote, so
// its lists must come from keys 37 and 38 instead.
TEST(HalvexConfigModelTest, OpeningShowsTheStoredProtocols) {
  CMalvoConfigSettings settings = Settings({{4, "REMOTE"},
                                            {5, "R"},
                                            {1, "SNA"},
                                            {2, "IP.SPIPE"},
                                            {17, "Y"},
                                            {26, "Y"},
                                            {27, "IP.UDP"},
                                            {37, "IP.PIPE"},
                                            {38, "SNA"}});
  CHalvexConfigModel model(settings, Inputs());
  RecordingUi ui;
  model.Open(ui);
  const auto& s = model.state;
  EXPECT_TRUE(s.protocol[0] && s.protocol[1] && !s.protocol[2]);
  EXPECT_EQ(s.selection[0], "SNA");
  EXPECT_EQ(s.selection[1], "IP.SPIPE");
  EXPECT_TRUE(s.translation);
  EXPECT_TRUE(s.hotStandby);
  EXPECT_EQ(s.standbySelection[0], "IP.PIPE");
  EXPECT_EQ(s.standbySelection[1], "SNA");
  // Open applies the enabling rules itself; no UpdateControls call is needed before the dialog is
  // first shown.
  EXPECT_TRUE(s.okEnabled);
}

TEST(HalvexConfigModelTest, OkWritesTheAnswersAndRunsTheChain) {
  struct Case {
    const char* name;
    // What the user checks in dialog 121, as opposed to the next line's fields, which are the
    // answers of the dialogs opened from it.
    bool ldapChecked, eventIntegration;
    bool ldap, connection, eventServer;
    bool closes;
    const char* steps;
  } cases[] = {
      {"plain hub", false, false, true, true, true, true, "122"},
      {"all three", true, true, true, true, true, true, "181 122 170"},
      {"LDAP cancelled", true, true, false, true, true, false, "181"},
      {"connection cancelled", true, true, true, false, true, false, "181 122"},
      {"event server cancelled", false, true, true, true, false, false, "122 170"},
  };
  for (const Case& c : cases) {
    // The blanks around HUB_A have to be trimmed by OK. Keys 11, 13 and 27 are there to survive:
    // the type stays hub, and hot standby is off.
    CMalvoConfigSettings settings =
        Settings({{4, "HUB"}, {5, " HUB_A "}, {6, "Y"}, {11, "h"}, {13, "p"}, {27, "SNA"}});
    CHalvexConfigModel model(settings, Inputs());
    RecordingUi ui;
    model.Open(ui);
    model.state.protocol[0] = true;
    model.state.selection[0] = "IP.PIPE";
    model.state.protocol[1] = true;
    model.state.selection[1] = "IP.UDP";
    model.state.ldap = c.ldapChecked;
    model.state.eventIntegration = c.eventIntegration;
    model.state.translation = true;
    model.UpdateControls();
    ui.ldap = c.ldap;
    ui.connection = c.connection;
    ui.eventServer = c.eventServer;
    EXPECT_EQ(model.Ok(ui), c.closes) << c.name;
    EXPECT_EQ(ui.Steps(), c.steps) << c.name;
    // Checked for the cancelled cases too: OK writes its answers before it runs the chain, and
    // they remain written when a later dialog is cancelled and Ok returns false.
    const std::map<unsigned, std::string> written = {{4, "HUB"},
                                                     {5, "HUB_A"},
                                                     {6, "Y"},
                                                     {7, "N"},
                                                     {8, "Y"},
                                                     {26, "N"},
                                                     {1, "IP.PIPE"},
                                                     {2, "IP.UDP"},
                                                     {3, ""},
                                                     {17, "Y"},
                                                     {15, "/opt/quendal/malvo/qrppartition.txt"},
                                                     {11, "h"},
                                                     {13, "p"},
                                                     {27, "SNA"},
                                                     {9, c.eventIntegration ? "Y" : "N"},
                                                     {49, c.ldapChecked ? "Y" : "N"}};
    for (const auto& [key, value] : written)
      EXPECT_EQ(settings.GetValue(key), value) << c.name << key;
  }
}

TEST(HalvexConfigModelTest, OkOnTypeChangeNameAndTranslation) {
  // A hub turned remote: the host keys are emptied before 123 runs; without translation
  // the partition keys go; hot standby writes the remote's keys.
  CMalvoConfigSettings settings = Settings(
      {{4, "HUB"}, {5, "HUB_A"}, {11, "h"}, {13, "p"}, {18, "s"}, {15, "f"}, {16, "n"}, {17, "Y"}});
  CHalvexConfigModel model(settings, Inputs());
  RecordingUi ui;
  model.Open(ui);
  model.state.type = HalvexType::kRemote;
  // Also renames HUB_A to a remote's name, without which the type and the name would disagree at
  // OK.
  model.OnTypeChanged(ui);
  model.state.protocol[0] = true;
  model.state.selection[0] = "SNA";
  model.state.hotStandby = true;
  model.state.standby[0] = true;
  model.state.standbySelection[0] = "IP.UDP";
  model.UpdateControls();
  EXPECT_TRUE(model.Ok(ui));
  EXPECT_EQ(ui.Steps(), "123");
  // RecordingUi writes no settings, so these values are what Ok itself left behind, not what
  // dialog 123 would store.
  for (unsigned key : {11u, 13u, 18u, 15u, 16u}) EXPECT_EQ(settings.GetValue(key), "") << key;
  EXPECT_EQ(settings.GetValue(17), "N");
  EXPECT_EQ(settings.GetValue(4), "REMOTE");
  // The standby choice goes to the remote's key 37, while the hub's key 27 stays empty.
  EXPECT_EQ(settings.GetValue(37), "IP.UDP");
  EXPECT_EQ(settings.GetValue(27), "");

  // The limit is 32 characters: 33 N's are refused with a message, 32 pass on to dialog 122. A
  // blank name or one with a blank inside keeps the dialog open with no step recorded.
  struct NameCase {
    std::string name;
    bool closes;
    const char* steps;
  } names[] = {{std::string(33, 'N'), false, "too long 32"},
               {std::string(32, 'N'), true, "122"},
               {"   ", false, ""},
               {"A B", false, ""}};
  for (const NameCase& c : names) {
    // Key 1 supplies a valid protocol, leaving the name as the only thing that can stop OK.
    CMalvoConfigSettings hub = Settings({{4, "HUB"}, {1, "IP.PIPE"}});
    CHalvexConfigModel named(hub, Inputs());
    RecordingUi namedUi;
    named.Open(namedUi);
    // Set without UpdateControls, so the check exercised is the one inside Ok.
    named.state.name = c.name;
    EXPECT_EQ(named.Ok(namedUi), c.closes) << c.name;
    EXPECT_EQ(namedUi.Steps(), c.steps) << c.name;
  }
}

}  // namespace
