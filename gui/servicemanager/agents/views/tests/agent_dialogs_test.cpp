// The agent connection and small dialogs offscreen: 104 closed by a click of OK and kept
// open by Enter in a field; with "FTO Flag" "Y" OK opens 132, whose Cancel leaves 104 open
// with its values; "NAT Settings" opens 171 with 104's flags; 106's Save As writes its
// lines into an owner-only file; 109, 127 and 144 driven through their rules; a map typed
// into 104 and 132 turned into the agent's files by ConfigureFiles; a screenshot of each.
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "../../tests/agents_fixture.h"
#include "qgui/strings.h"
#include "qgui/text_width.h"
#include "qgui_testing/offscreen.h"
#include "svcagents/agent_object.h"
#include "svcagentsview/agent_config_dialog.h"
#include "svcagentsview/agent_small_dialogs.h"
#include "svcagentsview/shown_text.h"

namespace {

namespace fs = std::filesystem;
using qgui_testing::Click;
using qgui_testing::FindControl;
using svcagents::AgentDialog;
using svcagents::AgentSettingKey;
using svcagents::CAgentConfigSettings;
using svcagentsview::CAgentConfigDlg;
using Values = std::map<AgentSettingKey, std::string>;

// A control that is missing or of another type fails the test with its number, but EXPECT does not
// stop the test, and the caller gets null.
template <typename T>
T* Find(QWidget* dialog, int number) {
  auto* widget = qobject_cast<T*>(FindControl(dialog, number));
  EXPECT_NE(widget, nullptr) << "control " << number;
  return widget;
}

// The old text goes by select-all and Delete, sent as key events, so the field sees the edits a
// user would make. An empty text just leaves the field empty.
void Retype(QWidget* dialog, int number, const QString& text) {
  auto* edit = Find<QLineEdit>(dialog, number);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  qgui_testing::Type(edit, text);
}

CAgentConfigSettings Settings(const Values& values) {
  CAgentConfigSettings settings;
  for (const auto& [key, value] : values) settings.SetValue(key, value);
  return settings;
}

// Gives each test an offscreen GUI, the program's strings, a directory with a log to read back,
// and empty launchers and NAT handlers to pass to the dialogs.
class AgentDialogsTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    // Shown falls back to the English wording when a string does not load, so a table that fails
    // to open might pass unnoticed without this check.
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
    files_.SetUp();
  }
  // Uses show and not exec, so the test goes on and can click while the dialog is open.
  static void Open(QDialog& dialog) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  // The agents fixture is held as a member because the test class already derives from the
  // offscreen one. The using lines make its helpers reachable from outside, and the empty TestBody
  // lets an object of it be created.
  class Files : public svcagents_testing::AgentsCase {
   public:
    using AgentsCase::FileText;
    using AgentsCase::LogText;
    using AgentsCase::SetUp;
    void TestBody() override {}
    fs::path Root() const { return root_; }
  } files_;
  svcbase::DialogLaunchers launchers_;
  svcagentsview::NatSettingsHandlers nat_;
};

// The smallest primary connection the tests start from: IP.PIPE with a host and a port. Tests that
// need more copy it and add keys.
const Values kPipe = {{svcagents::kCase, "M"},
                      {svcagents::kProtocol1, "IP.PIPE"},
                      {svcagents::kIpPipeHost, "hubhost"},
                      {svcagents::kIpPipePort, "1918"}};

TEST_F(AgentDialogsTest, OkClosesOnAClickAndEnterInAFieldStays) {
  CAgentConfigSettings settings = Settings(kPipe);
  CAgentConfigDlg dialog(AgentDialog::kPrimary, "Configure Test Agent", settings, false, launchers_,
                         nat_, false);
  Open(dialog);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Configure Test Agent"));
  EXPECT_TRUE(Find<QWidget>(&dialog, 1202)->isEnabled());
  EXPECT_FALSE(Find<QWidget>(&dialog, 1065)->isEnabled());
  // Button 1444 opens NAT Settings. It is off here, while the NAT test, with the translation flag
  // "Y" and true as the fourth argument, finds it enabled.
  EXPECT_FALSE(Find<QPushButton>(&dialog, 1444)->isEnabled());
  EXPECT_EQ(Find<QLineEdit>(&dialog, 1031)->text(), QStringLiteral("hubhost"));
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "dialog104").empty());
  auto* port = Find<QLineEdit>(&dialog, 1052);
  port->setFocus();
  // Return in a field must not act as a click of OK, so the dialog has to be visible still.
  QTest::keyClick(port, Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(settings.GetValue(svcagents::kIpPipeHost), "hubhost");
}

