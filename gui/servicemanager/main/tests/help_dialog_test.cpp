// Offscreen, in the program's own start-up: "-?" opens dialog 182 through the launchers
// while the command line is parsed, the case answers it, and the batch loop then has the
// help option to skip.
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"
#include "svcframe/cmd_line_help_dialog.h"
#include "svcshell/start_up.h"

namespace {

// Calls InitInstance in the test's own process while a handler waits to click control 1 of the
// modal dialog. The outcome is then checked in three places: the title the handler saved, the
// start-up result returned, and the log named by -L.
class HelpDialogTest : public qgui_testing::OffscreenTest {};

TEST_F(HelpDialogTest, TheHelpOptionOpensDialog182AndTheRunGoesOn) {
  ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
  const std::filesystem::path root = qtest::TestCaseRoot();
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("QUENDAL_REGISTRY_DB", (root / "registry.db").c_str(), 1);
  svcbase::CQvrConfigApp app;
  svcframe::SetCmdLineHelpLauncher(app.dialogs);
  QString title;
  // Set up before InitInstance, since a modal dialog holds that call until it is answered. The
  // title stays empty if no dialog opens, so the title check below fails.
  qgui_testing::AnswerModalLater([&](QWidget* modal) {
    title = modal->windowTitle();
    EXPECT_FALSE(qgui_testing::Screenshot(modal, "help_option").empty());
    qgui_testing::Click(qgui_testing::FindControl(modal, 1));
  });
  const std::string log = (root / "svcpanel.log").string();
  std::vector<std::string> words = {"svcpanel", "-?", "-L" + log};
  std::vector<char*> argv;
  // These pointers lead into the strings' own buffers, so words must be complete before this loop
  // and unchanged until InitInstance returns.
  for (std::string& word : words) argv.push_back(word.data());
  svcshell::StartUp next = svcshell::InitInstance(app, static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(title, QStringLiteral("Command Line Help Information Dialog"));
  EXPECT_EQ(next.exitCode, 0);
  EXPECT_EQ(next.next, svcshell::StartUp::Next::kExit);
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Processing option 0 34\n"), std::string::npos) << text;
  // The batch mode is not held in app and would outlive this case.
  svcbase::SetBatchMode(false);
}

}  // namespace
