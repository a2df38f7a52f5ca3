// Edit Trace Parms offscreen over agents with ENV files: the metafile agent's ENV file in
// the editor double, the ENV file choice of dialog 138 (skipped for the portal server,
// kept empty for an empty path, refused for a name out of the directory), dialogs 105 and
// 179, and the recycle question after OK through the worker.
#include <QComboBox>
#include <QListWidget>
#include <optional>

#include "editing_fixture.h"
#include "svccomponentsview/trace_dialogs.h"
#include "svcportalcfgview/small_dialogs.h"

namespace {

using namespace svcshellview;
using svcshellview_testing::DialogWatch;
using svcshellview_testing::EditingCase;
using svcshellview_testing::Identity;
using svcshellview_testing::PumpUntil;
using svcshellview_testing::ShownBox;
namespace fs = std::filesystem;

constexpr char kAlternatives[] =
    "[ENV_Files]\nALTENV | the agent's own\nsecond.env | the second\n../escape.env | outside\n";

class ServicesTraceTest : public EditingCase {};

TEST_F(ServicesTraceTest, TheMetafileAgentGetsItsEnvFileInTheEditorOnceTheCommandEnded) {
  Agent("qbhrzd.ini", "QBH", "Metafile Server");
  const std::string env = EnvFile("QBH", "QFN_RAS1=ERROR\n");
  CRZDView& view = CommandsView();
  SelectOnly(view, {"Metafile Server"});
  DialogWatch<QDialog> dialogs;
  view.OnActionsTraceParms();
  EXPECT_TRUE(Edited().empty()) << "Edit ENV File is posted, not run inside the command";
  ASSERT_TRUE(PumpUntil([&] { return !Edited().empty(); }));
  EXPECT_EQ(Edited(), std::vector<std::string>{env});
  EXPECT_EQ(dialogs.shown, 0);
  const std::string log = LogText();
  const size_t exit = log.find("CRZDView::OnActionsTraceParms-Exit (Edit env file)\n");
  ASSERT_NE(exit, std::string::npos) << log;
  EXPECT_LT(exit, log.find("RunProgram method entry")) << "the editor runs after the command";
}

TEST_F(ServicesTraceTest, TheEnvFileChoiceByComponentAndAnswer) {
  const std::string portal = Directory(&svcbase::InstallDirectories::cindrax, "CINDRAX");
  Descriptor(portal, "qpsrzd.ini",
             Identity("QPS", "Primary", "Portal Server", "V620") + kAlternatives);
  Descriptor(portal, "QPSENV", "QFN_RAS1=ERROR (UNIT:PORTAL ALL)\n");
  Agent("altrzd.ini", "ALT", "Agent Alt", kAlternatives);
  EnvFile("ALT", "QFN_RAS1=ERROR (UNIT:OWN ALL)\n");
  Descriptor(rzd_, "second.env", "QFN_RAS1=ERROR (UNIT:SECOND ALL)\n");
  Write("home/escape.env", "QFN_RAS1=ERROR (UNIT:ESCAPED ALL)\n");
  struct Case {
    const char* what;
    const char* row;
    bool emptyPath;
    int choice;  // the row chosen in 138; -1: Cancel; -2: 138 must not open
    int traceDialog;
    const char* filterShown;  // the trace dialog's filter, read from the ENV file
    const char* envFile;      // the component's afterwards, below the home
    const char* exitLine;
  } cases[] = {
      {"the portal server skips the choice", "Portal Server", false, -2, 179,
       "ERROR (UNIT:PORTAL ALL)", "CINDRAX/QPSENV", " (Trace parms dialog did not return OK)"},
      {"a name chosen", "Agent Alt", false, 1, 105, "ERROR (UNIT:SECOND ALL)", "RZD/second.env",
       " (Trace parms dialog did not return OK)"},
      {"a name out of the directory is refused", "Agent Alt", false, 2, 105, "ERROR (UNIT:OWN ALL)",
       "RZD/ALTENV", " (Trace parms dialog did not return OK)"},
      {"an empty path stays empty", "Agent Alt", true, 1, 0, "", "",
       " (Trace parms dialog unable to initialize)"},
      {"Cancel ends the command", "Agent Alt", false, -1, 0, "", "RZD/ALTENV",
       " (Select env file was cancelled)"},
  };
  CRZDView& view = CommandsView();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view.OnRefresh();
    SelectOnly(view, {c.row});
    CServiceConfigObject* component = view.RowComponent(RowOf(view, c.row));
    if (c.emptyPath) component->SetEnvFile("");
    // A dialog the case does not answer is counted if it opens.
    std::optional<DialogWatch<svcportalcfgview::CSelectEnvFileDlg>> noChoice;
    std::optional<DialogWatch<svccomponentsview::CLogTraceParmsDlg>> no105;
    std::optional<DialogWatch<svccomponentsview::CRollingTraceParmsDlg>> no179;
    if (c.choice == -2) {
      noChoice.emplace();
    } else {
      Answer<svcportalcfgview::CSelectEnvFileDlg>(
          c.choice == 1 ? "select_env_file" : "", [c](svcportalcfgview::CSelectEnvFileDlg* dialog) {
            if (c.choice < 0) {
              dialog->reject();
              return;
            }
            qgui_testing::FindControlAs<QListWidget>(dialog, svcportalcfgview::kEnvFileList)
                ->setCurrentRow(c.choice);
            dialog->accept();
          });
    }
    std::string filter;
    auto read = [&filter](QDialog* dialog) {
      filter = qgui_testing::FindControlAs<QComboBox>(dialog, 1024)->currentText().toStdString();
      dialog->reject();
    };
    if (c.traceDialog == 105)
      Answer<svccomponentsview::CLogTraceParmsDlg>("trace_105", read);
    else
      no105.emplace();
    if (c.traceDialog == 179)
      Answer<svccomponentsview::CRollingTraceParmsDlg>("trace_179", read);
    else
      no179.emplace();
    const size_t logged = LogText().size();
    view.OnActionsTraceParms();
    // The dialogs the case does not answer did not open.
    EXPECT_EQ(noChoice ? noChoice->shown : 0, 0);
    EXPECT_EQ(no105 ? no105->shown : 0, 0);
    EXPECT_EQ(no179 ? no179->shown : 0, 0);
    EXPECT_EQ(filter, c.filterShown);
    EXPECT_EQ(component->GetEnvFile(), *c.envFile ? (home_ / c.envFile).string() : "");
    // One exit line, naming the way out.
    const std::string added = LogText().substr(logged);
    const std::string exit = "CRZDView::OnActionsTraceParms-Exit";
    const size_t at = added.find(exit);
    ASSERT_NE(at, std::string::npos) << added;
    EXPECT_EQ(added.substr(at, added.find('\n', at) - at), exit + c.exitLine);
    EXPECT_EQ(added.find(exit, at + 1), std::string::npos) << added;
  }
}

