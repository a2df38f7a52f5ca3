#include "svcframe/main_frame.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <cstdlib>
#include <filesystem>

#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"

namespace {

class MainFrameTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
  }

  // A frame with the services template and two children open.
  std::unique_ptr<svcframe::CMainFrame> MakeFrame(bool notStandalone) {
    auto frame = std::make_unique<svcframe::CMainFrame>([notStandalone] { return notStandalone; });
    frame->AddTemplate({"services", [] { return new QLabel("Hub Server   Started"); }});
    frame->OpenDocument("services", "Local Computer");
    frame->OpenDocument("services", "Remote: srv2");
    frame->resize(640, 420);
    frame->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    return frame;
  }
};

TEST_F(MainFrameTest, BusyFillsItsPaneAndTheClientAreaCursorUntilCleared) {
  auto frame = MakeFrame(false);
  QLabel* busyPane = frame->pane(svcframe::kBusyPane);
  ASSERT_NE(busyPane, nullptr);
  ASSERT_NE(frame->pane(svcframe::kCapsLockPane), nullptr);
  frame->SetStatusText("Refreshing the services list");
  EXPECT_EQ(frame->statusBar()->currentMessage(), "Refreshing the services list");

  frame->SetBusy(true, "Starting Hub Server");
  EXPECT_TRUE(frame->IsBusy());
  QCoreApplication::processEvents();  // the idle update
  EXPECT_EQ(busyPane->text(), "Starting Hub Server");
  EXPECT_EQ(frame->mdiArea()->cursor().shape(), Qt::BusyCursor);
  EXPECT_NE(frame->toolBar()->cursor().shape(), Qt::BusyCursor);
  EXPECT_NE(frame->statusBar()->cursor().shape(), Qt::BusyCursor);
  std::string shot = qgui_testing::Screenshot(frame.get(), "busy");
  EXPECT_FALSE(shot.empty());

  frame->SetBusy(false, "Starting Hub Server");
  EXPECT_FALSE(frame->IsBusy());
  QCoreApplication::processEvents();
  EXPECT_EQ(busyPane->text(), "");
  EXPECT_NE(frame->mdiArea()->cursor().shape(), Qt::BusyCursor);
}

TEST_F(MainFrameTest, AResizeInHalvexModeResetsTheTitle) {
  struct Case {
    bool notStandalone;
    const char* title;
  } cases[] = {
      {true, "Manage Sarvik Enterprise Monitoring Services - HALVEX Mode"},
      {false, "Changed by a view"},
  };
  for (const Case& c : cases) {
    auto frame = MakeFrame(c.notStandalone);
    frame->setWindowTitle("Changed by a view");
    frame->resize(700, 480);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->windowTitle(), c.title) << c.notStandalone;
  }
}

TEST_F(MainFrameTest, CtrlNActivatesTheNextChild) {
  auto frame = MakeFrame(true);
  QList<QMdiSubWindow*> children = frame->mdiArea()->subWindowList();
  ASSERT_EQ(children.size(), 2);
  frame->mdiArea()->setActiveSubWindow(children[0]);
  QTest::keyClick(frame.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(frame->mdiArea()->activeSubWindow(), children[1]);
  QTest::keyClick(frame.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(frame->mdiArea()->activeSubWindow(), children[0]);
  EXPECT_EQ(frame->toolBar()->objectName(), "bar59392");
  EXPECT_EQ(frame->statusBar()->objectName(), "bar59393");
  QAction* next = frame->commands().Action(svcframe::kNextViewCommand);
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->icon().isNull());  // the tool bar's own image
  EXPECT_EQ(next->statusTip(), "Activate the next window");
  EXPECT_EQ(next->toolTip(), "Next Window");
  EXPECT_TRUE(frame->toolBar()->actions().contains(next));
}

TEST_F(MainFrameTest, ScreenshotWithTwoChildren) {
  auto frame = MakeFrame(true);
  frame->mdiArea()->tileSubWindows();
  frame->SetStatusText("Ready");
  QCoreApplication::processEvents();
  std::string path = qgui_testing::Screenshot(frame.get(), "two_children");
  ASSERT_FALSE(path.empty());
  if (std::getenv("QUENDAL_SCREENSHOTS") != nullptr) {
    EXPECT_GT(std::filesystem::file_size(path), 0u);
  }
}

}  // namespace
