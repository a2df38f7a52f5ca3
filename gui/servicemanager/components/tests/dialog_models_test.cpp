// The models of dialogs 107, 125, 105, 179 and 129 without widgets: the startup dialog's
// account and placeholder rules, the parameters' trimming, the trace dialogs' lists,
// enabling and OK steps over ENV files, and the interface list over a test registry.
#include "dialog_models_fixture.h"
#include "qreg/registry.h"
#include "svccomponents/service_nt.h"
#include "svccomponents/set_network_model.h"
#include "svccomponents/startup_dialog_model.h"
#include "svccomponents/trace_parms_model.h"

namespace {

using svccomponents::CStartupModel;
using svccomponents::LogOnAs;
using svccomponents::StartupResult;
using svccomponents_testing::DialogModelCase;

// What the password field shows for an account other than LocalSystem, standing for a password the
// dialog does not know. The tests compare the model's field with this text, so it has to match the
// model's own placeholder exactly.
constexpr char kPlaceholder[] = "402tarvon516";

// Each row opens a model and presses OK without an edit, so the result columns show what an
// untouched dialog hands on. Start types 2, 3 and 4 come back unchanged, while 0 and -1 both come
// back as -1.
TEST(StartupModelTest, OpeningAndOkByAccountAndStartType) {
  // The first four values after the name go to the constructor, the next four are the state on
  // opening, and the rest is the result of Ok().
  struct Case {
    const char* name;
    int startType;
    bool changeAccount;
    bool interact;
    const char* account;
    LogOnAs shown;
    const char* accountField;
    const char* passwordField;
    // False only where the system account is selected. With the account controls hidden the
    // selection is kNone, and the field counts as enabled even for LocalSystem.
    bool passwordEnabled;
    int resultType;
    const char* resultAccount;
    // No value and an empty string are different results: std::nullopt means the password was not
    // touched, the empty string goes with LocalSystem. Comparing the optional itself keeps the two
    // apart.
    std::optional<std::string> resultPassword;
    // Interaction survives only together with LocalSystem: the first row asks for it with a named
    // account and gets false.
    bool resultInteract;
  } cases[] = {
      {"named account", 3, true, true, "QUENDAL\\svc", LogOnAs::kThisAccount, "QUENDAL\\svc",
       kPlaceholder, true, 3, "QUENDAL\\svc", std::nullopt, false},
      {"system account", 2, true, true, "LocalSystem", LogOnAs::kSystem, "LocalSystem", "", false,
       2, "LocalSystem", std::string(), true},
      {"no account change, named", 4, false, false, "op", LogOnAs::kNone, "op", kPlaceholder, true,
       4, "op", std::nullopt, false},
      {"no account change, system", 2, false, true, "LocalSystem", LogOnAs::kNone, "LocalSystem",
       "", true, 2, "LocalSystem", std::string(), true},
      {"start type 0", 0, true, false, "op", LogOnAs::kThisAccount, "op", kPlaceholder, true, -1,
       "op", std::nullopt, false},
      {"start type -1", -1, true, false, "op", LogOnAs::kThisAccount, "op", kPlaceholder, true, -1,
       "op", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStartupModel model(c.startType, c.changeAccount, c.interact, "Test Agent", c.account);
    EXPECT_EQ(model.Title(), "Service Startup Test Agent");
    EXPECT_EQ(model.accountControlsShown, c.changeAccount);
    EXPECT_EQ(model.logOnAs, c.shown);
    EXPECT_EQ(model.accountField, c.accountField);
    EXPECT_EQ(model.passwordField, c.passwordField);
    EXPECT_EQ(model.passwordEnabled, c.passwordEnabled);
    // Called after the checks of the fields, so those see the model just as it opened.
    StartupResult result = model.Ok();
    EXPECT_EQ(result.startType, c.resultType);
    EXPECT_EQ(result.account, c.resultAccount);
    EXPECT_EQ(result.password, c.resultPassword);
    EXPECT_EQ(result.interact, c.resultInteract);
  }
}

// One model goes from the system account to a named one and back. The wish to interact given at
// construction has to outlive the switch: the box is cleared for the named account and checked
// again on return.
TEST(StartupModelTest, SwitchingAccountsKeepsInteractForTheSystemAccountOnly) {
  CStartupModel model(2, true, true, "A", "LocalSystem");
  EXPECT_TRUE(model.interactChecked);
  EXPECT_TRUE(model.interactEnabled);
  EXPECT_FALSE(model.accountEnabled);
  model.ChooseAccount(LogOnAs::kThisAccount);
  // The account given at construction, and no placeholder for "LocalSystem".
  EXPECT_EQ(model.accountField, "LocalSystem");
  EXPECT_EQ(model.passwordField, "");
  EXPECT_FALSE(model.interactChecked);
  EXPECT_FALSE(model.interactEnabled);
  EXPECT_TRUE(model.accountEnabled);
  EXPECT_TRUE(model.passwordEnabled);
  // The account is set straight in its field, but the password goes through EditPassword(),
  // because the model has to know that the user changed it.
  model.accountField = "op";
  model.EditPassword("pw");
  StartupResult named = model.Ok();
  EXPECT_EQ(named.account, "op");
  EXPECT_EQ(named.password, std::optional<std::string>("pw"));
  EXPECT_FALSE(named.interact);
  // Returning to the system account discards what was typed: "op" gives way to LocalSystem and
  // "pw" to an empty field.
  model.ChooseAccount(LogOnAs::kSystem);
  EXPECT_TRUE(model.interactChecked);
  EXPECT_EQ(model.accountField, "LocalSystem");
  EXPECT_EQ(model.passwordField, "");
  // kNone describes a dialog without account controls and is no choice within one, so the
  // selection stays where it was.
  model.ChooseAccount(LogOnAs::kNone);
  EXPECT_EQ(model.logOnAs, LogOnAs::kSystem);
}

// The field holds the same text before and after EditPassword(), yet Ok() returns no password
// first and the text afterwards. The model therefore has to remember the edit; comparing the field
// with the placeholder would fail here.
TEST(StartupModelTest, APlaceholderTypedByHandIsPassedOn) {
  CStartupModel model(3, true, false, "A", "op");
  ASSERT_EQ(model.passwordField, kPlaceholder);
  EXPECT_EQ(model.Ok().password, std::nullopt);
  model.EditPassword(kPlaceholder);
  EXPECT_EQ(model.Ok().password, std::optional<std::string>(kPlaceholder));
  // Switching back puts the dialog's own placeholder there again.
  model.ChooseAccount(LogOnAs::kSystem);
  // Choosing the named account again also forgets the edit, so Ok() is back to returning no
  // password.
  model.ChooseAccount(LogOnAs::kThisAccount);
  EXPECT_EQ(model.Ok().password, std::nullopt);
}

// Blanks and tabs go at both ends, inner blanks stay as typed, and text of blanks alone becomes
// empty.
TEST(StartupParmsModelTest, TitleAndTrimming) {
  svccomponents::CStartupParmsModel model("Test Agent", "-a");
  EXPECT_EQ(model.Title(), "Test Agent : Startup Parms");
  struct Case {
    const char* typed;
    const char* kept;
  } cases[] = {{"  -x 1 -y  ", "-x 1 -y"}, {"\t-z\t", "-z"}, {"   ", ""}, {"a  b", "a  b"}};
  // One model serves all rows: each Ok() replaces the parameters, so nothing of an earlier row or
  // of the initial "-a" may remain.
  for (const Case& c : cases) {
    model.Ok(c.typed);
    EXPECT_EQ(model.parameters, c.kept) << c.typed;
  }
}

class TraceModelTest : public DialogModelCase {};

// An active filter with its log file after "^>", a commented alternative whose words before
// QFN_RAS1 are its description, and a debug value. A refused OK must leave exactly these bytes,
// CRLF line ends included.
const char kFilters[] =
    "QFN_RAS1=ERROR ^> C:\\logs\\x.log\r\n*Full trace QFN_RAS1=ERROR (UNIT:ABC ALL)\r\n"
    "QRP_DEBUG=Y\r\n";

TEST_F(TraceModelTest, OpeningFillsTheListsAndChoices) {
  auto component = Component(kFilters);
  svccomponents::CLogTraceParmsModel model(*component);
  // Reading comes before Open(), which turns what was read into the lists and the selected
  // entries.
  ASSERT_TRUE(model.ReadTraceParms());
  model.Open();
  EXPECT_EQ(model.Title(), "Test Agent : Trace Parameters");
  // Just the active filter and the alternative: with an active line in the file there is no
  // "-none-" entry, so index 0 is "ERROR".
  ASSERT_EQ(model.filters.size(), 2u);
  EXPECT_EQ(model.filters[0].text, "ERROR");
  EXPECT_EQ(model.filters[1].text, "ERROR (UNIT:ABC ALL)");
  EXPECT_EQ(model.filters[1].description, "Full trace");
  EXPECT_EQ(model.filterText, "ERROR");
  // The file's own log comes first and unmarked, followed by the marked entry that the dialog
  // offers by itself. Only a lower bound is checked, so further entries do not break the test.
  ASSERT_GE(model.logFiles.size(), 2u);
  EXPECT_EQ(model.logFiles[0].text, "C:\\logs\\x.log");
  EXPECT_FALSE(model.logFiles[0].marked);
  EXPECT_TRUE(model.logFiles[1].marked);
  EXPECT_EQ(model.logFileText, "C:\\logs\\x.log");
  ASSERT_EQ(model.debug.size(), 6u);
  EXPECT_EQ(model.debug[model.debugChoice].text, "Y ( Yes)");
  EXPECT_TRUE(model.debugEnabled);
  EXPECT_FALSE(model.listedTwice);

  // An unknown debug value opens on "None"; a filter listed twice sets the flag.
  component = Component("QFN_RAS1=ERROR\r\n*Again QFN_RAS1=ERROR\r\nQRP_DEBUG=Q\r\n");
  svccomponents::CLogTraceParmsModel twice(*component);
  ASSERT_TRUE(twice.ReadTraceParms());
  twice.Open();
  // "ERROR" stands once as the active line and once as a comment. The two become one entry, which
  // takes its description from the commented line.
  EXPECT_EQ(twice.filters.size(), 1u);
  EXPECT_EQ(twice.filters[0].description, "Again");
  EXPECT_TRUE(twice.listedTwice);
  EXPECT_EQ(twice.debug[twice.debugChoice].text, "None");
}

// Only a commented filter exists, so "-none-" heads the list and is selected. The debug list is
// then enabled only while standard error is the log.
TEST_F(TraceModelTest, WithoutAFilterLineNoneIsChosenAndOkDeletes) {
  auto component = Component("*Full trace QFN_RAS1=ERROR (UNIT:ABC ALL)\r\nOTHER=1\r\n");
  svccomponents::CLogTraceParmsModel model(*component);
  ASSERT_TRUE(model.ReadTraceParms());
  model.Open();
  EXPECT_EQ(model.filterText, "-none-");
  EXPECT_TRUE(model.filters[0].marked);
  EXPECT_FALSE(model.debugEnabled);
  // Standard error as the log enables the debug list.
  int standardError = svccomponents::TraceParmsModelBase::Find(
      model.logFiles, "Use standard error (for direct execution only, not services)");
  // A negative index would mean that the entry is not listed; the assertion stops the test before
  // it is used as a choice.
  ASSERT_GE(standardError, 0);
  model.ChooseLogFile(standardError);
  EXPECT_TRUE(model.debugEnabled);
  model.ChooseLogFile(0);
  EXPECT_FALSE(model.debugEnabled);
  ASSERT_EQ(model.Ok(), std::nullopt);
  std::string text = FileText(EnvPath());
  // The line break in front of the name makes this look for an active line only. In the commented
  // alternative a blank precedes QFN_RAS1, so it does not match.
  EXPECT_EQ(text.find("\nQFN_RAS1="), std::string::npos) << text;
  EXPECT_EQ(text.find("QRP_DEBUG"), std::string::npos) << text;
  // The empty place between "filter" and the comma shows that "-none-" is handed on as an empty
  // filter, not as that word.
  EXPECT_NE(LogText().find("CLogTraceParmsDlg OK: filter , log"), std::string::npos);
  EXPECT_NE(LogText().find(", delete"), std::string::npos);
}

// Each row starts from a newly written ENV file, makes one change and presses OK. The outcome is
// checked twice, in the raw text and through the component's own reading of it.
TEST_F(TraceModelTest, OkStepsByChoice) {
  struct Case {
    const char* name;
    // The indexes used in the rows rest on the lists that kFilters produces: filter 1 is the
    // commented alternative and log file 1 is standard error.
    std::function<void(svccomponents::CLogTraceParmsModel&)> act;
    // The blank rule looks from the first backslash on: "C:\my logs\x.log" is refused, "my
    // logs\x.log" is accepted. Without a backslash the whole path counts, so "/tmp/my logs/x.log"
    // is refused too.
    std::optional<std::string> error;
    std::string active;   // the filter line afterwards ("" for none)
    // False also where "ERROR" remains the active filter, since it then has no place among the
    // alternatives.
    bool oldKept;         // "ERROR" stays as a commented alternative
    std::string logPart;  // in the active line, after "^>"
  } cases[] = {
      {"an alternative chosen", [](auto& m) { m.ChooseFilter(1); }, std::nullopt,
       "QFN_RAS1=ERROR (UNIT:ABC ALL)", true, "C:\\logs\\x.log"},
      {"a new filter typed", [](auto& m) { m.TypeFilter("ERROR (UNIT:NEW ALL)"); }, std::nullopt,
       "QFN_RAS1=ERROR (UNIT:NEW ALL)", true, "C:\\logs\\x.log"},
      {"standard error chosen", [](auto& m) { m.ChooseLogFile(1); }, std::nullopt, "QFN_RAS1=ERROR",
       false, ""},
      {"a blank after the first backslash", [](auto& m) { m.TypeLogFile("C:\\my logs\\x.log"); },
       std::string("QMXCF5102E Invalid Log File Name, embedded blanks not allowed!"), "", false,
       ""},
      {"a blank in a path without backslash", [](auto& m) { m.TypeLogFile("/tmp/my logs/x.log"); },
       std::string("QMXCF5102E Invalid Log File Name, embedded blanks not allowed!"), "", false,
       ""},
      {"a blank before the first backslash", [](auto& m) { m.TypeLogFile("my logs\\x.log"); },
       std::nullopt, "QFN_RAS1=ERROR", false, "my logs\\x.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto component = Component(kFilters);
    svccomponents::CLogTraceParmsModel model(*component);
    ASSERT_TRUE(model.ReadTraceParms());
    model.Open();
    c.act(model);
    EXPECT_EQ(model.Ok(), c.error);
    const std::string text = FileText(EnvPath());
    if (c.error) {
      // A refused OK must not have written anything, so the file still equals its starting text
      // and the row ends here.
      EXPECT_EQ(text, kFilters);
      continue;
    }
    EXPECT_NE(text.find(c.active), std::string::npos) << text;
    if (!c.logPart.empty()) EXPECT_NE(text.find(c.logPart), std::string::npos) << text;
    // With standard error as the log the whole redirection goes, the "^>" as well as the path.
    if (c.logPart.empty()) EXPECT_EQ(text.find("^>"), std::string::npos) << text;
    svccomponents::TraceChoices choices;
    std::string logFile, defaultLog;
    int position = 0;
    ASSERT_TRUE(component->GetTraceParms(&logFile, &choices, &defaultLog, &position));
    ASSERT_FALSE(choices.filters.empty());
    // The active filter is the first in the list. This exact comparison is needed because the text
    // search above finds "QFN_RAS1=ERROR" also at the start of "QFN_RAS1=ERROR (UNIT:ABC ALL)".
    EXPECT_EQ("QFN_RAS1=" + choices.filters[0], c.active);
    EXPECT_EQ(logFile, c.logPart);
    // The search begins behind the active filter at index 0, and it compares whole entries, so a
    // longer filter starting with "ERROR" does not count.
    bool oldAmongAlternatives = std::find(choices.filters.begin() + 1, choices.filters.end(),
                                          "ERROR") != choices.filters.end();
    EXPECT_EQ(oldAmongAlternatives, c.oldKept);
  }
}

// Typed text is matched against the lists without regard to case. A match selects the entry and
// brings its description; text that matches nothing still counts as a filter and enables the debug
// list.
TEST_F(TraceModelTest, DebugEnablingByTextAndATypedNone) {
  auto component = Component("*Full trace QFN_RAS1=ERROR (UNIT:ABC ALL)\r\n");
  svccomponents::CLogTraceParmsModel model(*component);
  ASSERT_TRUE(model.ReadTraceParms());
  model.Open();
  ASSERT_FALSE(model.debugEnabled);
  model.TypeFilter("ERROR (UNIT:ABC ALL)");
  EXPECT_EQ(model.description, "Full trace");
  // Index 1, because "-none-" takes index 0 when the file has no active filter line.
  EXPECT_EQ(model.filterChoice, 1);
  EXPECT_TRUE(model.debugEnabled);
  model.TypeFilter("-NONE-");
  EXPECT_EQ(model.description, "");
  EXPECT_FALSE(model.debugEnabled);
  model.TypeFilter("brand new");
  EXPECT_TRUE(model.debugEnabled);
  model.TypeFilter("-none-");
  // The typed "-none-" alone would disable the debug list; standard error, recognised here in
  // capitals, enables it again.
  model.TypeLogFile("USE STANDARD ERROR (FOR DIRECT EXECUTION ONLY, NOT SERVICES)");
  EXPECT_TRUE(model.debugEnabled);
}

// The rolling log's settings are read from one QFN_RAS1_LOG line, changed in the model and read
// back through the component.
TEST_F(TraceModelTest, RollingDialogOffersNoNoneAndWritesItsFields) {
  auto component = Component(
      "QFN_RAS1=ERROR\r\n*Detail QFN_RAS1=ERROR (UNIT:X ALL)\r\nQRP_DEBUG=M\r\n"
      "QFN_RAS1_LOG=/l/h_xa_$(sysutcstart)-.log INVENTORY=/l/h_xa.inv LIMIT=9 COUNT=3 "
      "MAXFILES=20 PRESERVE=1\r\n");
  svccomponents::CRollingTraceParmsModel model(*component);
  ASSERT_TRUE(model.ReadTraceParms());
  model.Open();
  EXPECT_EQ(model.Title(), "Test Agent : Trace Parameters");
  ASSERT_EQ(model.filters.size(), 2u);
  for (const auto& entry : model.filters) EXPECT_FALSE(entry.marked);
  EXPECT_EQ(model.filterText, "ERROR");
  EXPECT_EQ(model.debug[model.debugChoice].value, "M");
  // The fields take LIMIT, COUNT and MAXFILES in this order: 9, 3 and 20.
  EXPECT_EQ(model.sizeLimit, "9");
  EXPECT_EQ(model.filesPerSession, "3");
  EXPECT_EQ(model.filesTotal, "20");
  EXPECT_TRUE(model.debugEnabled);
  model.TypeFilter("ERROR (UNIT:X ALL)");
  EXPECT_EQ(model.description, "Detail");
  // Three different numbers, so that a field written to the wrong setting would show: 12 has to
  // return as LIMIT, 40 as MAXFILES and 4 as COUNT.
  model.sizeLimit = "12";
  model.filesTotal = "40";
  model.filesPerSession = "4";
  EXPECT_TRUE(model.Ok());
  svccomponents::RollingLogSetting setting;
  svccomponents::TraceChoices choices;
  ASSERT_TRUE(component->GetRollingTraceParms(&setting, &choices));
  EXPECT_EQ(setting.limit, "12");
  EXPECT_EQ(setting.maxFiles, "40");
  EXPECT_EQ(setting.count, "4");
  // The test changes no inventory, so OK has to carry over the one the file had.
  EXPECT_EQ(setting.inventory, "/l/h_xa.inv");
  ASSERT_FALSE(choices.filters.empty());
  EXPECT_EQ(choices.filters[0], "ERROR (UNIT:X ALL)");

  // A typed "-none-" means no filter.
  svccomponents::CRollingTraceParmsModel none(*component);
  // This second model reads the file the first one has just written, where "ERROR (UNIT:X ALL)" is
  // active. The search below covers that filter too, as it starts with the same text.
  ASSERT_TRUE(none.ReadTraceParms());
  none.Open();
  none.TypeFilter("-None-");
  none.Ok();
  EXPECT_EQ(FileText(EnvPath()).find("\nQFN_RAS1=ERROR"), std::string::npos) << FileText(EnvPath());
}

class SetNetworkModelTest : public DialogModelCase {
 protected:
  // Stores the bytes as given, without adding a terminator. A failed assertion leaves only this
  // helper, and the calling test goes on.
  static void Store(const std::string& bytes) {
    QREG_HKEY key = nullptr;
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, svccomponents::kSystemEnvironmentKey, &key),
              0);
    ASSERT_EQ(QREG_SetValue(key, svccomponents::kInterfaceListName, QREG_SZ, bytes.data(),
                            static_cast<uint32_t>(bytes.size())),
              0);
    QREG_CloseKey(key);
  }
  // Counts the terminating zero into the value, so 519 characters are stored as 520 bytes.
  static void StoreText(const std::string& text) {
    Store(std::string(text.c_str(), text.size() + 1));
  }
};

// The field shows at most 519 characters and drops a leading "#". A value that is too long or
// holds a control character counts as not there: the field is empty and Remove is disabled.
TEST_F(SetNetworkModelTest, ShownValues) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string field;
    bool removeEnabled;
  } cases[] = {
      {"no value", std::nullopt, "", false},
      {"a list", std::string("10.0.0.2 host1"), "10.0.0.2 host1", true},
      {"a leading #", std::string("#10.0.0.2"), "10.0.0.2", true},
      {"519 characters", std::string(519, 'a'), std::string(519, 'a'), true},
      {"520 characters", std::string(520, 'a'), "", false},
      {"a line break", std::string("10.0.0.2\nX=1"), "", false},
      {"a tab", std::string("a\tb"), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous row's value, so a row stores its own or runs without one. The first row
    // may have nothing to remove, hence no check of the result.
    svccomponents::RemoveQTRBINTERFACELISTEnvString();
    if (c.stored) StoreText(*c.stored);
    // The model takes the value in its constructor, so the store has to come first.
    svccomponents::CSetNetworkModel model(false);
    EXPECT_EQ(model.field, c.field);
    EXPECT_EQ(model.removeEnabled, c.removeEnabled);
  }
  // The checks from here on rely on the row with the tab being the last: its value is the one
  // still in the registry.
  EXPECT_NE(LogText().find("holds a control character: not shown"), std::string::npos);
  // Nothing wrote the refused value back.
  EXPECT_EQ(svccomponents::GetQTRBINTERFACELISTEnvString(), "a\tb");
}

