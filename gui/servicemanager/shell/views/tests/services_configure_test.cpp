// The view's configure commands offscreen over test installs with the stand-in installer
// runtime and the call points' plug-in double: Configure over agents, templates, the
// portal server and a failing agent, the reboot check, dialog 121, Configure Advanced's
// title, settings and help-server case, the agents' defaults and Unconfigure; and the
// instances made from a template (dialog 109's limits and refused characters, the roll-back
// of a failed configuration, the new row's icon).
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidgetItem>

#include "commands_fixture.h"
#include "qfn/bss1.h"
#include "qsvc/service_control.h"
#include "svcagentconnview/agent_server_connection_dialog.h"
#include "svcagentsview/agent_small_dialogs.h"
#include "svcagentsview/config_prompt_dialog.h"
#include "svcconnectview/halvex_config_dialog.h"

namespace {

using namespace svcshellview;
using svcshellview_testing::CommandsCase;
using svcshellview_testing::Identity;
namespace fs = std::filesystem;

// An agent with this section opens a prompt dialog while it is being configured. Tests answer it
// with Reject, which makes the configuration fail after its preconfig call point and before its
// postconfig one.
constexpr char kCancelledPrompt[] = "[Prompts]\n\"Port\"=TYPE=REPLY\nPORT=@REPLY@\n";

// Commands are judged by two records: CallPoints, the order in which the plug-in double was
// called, and the services that exist afterwards. The commands open modal dialogs, so an answer
// has to be set up before the command that needs it is called.
class ServicesConfigureTest : public CommandsCase {
 protected:
  // Dialog 109 answered with the name typed and OK.
  void NameInstance(const std::string& name, const std::string& shot = {}) {
    // Only arms the answer; the dialog shows later, inside the command under test. The name is
    // captured by value because it is used after this method has returned.
    Answer<svcagentsview::CNewInstanceDlg>(shot, [name](svcagentsview::CNewInstanceDlg* dialog) {
      qgui_testing::Retype(dialog, 1088, QString::fromStdString(name));
      dialog->accept();
    });
  }
  // Asks the service control layer rather than the list, so it also shows a service that was left
  // behind or never made, whatever the row says.
  static bool Configured(const std::string& service) { return qsvc::Lookup(service).has_value(); }
};

TEST_F(ServicesConfigureTest, AnAgentAndATemplateTheTemplateBecomingAnInstance) {
  ConfigurableAgent("abcrzd.ini", "ABC", "Agent ABC");
  ConfigurableTemplate("tplrzd.ini", "TPL", "Agent Template");
  CRZDView& view = CommandsView();
  SelectOnly(view, {"Agent ABC", "Agent Template"});
  // Taken before the command, while the list has two rows. The command adds a third, and the later
  // check reads the text at this same index, so it follows the position and not the name.
  const int lastRow = std::max(RowOf(view, "Agent ABC"), RowOf(view, "Agent Template"));
  NameInstance("east", "new_instance_dialog");
  view.OnActionsConfigure();
  EXPECT_TRUE(Configured("qa_abc")) << LogText();
  EXPECT_TRUE(Configured("qa_tpl_east")) << LogText();
  // The rows in row order: the template's instance first, then the agent.
  EXPECT_EQ(CallPoints(),
            "preconfig TPLWIRZD\npostconfig TPLWIRZD\npreconfig ABCWIRZD\npostconfig ABCWIRZD\n");
  // The list read again with the instance; the last row handled is selected.
  ASSERT_EQ(view.ItemCount(), 3);
  // The template keeps its own row beside the instance made from it.
  EXPECT_GE(RowOf(view, "Agent Template"), 0);
  EXPECT_EQ(SelectedTexts(view), std::vector<std::string>{view.ItemText(lastRow, 0).toStdString()});
  const std::string log = LogText();
  EXPECT_NE(log.find("preconfig Agent PC(ABC)"), std::string::npos);
  EXPECT_NE(log.find("Configure of agent(TPL) instance(east) configured"), std::string::npos);
  EXPECT_FALSE(qgui_testing::Screenshot(&view, "after_configure").empty());
}

TEST_F(ServicesConfigureTest, ThePortalServerAmongAgentsEndsTheCommandAfterItself) {
  // Rows: the common binaries' agent above the portal server above the agents'.
  ConfigurableAgent("xaarzd.ini", "XAA", "Agent Below");
  const std::string common = Directory(&svcbase::InstallDirectories::commonBin, "COMMON");
  // rzd_ names the directory the agents are written to, so it is pointed at each install directory
  // in turn and put back at the end. The directory decides the order of the rows here.
  const std::string agents = rzd_;
  rzd_ = common;
  ConfigurableAgent("yaarzd.ini", "YAA", "Agent Above");
  rzd_ = Directory(&svcbase::InstallDirectories::cindrax, "CINDRAX");
  ConfigurableAgent("qpsrzd.ini", "QPS", "Portal Server");
  rzd_ = agents;
  // The portal server's call point is XUDWIDRM, not a name built from its code the way YAAWIRZD is
  // from YAA.
  VerFile("XUDWIDRM");
  std::vector<std::string> asked;
  svcbase::TheConfigApp().dialogs.Set(
      svcbase::DialogLaunchers::kPortavaConnectionDialog, [&](svcbase::DialogRequest& request) {
        // Title and directory are joined into one text, so a single comparison covers both and
        // also shows that the dialog was launched once.
        asked.push_back(request.value + "|" + fs::path(request.name).filename().string());
        EXPECT_NE(dynamic_cast<svcagents::CAgentConfigSettings*>(request.settings), nullptr);
        // view_ is read when the dialog is launched, not when this handler is set, so the view may
        // be made further down.
        EXPECT_EQ(request.component, view_->FindComponentInList("QPS"));
        return svcbase::DialogAnswer::kOk;
      });
  CRZDView& view = CommandsView();
  // These two orders are preconditions: "Agent Below" staying unconfigured proves something only
  // if its row comes after the portal server's.
  ASSERT_LT(RowOf(view, "Agent Above"), RowOf(view, "Portal Server"));
  ASSERT_LT(RowOf(view, "Portal Server"), RowOf(view, "Agent Below"));
  SelectOnly(view, {"Agent Above", "Portal Server", "Agent Below"});
  view.OnActionsConfigure();
  EXPECT_EQ(asked, std::vector<std::string>{"PORTRIM Server Configuration|CINDRAX"});
  EXPECT_EQ(CallPoints(),
            "preconfig YAAWIRZD\npostconfig YAAWIRZD\npreconfig XUDWIDRM\npostconfig XUDWIDRM\n");
  EXPECT_TRUE(Configured("qa_yaa"));
  EXPECT_TRUE(Configured("qa_qps"));
  EXPECT_FALSE(Configured("qa_xaa")) << "the row after the portal server is not visited";
  EXPECT_NE(LogText().find("preconfig PORTAVA PC(QPS)"), std::string::npos);
}

TEST_F(ServicesConfigureTest, AFailedAgentIsUnconfiguredAndTheNextOneKept) {
  ConfigurableAgent("aaarzd.ini", "AAA", "Agent Failing", kCancelledPrompt);
  ConfigurableAgent("bbbrzd.ini", "BBB", "Agent Kept");
  ServicesViewSetup setup;
  CRZDView& view = CommandsView(setup);
  SelectOnly(view, {"Agent Failing", "Agent Kept"});
  // The list runs in reverse order of the file names, so bbbrzd.ini comes above aaarzd.ini and the
  // good agent is handled first.
  ASSERT_LT(RowOf(view, "Agent Kept"), RowOf(view, "Agent Failing"));
  // The second row's prompt is cancelled: that configuration fails.
  Answer<svcagentsview::CConfigPromptDlg>("", Reject);
  view.OnActionsConfigure();
  // The failing agent leaves no service behind, and the one configured before it keeps its own.
  // The record ends with a preconfig for AAA that has no postconfig.
  EXPECT_FALSE(Configured("qa_aaa"));
  EXPECT_TRUE(Configured("qa_bbb")) << LogText();
  EXPECT_EQ(CallPoints(), "preconfig BBBWIRZD\npostconfig BBBWIRZD\npreconfig AAAWIRZD\n");

  // The other order: the failure first, the next row still configured and kept.
  qsvc::Delete("qa_bbb");
  // The double's record is removed so that the second comparison starts from nothing and does not
  // include the first command's calls.
  fs::remove(root_ / "callpoints");
  // Only the file name changes: cccrzd.ini now sorts above bbbrzd.ini, which puts the failure
  // first. The agent's code is still AAA, so its call point stays AAAWIRZD.
  fs::rename(fs::path(rzd_) / "aaarzd.ini", fs::path(rzd_) / "cccrzd.ini");
  view.OnRefresh();
  SelectOnly(view, {"Agent Failing", "Agent Kept"});
  ASSERT_LT(RowOf(view, "Agent Failing"), RowOf(view, "Agent Kept"));
  // Armed a second time, because the earlier answer was used up by the first command's dialog.
  Answer<svcagentsview::CConfigPromptDlg>("", Reject);
  view.OnActionsConfigure();
  EXPECT_TRUE(Configured("qa_bbb")) << LogText();
  EXPECT_EQ(CallPoints(), "preconfig AAAWIRZD\npreconfig BBBWIRZD\npostconfig BBBWIRZD\n");
}

TEST_F(ServicesConfigureTest, AChangedWatchedVariableAsksForAReboot) {
  // Sets the starting value before the agent and the view exist, so that there is something for
  // the later value to differ from.
  BSS1_PutEnv("QTEST_VIEW_WATCH=before");
  ConfigurableAgent("abcrzd.ini", "ABC", "Agent ABC",
                    "[CompareSystemVar]\nQTEST_VIEW_WATCH \"reason one\" \"reason two\"\n\n");
  std::vector<std::string> reasons;
  // The handler takes the place of the reboot dialog and keeps the lines it would have shown.
  svcbase::TheConfigApp().dialogs.Set(svcbase::DialogLaunchers::kRebootDialog,
                                      [&](svcbase::DialogRequest& request) {
                                        reasons = request.lines;
                                        return svcbase::DialogAnswer::kOk;
                                      });
  CRZDView& view = CommandsView();
  SelectOnly(view, {"Agent ABC"});
  // The change has to fall between building the view and running the command. Made earlier, there
  // would be no difference for the command to find.
  BSS1_PutEnv("QTEST_VIEW_WATCH=after");
  view.OnActionsConfigure();
  // The watched entry carries two quoted texts, yet just the first one reaches the dialog for this
  // change.
  EXPECT_EQ(reasons, std::vector<std::string>{"reason one"}) << LogText();
  // The variable belongs to the whole process, so it is emptied for the tests that run after this
  // one.
  BSS1_PutEnv("QTEST_VIEW_WATCH=");
}

TEST_F(ServicesConfigureTest, TheMonitoringServerCancelledInDialog121) {
  const std::string malvo = Directory(&svcbase::InstallDirectories::malvo, "MALVO");
  Descriptor(malvo, "qhbmalvo.ini", Identity("QHB", "Primary", "Monitoring Server", "V630"));
  VerFile("QHBWIMALVO");
  CRZDView& view = CommandsView();
  SelectOnly(view, {"Monitoring Server"});
  // Needed beside the empty call point record: that record would also be empty if the dialog had
  // never opened.
  bool shown = false;
  Answer<svcconnectview::CHalvexConfigDlg>("monitoring_server_dialog",
                                           [&](svcconnectview::CHalvexConfigDlg* dialog) {
                                             shown = true;
                                             dialog->reject();
                                           });
  view.OnActionsConfigure();
  EXPECT_TRUE(shown);
  EXPECT_EQ(CallPoints(), "");
}

TEST_F(ServicesConfigureTest, ConfigureAdvancedTitlesAndTheHelpServerWithoutADialog) {
  // Rows in reverse order of the file names: First, Second, Third, Help Server.
  ConfigurableAgent("qdyrzd.ini", "QDY", "Help Server");
  ConfigurableAgent("xaarzd.ini", "XAA", "Agent Third");
  ConfigurableAgent("xbbrzd.ini", "XBB", "Agent Second");
  ConfigurableAgent("xccrzd.ini", "XCC", "Agent First");
  // The first row's ENV file: its protocol fills the dialog.
  Write("home/RZD/XCCENV", "QRP_FAMILIES=IP.SPIPE PORT:3660\nJQ_MALVOLIST=IP.SPIPE:hubhost\n");
  CRZDView& view = CommandsView();
  // The row numbers are checked because the command takes its settings from the first selected
  // row, which must be the one with the ENV file.
  ASSERT_EQ(RowOf(view, "Agent First"), 0);
  ASSERT_EQ(RowOf(view, "Help Server"), 3);
  SelectOnly(view, {"Agent First", "Agent Second", "Agent Third"});
  std::string title;
  std::string protocol;
  Answer<svcagentconnview::CAgentConnectionDlg>(
      "advanced_dialog", [&](svcagentconnview::CAgentConnectionDlg* dialog) {
        title = dialog->windowTitle().toStdString();
        // The file's value is "IP.SPIPE PORT:3660"; the box shows the protocol alone, without the
        // port.
        protocol =
            qgui_testing::FindControlAs<QComboBox>(dialog, 1243)->currentText().toStdString();
        dialog->reject();
      });
  view.OnActionsConfigureCustom();
  EXPECT_EQ(title, "-- Multi-Select : Agent Advanced Configuration");
  EXPECT_EQ(protocol, "IP.SPIPE");
  EXPECT_EQ(CallPoints(), "") << "Cancel ends the command";

  // The help server last: no dialog, every row configured with the first row's settings.
  SelectOnly(view, {"Agent First", "Help Server"});
  // Counts the connection dialogs shown while it lives. No answer is armed this time, as none is
  // expected.
  svcshellview_testing::DialogWatch<svcagentconnview::CAgentConnectionDlg> watch;
  view.OnActionsConfigureCustom();
  EXPECT_EQ(watch.shown, 0);
  EXPECT_EQ(CallPoints(),
            "preconfig XCCWIRZD\npostconfig XCCWIRZD\npreconfig QDYWIRZD\npostconfig QDYWIRZD\n");
  EXPECT_TRUE(Configured("qa_xcc"));
  EXPECT_TRUE(Configured("qa_qdy"));
  // The agent is read afresh from its file, so the value comes from what was stored. The test
  // wrote hubhost only to XCCENV, so finding it under QDY shows that the first row's settings were
  // carried over.
  EXPECT_EQ(svcagents::CAgentObject(fs::path(rzd_ + "/qdyrzd.ini").string())
                .GetEnvironmentStringValue("JQ_MALVOLIST"),
            "IP.SPIPE:hubhost");
}

TEST_F(ServicesConfigureTest, SetDefaultsCancelledAtTheNoteWritesNothing) {
  CRZDView& view = CommandsView();
  QString note;
  // Cancel is armed before the command, which shows its note as a modal box and would otherwise
  // wait in it.
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Cancel, &note);
  {
    // The inner block ends the watch before the second half of the test, where the same dialog is
    // expected to show.
    svcshellview_testing::DialogWatch<svcagentconnview::CAgentConnectionDlg> watch;
    view.OnSetAgentDefaults();
    EXPECT_EQ(watch.shown, 0);
  }
  EXPECT_TRUE(note.startsWith("This dialog only creates default settings")) << note.toStdString();
  QREG_HKEY key = nullptr;
  // A result other than 0 means that the key could not be opened: cancelling at the note has not
  // created it.
  EXPECT_NE(
      QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, svcagents::kAgentDefaultsKey, QREG_KEY_READ, &key), 0);
  // OK at the note: the defaults dialog under its title, cancelled: still nothing stored.
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok);
  std::string title;
  Answer<svcagentconnview::CAgentConnectionDlg>("defaults_dialog",
                                                [&](svcagentconnview::CAgentConnectionDlg* dialog) {
                                                  title = dialog->windowTitle().toStdString();
                                                  dialog->reject();
                                                });
  view.OnSetAgentDefaults();
  // The expected title comes from the string resource the program uses, so a changed wording does
  // not break the test.
  EXPECT_EQ(title, qgui::LoadString(6015).toStdString());
  EXPECT_NE(
      QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, svcagents::kAgentDefaultsKey, QREG_KEY_READ, &key), 0);
}