TEST_F(AgentDialogsTest, CancellingTheSecondaryLeavesThePrimaryOpenAndCancelRestores) {
  Values values = kPipe;
  // With this flag, OK in 104 first opens the secondary dialog 132.
  values[svcagents::kFtoFlag] = "Y";
  values[svcagents::kFtoProtocol1] = "IP.UDP";
  CAgentConfigSettings settings = Settings(values);
  CAgentConfigDlg dialog(AgentDialog::kPrimary, "", settings, false, launchers_, nat_, false);
  Open(dialog);
  EXPECT_TRUE(qgui_testing::ShowsWhole(Find<QLineEdit>(&dialog, 1031),
                                       QString::fromLatin1(qgui::kTypicalHostName)));
  // An edit that 104 must keep when 132 is cancelled and drop when 104 itself is cancelled.
  Retype(&dialog, 1031, QStringLiteral("otherhost"));
  bool seen = false;
  // The expectation comes before the click: OK on 104 does not return until 132 has closed, so
  // only this callback can work on 132.
  qgui_testing::ExpectModalOfType<CAgentConfigDlg>([&](CAgentConfigDlg* secondary) {
    seen = secondary->objectName() == qgui::ControlName(132);
    EXPECT_TRUE(Find<QWidget>(secondary, 1045)->isEnabled());
    // OK of 132 is disabled until a host has been entered; it is checked again after the typing
    // below.
    EXPECT_FALSE(Find<QPushButton>(secondary, 1)->isEnabled());
    // Upper case chosen here: a field shows its converted text once it loses the focus.
    Click(Find<QRadioButton>(secondary, 1087));
    Retype(secondary, 1036, QStringLiteral("second"));
    // The text is still as typed, because the conversion to upper case waits until the field loses
    // the focus.
    EXPECT_EQ(Find<QLineEdit>(secondary, 1036)->text(), QStringLiteral("second"));
    // The field loses the focus; sent as the event itself, since a nested modal window of
    // the offscreen platform need not be the active one that focus changes reach.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(Find<QLineEdit>(secondary, 1036), &leave);
    EXPECT_EQ(Find<QLineEdit>(secondary, 1036)->text(), QStringLiteral("SECOND"));
    EXPECT_TRUE(Find<QPushButton>(secondary, 1)->isEnabled());
    EXPECT_FALSE(qgui_testing::Screenshot(secondary, "dialog132").empty());
    Click(FindControl(secondary, 2));
  });
  // Runs the callback above from within the click. The seen flag then proves both that a dialog
  // opened and that it was 132.
  Click(FindControl(&dialog, 1));
  EXPECT_TRUE(seen);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Find<QLineEdit>(&dialog, 1031)->text(), QStringLiteral("otherhost"));
  // What 132 typed stays; 104's Cancel puts back its own opening values, "Case" included.
  EXPECT_EQ(settings.GetValue(svcagents::kFtoTcpipHost), "SECOND");
  Click(FindControl(&dialog, 2));
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(settings.GetValue(svcagents::kIpPipeHost), "hubhost");
  EXPECT_EQ(settings.GetValue(svcagents::kCase), "M");
}