// The model decides and writes, and the registry is read after the steps to see what was really
// stored.
TEST_F(SetNetworkModelTest, OkWritesAndRemoveDeletes) {
  StoreText("#10.0.0.2");
  svccomponents::CSetNetworkModel model(false);
  EXPECT_EQ(model.Ok(""), svccomponents::NetworkOk::kEmpty);
  EXPECT_EQ(model.EmptyText(), "Please enter the network interface(s).");
  EXPECT_EQ(model.EmptyCaption(), "Select Desired Network Interface(s)");
  EXPECT_EQ(model.Ok(std::string(256, 'x')), svccomponents::NetworkOk::kTooLong);
  // Neither the empty list nor the one of 256 characters has touched the stored value, which also
  // still has its "#".
  EXPECT_EQ(svccomponents::GetQTRBINTERFACELISTEnvString(), "#10.0.0.2");
  EXPECT_EQ(model.Ok("10.0.0.2"), svccomponents::NetworkOk::kWritten);
  EXPECT_EQ(svccomponents::GetQTRBINTERFACELISTEnvString(), "10.0.0.2");
  // Silent mode takes a longer list.
  svccomponents::CSetNetworkModel silent(true);
  EXPECT_EQ(silent.Ok(std::string(300, 'y')), svccomponents::NetworkOk::kWritten);
  EXPECT_EQ(svccomponents::GetQTRBINTERFACELISTEnvString(), std::string(300, 'y'));
  // The value removed was written by the other model: Remove() works on what the registry holds
  // now, not on what this model read when it was made.
  svccomponents::NetworkRemoval removed = model.Remove();
  EXPECT_TRUE(removed.removed);
  EXPECT_EQ(svccomponents::GetQTRBINTERFACELISTEnvString(), "");
  svccomponents::NetworkRemoval again = model.Remove();
  // With nothing left to remove, the result carries the system's error text instead of success.
  EXPECT_FALSE(again.removed);
  EXPECT_EQ(again.errorText, "No such file or directory");
  EXPECT_NE(LogText().find("Set QTRB_INTERFACELIST=10.0.0.2"), std::string::npos);
}

}  // namespace