TEST_F(ServicesConfigureTest, UnconfigureAsksEvenWithoutAConfiguredRow) {
  ConfigurableAgent("abcrzd.ini", "ABC", "Agent ABC");
  ConfigurableAgent("xyzrzd.ini", "XYZ", "Agent XYZ");
  CRZDView& view = CommandsView();
  SelectOnly(view, {"Agent ABC"});
  view.OnActionsConfigure();
  ASSERT_TRUE(Configured("qa_abc"));
  // The cases share one view and one configured agent, so their order counts. The first two must
  // leave qa_abc in place for the third, which is the one that removes it.
  struct Case {
    const char* what;
    const char* row;
    QMessageBox::StandardButton answer;
    const char* question;
    bool configuredAfter;
  } cases[] = {
      {"none configured, Yes", "Agent XYZ", QMessageBox::Yes,
       "Do you want the following service(s) unconfigured?\n", true},
      {"No keeps it", "Agent ABC", QMessageBox::No,
       "Do you want the following service(s) unconfigured?\n\nAgent ABC", true},
      {"Yes unconfigures it", "Agent ABC", QMessageBox::Yes,
       "Do you want the following service(s) unconfigured?\n\nAgent ABC", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The question names only configured rows. With "Agent XYZ" selected it therefore stops after
    // its first line, while "Agent ABC" adds an empty line and the name.
    SelectOnly(view, {c.row});
    QString question;
    qgui_testing::AnswerMessageBoxLater(c.answer, &question);
    view.OnUnconfigure();
    EXPECT_EQ(question.toStdString(), c.question);
    EXPECT_EQ(Configured("qa_abc"), c.configuredAfter);
    // Column 2 tells whether the row is configured. It is compared with the same expectation as
    // the service, so a row that was not updated after the command fails here.
    EXPECT_EQ(view.ItemText(RowOf(view, "Agent ABC"), 2).startsWith("Yes"), c.configuredAfter);
  }
}

// Instances from a template: dialog 109's limit and refused characters.
TEST_F(ServicesConfigureTest, TheInstanceNameDialogsLimitsAndRefusedCharacters) {
  ConfigurableTemplate("lllrzd.ini", "LLL", "Limited Template", "MaxTemplateNameSize=8\n");
  ConfigurableTemplate("dddrzd.ini", "DDD", "Default Template");
  ConfigurableTemplate("qbhrzd.ini", "QBH", "Quarbase Template",
                       "TemplateSystemTitle=Quarbase name:\n");
  CRZDView& view = CommandsView();
  svcagents::CAgentConfigSettings settings;
  settings.RetrieveAgentDefaults();
  // The row is looked up on each call instead of being kept, because an accepted name adds a row
  // and the indexes may shift.
  auto templateOf = [&](const char* description) {
    return dynamic_cast<svcagents::CAgentObject*>(view.RowComponent(RowOf(view, description)));
  };
  // Each row differs in one setting: MaxTemplateNameSize=8 gives a limit of 8 where the others get
  // 20, and TemplateSystemTitle replaces the label "Subsystem ID:".
  struct Limit {
    const char* row;
    int length;
    const char* label;
  } limits[] = {{"Limited Template", 8, "Subsystem ID:"},
                {"Default Template", 20, "Subsystem ID:"},
                {"Quarbase Template", 20, "Quarbase name:"}};
  for (const Limit& c : limits) {
    SCOPED_TRACE(c.row);
    int length = 0;
    std::string label, caption;
    // The values are copied out while the dialog is open and compared after it has closed.
    // Rejecting it makes no instance, so the three cases do not affect one another.
    Answer<svcagentsview::CNewInstanceDlg>("", [&](svcagentsview::CNewInstanceDlg* dialog) {
      length = qgui_testing::FindControlAs<QLineEdit>(dialog, 1088)->maxLength();
      label = qgui_testing::FindControlAs<QLabel>(dialog, 1089)->text().toStdString();
      caption = dialog->windowTitle().toStdString();
      dialog->reject();
    });
    view.NewObjectFromTemplate(*templateOf(c.row), settings);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(label, c.label);
    EXPECT_EQ(caption, c.row);
  }
  // "_" only for QBH; "/" never. A refused name keeps the dialog open after 6056.
  struct Name {
    const char* row;
    const char* name;
    bool accepted;
  } names[] = {{"Quarbase Template", "a_b", true},
               {"Default Template", "a_b", false},
               {"Quarbase Template", "a/b", false},
               {"Default Template", "a\\b", false}};
  for (const Name& c : names) {
    SCOPED_TRACE(std::string(c.row) + " " + c.name);
    // Counted anew for each name, since the accepted one leaves its instance in the list: "a_b"
    // for the Quarbase template adds one row, the refused names add none.
    const int rows = view.ItemCount();
    QString refusal;
    Answer<svcagentsview::CNewInstanceDlg>("", [&, c](svcagentsview::CNewInstanceDlg* dialog) {
      qgui_testing::Retype(dialog, 1088, c.name);
      // The box with the refusal opens inside accept(), so its answer has to be armed just before
      // that call. Arming it for an accepted name would leave an answer waiting for a box that
      // never comes.
      if (!c.accepted) qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &refusal);
      dialog->accept();
      if (!c.accepted) {
        EXPECT_TRUE(dialog->isVisible()) << "kept open";
        // A refused name leaves the dialog running, so it is rejected here; otherwise
        // NewObjectFromTemplate would not return.
        dialog->reject();
      }
    });
    view.NewObjectFromTemplate(*templateOf(c.row), settings);
    EXPECT_EQ(view.ItemCount(), rows + (c.accepted ? 1 : 0));
    if (!c.accepted)
      EXPECT_TRUE(refusal.startsWith("Illegal character used in task name"))
          << refusal.toStdString();
  }
  // The underscore typed by the user is kept in the service name: qa_qbh, then "_", then "a_b".
  EXPECT_TRUE(Configured("qa_qbh_a_b")) << LogText();
}