TEST_F(ServicesTraceTest, OkAsksToRecycleARunningServiceOnlyAndYesRecyclesItThroughTheWorker) {
  Agent("abcrzd.ini", "ABC", "Agent ABC", "", "qa_abc");
  const std::string env =
      EnvFile("ABC", "QFN_RAS1=ERROR ^> " + (root_ / "abc.log").string() + "\n");
  svcshellview_testing::StartReporter reporter({"qa_abc"});
  CRZDView& view = CommandsView();
  SelectOnly(view, {"Agent ABC"});
  auto ok = [](svccomponentsview::CLogTraceParmsDlg* dialog) {
    qgui_testing::FindControlAs<QComboBox>(dialog, 1024)
        ->setEditText(QStringLiteral("ERROR (UNIT:NEW ALL)"));
    dialog->accept();
  };

  // Stopped: no question.
  {
    DialogWatch<QMessageBox> boxes;
    Answer<svccomponentsview::CLogTraceParmsDlg>("", ok);
    view.OnActionsTraceParms();
    EXPECT_EQ(boxes.shown, 0);
  }
  EXPECT_NE(Read(env).find("QFN_RAS1=ERROR (UNIT:NEW ALL)"), std::string::npos) << Read(env);
  EXPECT_FALSE(view.Busy().load());

  // Running: the question, and Yes recycles the service through the worker.
  StartHere(view, "ABC");
  ShownBox box;
  Answer<svccomponentsview::CLogTraceParmsDlg>("", ok);
  AnswerBox(QMessageBox::Yes, &box, "recycle_question");
  view.OnActionsTraceParms();
  EXPECT_EQ(box.caption, "Agent ABC");
  EXPECT_EQ(
      box.text,
      "To implement any changes,\nthe service must be recycled.\nWould you like to do that now?");
  EXPECT_EQ(box.icon, QMessageBox::Question);
  EXPECT_FALSE(box.owned);
  ASSERT_TRUE(PumpUntil([&] { return !view.Busy().load(); })) << LogText();
  EXPECT_TRUE(Running("qa_abc"));
  const std::string log = LogText();
  EXPECT_NE(log.find("CServiceThread::Run request 1028"), std::string::npos) << log;
  EXPECT_NE(log.rfind("CRZDView::OnActionsTraceParms-Exit\n"), std::string::npos);
}

}  // namespace