TEST_F(AgentDialogsTest, NatSettingsOpensWithTheFlagsOfTheDialog) {
  Values values = kPipe;
  values[svcagents::kIpPipeTranslationFlag] = "Y";
  values[svcagents::kIpPipePartition] = "ZONE1";
  values[svcagents::kIpPipePartitionFile] = "/opt/q/qrppartition.txt";
  CAgentConfigSettings settings = Settings(values);
  bool fileFlag = false, nameFlag = false;
  QString file, name;
  // Runs at the first show of the NAT dialog and copies out what 104 passed to it. The checks wait
  // until the dialog has closed.
  nat_.onInitDialog = [&](svcagentsview::CNatSettingsDlg& nat) {
    fileFlag = nat.FileFlag();
    nameFlag = nat.NameFlag();
    file = nat.partitionFile;
    name = nat.partitionName;
  };
  // Plays the full part of an OK handler: read the fields into the members, write the caller's
  // string, then end the dialog, since accept does none of this.
  nat_.onOk = [](svcagentsview::CNatSettingsDlg& nat) {
    nat.UpdateData(true);
    nat.CallerPartitionName() = "ZONE2";
    nat.EndDialog(QDialog::Accepted);
  };
  CAgentConfigDlg dialog(AgentDialog::kPrimary, "", settings, true, launchers_, nat_, false);
  Open(dialog);
  ASSERT_TRUE(Find<QPushButton>(&dialog, 1444)->isEnabled());
  qgui_testing::ExpectModalOfType<svcagentsview::CNatSettingsDlg>(
      [&](svcagentsview::CNatSettingsDlg* nat) {
        // Controls of this dialog start disabled and the init handler above enables none, so the
        // field has to be disabled still.
        EXPECT_FALSE(Find<QLineEdit>(nat, 1053)->isEnabled());
        EXPECT_FALSE(qgui_testing::Screenshot(nat, "dialog171").empty());
        Click(FindControl(nat, 1));
      });
  Click(Find<QPushButton>(&dialog, 1444));
  EXPECT_TRUE(fileFlag);
  EXPECT_TRUE(nameFlag);
  EXPECT_EQ(file, QStringLiteral("/opt/q/qrppartition.txt"));
  EXPECT_EQ(name, QStringLiteral("ZONE1"));
  // ZONE2 was written to the string that 104 passed in; OK on 104 then carries it into the
  // settings.
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(settings.GetValue(svcagents::kIpPipePartition), "ZONE2");

  // Without handlers the dialog logs and OK does nothing; Cancel closes it.
  svcagentsview::NatSettingsHandlers none;
  // The dialog is given these strings by reference, so they are declared before it and outlive it.
  std::string partitionFile = "f", partitionName = "n";
  svcagentsview::CNatSettingsDlg empty(partitionFile, partitionName, false, false, none);
  Open(empty);
  Click(FindControl(&empty, 1));
  EXPECT_TRUE(empty.isVisible());
  Click(FindControl(&empty, 2));
  EXPECT_FALSE(empty.isVisible());
  EXPECT_NE(files_.LogText().find("CNatSettingsDlg::OnOK not available yet"), std::string::npos);
  // OK without a handler must not touch the caller's string either.
  EXPECT_EQ(partitionName, "n");
}

// Covers the service information dialog twice: with a readable file and an empty file name, and
// then in its wizard form.
TEST_F(AgentDialogsTest, ServiceInformationSavesItsLinesOwnerOnly) {
  const fs::path first = files_.Root() / "first.txt";
  std::ofstream(first) << "line one\nline two\n";
  svcagents::CServiceInfoModel model(
      {first.string(), ""}, "Agent Settings", false,
      svcagentsview::Shown(svcagents::CServiceInfoModel::NoInformation()).toStdString());
  svcagentsview::CServiceInfoDlg dialog(model);
  Open(dialog);
  // Two lines from the first file, one separator of 32 asterisks and one line saying that the
  // second has no information: 2 + 1 + 1 = 4.
  EXPECT_EQ(Find<QListWidget>(&dialog, 1017)->count(), 4);
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "dialog106").empty());
  const fs::path saved = files_.Root() / "saved.txt";
  qgui_testing::ExpectModalOfType<QFileDialog>([&](QFileDialog* files) {
    EXPECT_EQ(files->defaultSuffix(), QStringLiteral("txt"));
    qgui_testing::SelectFileName(files, QString::fromStdString(saved.string()));
    // QFileDialog declares accept as protected, so the call goes through QDialog, where it is
    // public. It is virtual, so the file dialog's own version still runs.
    static_cast<QDialog*>(files)->accept();
  });
  Click(FindControl(&dialog, 1170));
  // A successful Save As also closes the information dialog, as accepted.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(files_.FileText(saved), "line one\nline two\n" + std::string(32, '*') +
                                        "\nNo information available for this agent.\n");
  struct stat status {};
  ASSERT_EQ(::stat(saved.c_str(), &status), 0);
  // The mask drops the file type bits. 0600 leaves read and write to the owner; a file created the
  // plain way under a umask of 022 would show 0644.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // With true as the third argument the model is for a wizard: button 1 reads Next and Save As is
  // hidden.
  svcagents::CServiceInfoModel wizard({first.string()}, "", true, "");
  svcagentsview::CServiceInfoDlg next(wizard);
  Open(next);
  EXPECT_EQ(Find<QPushButton>(&next, 1)->text(), QStringLiteral("Next"));
  EXPECT_FALSE(Find<QPushButton>(&next, 1170)->isVisible());
}

