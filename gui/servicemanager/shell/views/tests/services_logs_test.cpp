// View Trace Log offscreen: dialog 178 over an agent's rolling logs (the inventory's order,
// a deleted log without its date, the item data behind the text, OK without a selection,
// Cancel, a long path widening the list), the single log of the ENV file in the viewer
// double beside the program (never one found along the search path), the upper row's log
// only, the messages of missing logs, and the message editor tool's log in the editor.
#include <QFontMetrics>
#include <QLabel>
#include <QScrollBar>

#include "editing_fixture.h"
#include "qtest/zombie_children.h"
#include "svcshellview/select_log_file_dialog.h"
#include "svcviews/extent_list_box.h"

namespace {

using namespace svcshellview;
using svcshellview_testing::EditingCase;
using svcshellview_testing::ShownBox;
namespace fs = std::filesystem;

class ServicesLogsTest : public EditingCase {
 protected:
  // An agent of the common directory, which writes rolling logs listed in the inventory.
  void RollingAgent(const std::string& code, const std::string& description,
                    const std::vector<std::string>& inventory) {
    const std::string common = Directory(&svcbase::InstallDirectories::commonBin, "COMMON");
    Descriptor(common, code + "rzd.ini",
               svcshellview_testing::Identity(code, "Primary", description, "V630"));
    const std::string list = (root_ / "logs" / (code + ".inv")).string();
    Descriptor(common, code + "ENV",
               "QFN_RAS1=ERROR\nQFN_RAS1_LOG=" + (root_ / "logs").string() + "/" + code +
                   "_$(sysutcstart)-.log INVENTORY=" + list + " COUNT=3\n");
    std::string lines;
    for (const std::string& log : inventory) lines += log + "\n";
    if (!inventory.empty()) Write(fs::relative(list, root_).string(), lines);
  }
  std::string Log(const std::string& relative) {
    return Write(fs::relative(root_ / "logs" / relative, root_).string(), "trace\n");
  }
};

TEST_F(ServicesLogsTest, RollingLogsAreChosenInDialog178AndShownInTheViewer) {
  const std::string first = Log("ROL_1.log");
  const std::string gone = Log("ROL_2.log");
  const std::string deep = Log(std::string(40, 'd') + "/" + std::string(60, 'e') + "/" +
                               std::string(60, 'f') + "/" + std::string(60, 'g') + "/ROL_3.log");
  RollingAgent("ROL", "Rolling Agent", {first, gone, deep});
  fs::remove(gone);
  CRZDView& view = CommandsView();
  SelectOnly(view, {"Rolling Agent"});

  // Cancel starts nothing.
  Answer<CSelectLogFile>("", [](CSelectLogFile* dialog) { dialog->reject(); });
  view.OnViewTraceLog();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Read(root_ / "viewed"), "");

  std::vector<QString> texts, paths;
  int extent = 0, widest = 0, scrollRange = 0;
  ShownBox noSelection;
  bool stayedOpen = false;
  Answer<CSelectLogFile>("select_log_file", [&](CSelectLogFile* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Select Log File");
    EXPECT_EQ(qgui_testing::FindControlAs<QLabel>(dialog, kLogFilePrompt)->text(),
              "Select the trace log file below that you wish to view.");
    svcviews::CExtentListBox* list = dialog->List();
    for (int row = 0; row < list->count(); ++row) {
      texts.push_back(list->item(row)->text());
      paths.push_back(list->item(row)->data(Qt::UserRole).toString());
      widest = std::max(widest, QFontMetrics(list->font()).horizontalAdvance(texts.back()));
    }
    extent = list->HorizontalExtent();
    scrollRange = list->horizontalScrollBar()->maximum();
    AnswerBox(QMessageBox::Ok, &noSelection);
    qgui_testing::Click(qgui_testing::FindControl(dialog, 1));
    stayedOpen = dialog->isVisible();
    list->setCurrentRow(0);
    qgui_testing::Click(qgui_testing::FindControl(dialog, 1));
  });
  view.OnViewTraceLog();
  ASSERT_EQ(paths,
            (std::vector<QString>{QString::fromStdString(first), QString::fromStdString(gone),
                                  QString::fromStdString(deep)}));
  // The deleted log shows its path alone; the others their creation time before it.
  EXPECT_EQ(texts[1], QString::fromStdString(gone));
  for (int row : {0, 2}) {
    EXPECT_TRUE(texts[row].endsWith(" " + paths[row])) << texts[row].toStdString();
    EXPECT_GT(texts[row].size(), paths[row].size() + 8) << texts[row].toStdString();
  }
  EXPECT_GE(extent, widest);
  EXPECT_GT(scrollRange, 0) << "the long path can be scrolled into view";
  EXPECT_EQ(noSelection.text, "Please select a log file or click Cancel.");
  EXPECT_EQ(noSelection.icon, QMessageBox::Warning);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(Viewed(), "1|" + first + "|");
  const std::string log = LogText();
  EXPECT_NE(log.find("CSelectLogFile::OnOK - Setting selected log file to " + first + ".\n"),
            std::string::npos);
  EXPECT_NE(log.find("CRZDView::OnViewTraceLog - Launching into qvrlogs with command: " +
                     (program_ / "qvrlogs").string() + " " + first + "\n"),
            std::string::npos);
}