TEST_F(ServicesConfigureTest, AFailedInstanceIsTakenAwayAndANewOneShowsThePlainIcon) {
  ConfigurableTemplate("tplrzd.ini", "TPL", "Agent Template", "", kCancelledPrompt);
  ConfigurableTemplate("qzjrzd.ini", "QZJ", "Portal Agent Template");
  std::vector<std::string> warnings;
  ServicesViewSetup setup;
  // Warnings go into a list instead of a box, so they need no modal answer and their exact text
  // and number can be compared.
  setup.showWarning = [&](const QString& text) { warnings.push_back(text.toStdString()); };
  CRZDView& view = CommandsView(setup);
  const int rows = view.ItemCount();
  svcagents::CAgentConfigSettings settings;
  settings.RetrieveAgentDefaults();
  // The name is accepted first and the prompt rejected after it, so the failure comes when the
  // instance has already been started on.
  NameInstance("east");
  Answer<svcagentsview::CConfigPromptDlg>("", Reject);
  view.NewObjectFromTemplate(
      *dynamic_cast<svcagents::CAgentObject*>(view.RowComponent(RowOf(view, "Agent Template"))),
      settings);
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "QMXCF8038E Agent configuration aborted due to user action or errors "
                          "encountered."});
  // The roll-back has to reach three places: the list, the instance's file tplrzd_east.ini and its
  // service. The template's own row stays, so the count is back to what it was.
  EXPECT_EQ(view.ItemCount(), rows);
  EXPECT_FALSE(fs::exists(fs::path(rzd_) / "tplrzd_east.ini"));
  EXPECT_FALSE(Configured("qa_tpl_east"));
  EXPECT_EQ(CallPoints(), "preconfig TPLWIRZD\n");

  // A configured instance: the last row, with the plain agent icon until the list is read
  // again (its template's product has an icon of its own).
  NameInstance("west");
  view.NewObjectFromTemplate(*dynamic_cast<svcagents::CAgentObject*>(
                                 view.RowComponent(RowOf(view, "Portal Agent Template"))),
                             settings);
  ASSERT_EQ(view.ItemCount(), rows + 1);
  const int last = view.ItemCount() - 1;
  // The new row's text is kept because the refresh may move the row; it is found again by this
  // text and not by its index.
  const QString made = view.ItemText(last, 0);
  EXPECT_EQ(view.IconIndex(last), 0);
  EXPECT_TRUE(Configured("qa_qzj_west")) << LogText();
  EXPECT_TRUE(view.ItemText(last, 2).startsWith("Yes"));
  // Reading the list again is what changes the icon, from 0 on the freshly added row to 7.
  view.OnRefresh();
  EXPECT_EQ(view.IconIndex(RowOf(view, made)), 7);
}

}  // namespace