TEST_F(AgentDialogsTest, InstanceVariableAndPartitionDialogs) {
  svcagents::CNewInstanceModel instance("", "");
  svcagentsview::CNewInstanceDlg named(instance, false);
  Open(named);
  EXPECT_FALSE(qgui_testing::Screenshot(&named, "dialog109").empty());
  QString refused;
  // The slash is refused: the message names it, and the dialog stays open for another try.
  qgui_testing::Type(Find<QLineEdit>(&named, 1088), QStringLiteral("a/b"));
  // The answer is arranged before the click, because the message box blocks the click until it is
  // closed.
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &refused);
  Click(FindControl(&named, 1));
  EXPECT_EQ(refused, QStringLiteral("Illegal character used in task name: /"));
  EXPECT_TRUE(named.isVisible());
  Retype(&named, 1088, QStringLiteral("inst_2"));
  Click(FindControl(&named, 1));
  EXPECT_EQ(named.result(), QDialog::Accepted);
  EXPECT_EQ(instance.Name(), "inst_2");

  svcagents::CAddVariableModel variables({"A_VAR -- first", "B_VAR -- second"});
  svcagentsview::CAddVariableDlg variable(variables);
  Open(variable);
  auto* list = Find<QComboBox>(&variable, 1002);
  list->setCurrentIndex(1);
  // Setting the index in code does not emit activated, which Qt keeps for a choice by the user, so
  // the test emits it.
  emit list->activated(1);
  // The model's entry is "B_VAR -- second"; the list shows just the part before the dashes, and
  // choosing it adds no further entry.
  EXPECT_EQ(list->currentText(), QStringLiteral("B_VAR"));
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(list->itemText(1), QStringLiteral("B_VAR"));
  qgui_testing::Type(Find<QLineEdit>(&variable, 1028), QStringLiteral("42"));
  EXPECT_FALSE(qgui_testing::Screenshot(&variable, "dialog127").empty());
  Click(FindControl(&variable, 1));
  EXPECT_EQ(variables.editText, "B_VAR");
  EXPECT_EQ(variables.value, "42");

  svcbase::DialogLaunchers launchers;
  svcagentsview::FillAgentDialogLaunchers(launchers, false);
  // The request carries values both ways: it opens the dialog with zone1 and holds the edited name
  // after OK.
  svcbase::DialogRequest request;
  request.name = "zone1";
  request.value = "h1 h2";
  QString noPartition;
  qgui_testing::ExpectModalOfType<QDialog>([&](QDialog* partition) {
    EXPECT_EQ(partition->windowTitle(), QStringLiteral("Edit Partition"));
    EXPECT_FALSE(qgui_testing::Screenshot(partition, "dialog144").empty());
    // An empty partition name is refused with a message and the dialog stays open.
    Retype(partition, 1131, QString());
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &noPartition);
    Click(FindControl(partition, 1));
    EXPECT_TRUE(partition->isVisible());
    // The blanks around the name are trimmed, so the request ends up with "zone9".
    Retype(partition, 1131, QStringLiteral(" zone9 "));
    Click(FindControl(partition, 1));
  });
  // Run returns only after the dialog has closed, so the callback above does all the typing and
  // clicking.
  EXPECT_EQ(launchers.Run(svcbase::DialogLaunchers::kAddPartitionDialog, request),
            svcbase::DialogAnswer::kOk);
  EXPECT_EQ(noPartition, QStringLiteral("Invalid Partition."));
  EXPECT_EQ(request.name, "zone9");
  EXPECT_EQ(request.value, "h1 h2");
}