TEST_F(ServicesLogsTest, TheUpperRowsSingleLogInTheViewerBesideTheProgramOnly) {
  // A viewer of the same name along the search path is never the one started.
  const std::string decoys = (root_ / "decoys").string();
  Script("decoys/qvrlogs", "echo decoy >> '" + (root_ / "viewed").string() + "'\n");
  const std::string path = std::getenv("PATH");
  setenv("PATH", (decoys + ":" + path).c_str(), 1);
  const std::string xyzLog = (root_ / "logs" / "xyz.log").string();
  Agent("abcrzd.ini", "ABC", "Agent ABC");
  Agent("xyzrzd.ini", "XYZ", "Agent XYZ");
  EnvFile("ABC", "QFN_RAS1=ERROR ^> " + Log("abc.log") + "\n");
  EnvFile("XYZ", "QFN_RAS1=ERROR ^> " + xyzLog + "\n");
  CRZDView& view = CommandsView();
  SelectOnly(view, {"Agent ABC", "Agent XYZ"});
  ASSERT_LT(RowOf(view, "Agent XYZ"), RowOf(view, "Agent ABC"));

  // Missing: QMXCF8043E with its path, and no viewer.
  ShownBox missing;
  AnswerBox(QMessageBox::Ok, &missing, "log_not_found");
  view.OnViewTraceLog();
  EXPECT_EQ(missing.text,
            QString::fromStdString("QMXCF8043E Trace Log File: " + xyzLog + " not found."));
  EXPECT_EQ(missing.caption, "Agent XYZ");
  EXPECT_EQ(missing.icon, QMessageBox::Information);
  EXPECT_FALSE(missing.owned);

  Log("xyz.log");
  view.OnViewTraceLog();
  EXPECT_EQ(Viewed(), "1|" + xyzLog + "|");
  setenv("PATH", path.c_str(), 1);
  // The viewer runs on its own; when it ends it is reaped, never left a zombie.
  ASSERT_GT(ViewerPid(), 0);
  EXPECT_TRUE(qtest::GoneWithin({ViewerPid()}, std::chrono::seconds(10)))
      << "the ended viewer is a zombie of the service manager";
}

TEST_F(ServicesLogsTest, MissingLogsAndTheMessageEditorsLog) {
  RollingAgent("NOI", "Agent Without Inventory", {});
  Agent("qnbrzd.ini", "QNB", "Message Editor");
  EnvFile("QNB", "N=1\n");
  std::vector<std::string> warnings;
  ServicesViewSetup setup;
  setup.showWarning = [&](const QString& text) { warnings.push_back(text.toStdString()); };
  CRZDView& view = CommandsView(setup);

  SelectOnly(view, {"Agent Without Inventory"});
  ShownBox none;
  AnswerBox(QMessageBox::Ok, &none);
  view.OnViewTraceLog();
  EXPECT_EQ(none.text, "QMXCF8044E Unable to locate trace logs.");
  EXPECT_EQ(none.caption, "Agent Without Inventory");
  EXPECT_EQ(none.icon, QMessageBox::Information);

  // The message editor tool's log beside its ENV file, in the text editor.
  SelectOnly(view, {"Message Editor"});
  const std::string log = (fs::path(rzd_) / "qnbmsged.log").string();
  view.OnViewTraceLog();
  EXPECT_EQ(warnings, std::vector<std::string>{"The file, " + log + ",\n does not exist."});
  Descriptor(rzd_, "qnbmsged.log", "log\n");
  view.OnViewTraceLog();
  EXPECT_EQ(Edited(), std::vector<std::string>{log});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Read(root_ / "viewed"), "") << "no viewer for these";
}

}  // namespace
