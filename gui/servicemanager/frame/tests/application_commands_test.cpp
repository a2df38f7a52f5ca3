// The application object's commands reached through the frame's menus: About shows dialog
// 101 modally, New opens the local computer on an install tree and shows QMXCF7054E
// without an install home.
#include "svcframe/application_commands.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <filesystem>
#include <vector>

#include "qgui/dialog.h"
#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"
#include "svcframe/about_dialog.h"

namespace {

namespace fs = std::filesystem;

class ApplicationCommandsTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
    root_ = qtest::TestCaseRoot();
    fs::remove_all(root_);
    frame_.AddTemplate({"local", [] { return new QLabel("services"); }});
    frame_.resize(480, 320);
    frame_.show();
  }

  void Install(const std::string& programPath) {
    svcframe::AddApplicationCommands(
        &frame_, {"local", programPath, [this](std::unique_ptr<svcbase::CQvrConfigDoc> document) {
                    opened_.push_back(std::move(document));
                  }});
  }

  // The menu-bar action of a command, as the user picks it.
  QAction* MenuCommand(const QString& menuText, int number) {
    for (QAction* menuAction : frame_.menuBar()->actions()) {
      if (menuAction->text() != menuText || menuAction->menu() == nullptr) continue;
      for (QAction* action : menuAction->menu()->actions())
        if (action->data().toInt() == number) return action;
    }
    return nullptr;
  }

  fs::path root_;
  svcframe::CMainFrame frame_{[] { return false; }};
  std::vector<std::unique_ptr<svcbase::CQvrConfigDoc>> opened_;
};

TEST_F(ApplicationCommandsTest, AboutShowsDialog101Modally) {
  Install("/svcpanel");
  QAction* about = MenuCommand(QStringLiteral("&Help"), svcframe::kAppAboutCommand);
  ASSERT_NE(about, nullptr);
  bool seen = false;
  qgui_testing::AnswerModalLater([&seen](QWidget* modal) {
    seen = modal->objectName() == qgui::ControlName(svcframe::kAboutDialog);
    static_cast<QDialog*>(modal)->accept();
  });
  about->trigger();
  EXPECT_TRUE(seen);
  // The frame's own commands stay on the menu bar once, beside the new ones.
  int windowMenus = 0;
  for (QAction* menuAction : frame_.menuBar()->actions())
    if (menuAction->text() == QStringLiteral("&Window")) ++windowMenus;
  EXPECT_EQ(windowMenus, 1);
  EXPECT_NE(MenuCommand(QStringLiteral("&Window"), svcframe::kNextViewCommand), nullptr);
}

TEST_F(ApplicationCommandsTest, NewOpensTheLocalComputerOnAnInstallTree) {
  fs::create_directories(root_ / "home/bin");
  fs::create_directories(root_ / "home/MALVO");
  Install((root_ / "home/bin/svcpanel").string());
  QAction* fileNew = MenuCommand(QStringLiteral("&File"), svcframe::kFileNewCommand);
  ASSERT_NE(fileNew, nullptr);
  fileNew->trigger();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0]->directories.malvo, (root_ / "home/MALVO").string());
  ASSERT_EQ(frame_.mdiArea()->subWindowList().size(), 1);
  EXPECT_EQ(frame_.mdiArea()->subWindowList()[0]->windowTitle(), QStringLiteral("Local Computer"));
}

TEST_F(ApplicationCommandsTest, NewWithoutAnInstallHomeShowsWhyAndOpensNothing) {
  Install("/svcpanel");
  QAction* fileNew = MenuCommand(QStringLiteral("&File"), svcframe::kFileNewCommand);
  ASSERT_NE(fileNew, nullptr);
  QString text;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
  fileNew->trigger();
  EXPECT_TRUE(text.startsWith(QStringLiteral("QMXCF7054E"))) << text.toStdString();
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(frame_.mdiArea()->subWindowList().isEmpty());
}

}  // namespace