// The map typed into 104 and 132 gives the agent files of the configuration files' case of
// an IP.PIPE server with an IP.SPIPE secondary.
TEST_F(AgentDialogsTest, TypedSettingsGiveTheAgentsFiles) {
  const fs::path dir = files_.Root() / "agents";
  fs::create_directories(dir);
  // Each odd line has its check below: blanks around a section name and around entries, settings
  // that must go, such as QRP_PORTS and QRPFC_MODE, and an override section that has B twice.
  std::ofstream(dir / "abcrzd.ini")
      << "[Identity]\nZelProd=abc\nZelTask=Primary\nZelVers=Ver630\n  [Local Settings]  \n"
         "QRP_FAMILIES=@Protocol@\nQRP_PORTS=1918\n  KEEP = 1  \nQTR_WAPPC32=old.dll\n"
         "QRPFC_MODE=x\nQRP_GLBSITES=glb_abc.txt\n[Override Local Settings]\nB=2\nA=1\nB=3\n"
         "[Other]\n  X=1  \n";
  std::ofstream(dir / "qvr.ini") << "[InstallInfo]\nTYPE=AGENT\n";
  CAgentConfigSettings settings = Settings({{svcagents::kCase, "M"},
                                            {svcagents::kProtocol1, "IP.PIPE"},
                                            {svcagents::kTcpipHost, "10.0.0.5"},
                                            {svcagents::kFtoFlag, "Y"},
                                            {svcagents::kFtoProtocol1, "IP.SPIPE"}});
  CAgentConfigDlg dialog(AgentDialog::kPrimary, "", settings, false, launchers_, nat_, false);
  Open(dialog);
  // The settings hold no IP.PIPE host or port, so both are typed into 104.
  Retype(&dialog, 1031, QStringLiteral("10.0.0.5"));
  Retype(&dialog, 1052, QStringLiteral("1918"));
  // This time 132 is accepted, so 104 closes as well and the settings hold both connections.
  qgui_testing::ExpectModalOfType<CAgentConfigDlg>([&](CAgentConfigDlg* secondary) {
    Retype(secondary, 1058, QStringLiteral("hostb"));
    Click(FindControl(secondary, 1));
  });
  Click(FindControl(&dialog, 1));
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  svcagents::CAgentObject agent((dir / "abcrzd.ini").string());
  ASSERT_TRUE(agent.ConfigureFiles(dir.string(), "temp.ini", settings)) << files_.LogText();
  // TYPE stays and two lines are added. The numeric address gets a "#" in front. The secondary's
  // IP.SPIPE still reads "use:n", so this line speaks for the primary alone.
  EXPECT_EQ(files_.FileText(dir / "qvr.ini"),
            "[InstallInfo]\nTYPE=AGENT\nHOSTNAME=#10.0.0.5\n"
            "Protocol=IP.PIPE PORT:1918 IP use:n SNA use:n IP.SPIPE use:n\n");
  // The override section is gone and its entries end up in a second [Local Settings] at the end. B
  // was 2 and then 3, and only the later value is written. KEEP retains its blanks while X loses
  // them, and the old QTR_WAPPC32 line stays in the first section beside the new one in the
  // second.
  EXPECT_EQ(files_.FileText(dir / "temp.ini"),
            "[Identity]\nZelProd=abc\nZelTask=Primary\nZelVers=Ver630\n[Local Settings]\n"
            "QRP_FAMILIES=@Protocol@\n  KEEP = 1  \nQTR_WAPPC32=old.dll\n"
            "QRP_GLBSITES=glb_abc.txt\n[Other]\nX=1\n[Local Settings]\n"
            "JQ_MALVOLIST=IP.PIPE:#10.0.0.5;IP.SPIPE:hostb\nA=1\nB=3\nQTR_WAPPC32=dummy.dll\n");
  // The file name comes from QRP_GLBSITES. It has the two entries of JQ_MALVOLIST, one to a line,
  // while glb_site.txt has the primary alone.
  EXPECT_EQ(files_.FileText(dir / "glb_abc.txt"), "IP.PIPE:#10.0.0.5\nIP.SPIPE:hostb\n");
  EXPECT_EQ(files_.FileText(dir / "glb_site.txt"), "IP.PIPE:#10.0.0.5\n");
}

}  // namespace
