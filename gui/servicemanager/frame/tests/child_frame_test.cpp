// The views' child frame in the main window offscreen: made through the template's frame
// entry, without a caption bar of its own, maximised when opened over another view and
// again at the next activation after the window menu's cascade or a restore.
#include "svcframe/child_frame.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMdiArea>
#include <QTest>

#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "svcframe/main_frame.h"

namespace {

class ChildFrameTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
    frame_.AddTemplate({"services", [] { return new QLabel("Hub Server   Started"); },
                        svcframe::CChildFrame::Create});
    frame_.AddTemplate(
        {"remote", [] { return new QLabel("Remote services"); }, svcframe::CChildFrame::Create});
    frame_.setWindowTitle(QStringLiteral("Manage Services"));
    frame_.resize(640, 420);
    frame_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame_));
  }

  static void ExpectFillsTheArea(QMdiSubWindow* child, const char* when) {
    QCoreApplication::processEvents();
    EXPECT_TRUE(child->isMaximized()) << when;
    EXPECT_EQ(child->geometry(), child->mdiArea()->viewport()->rect()) << when;
    EXPECT_EQ(child->widget()->geometry().top(), 0) << when << ": a caption bar above the view";
  }

  svcframe::CMainFrame frame_{[] { return false; }};
};

TEST_F(ChildFrameTest, SecondViewComesUpMaximisedWithoutACaptionBarOfItsOwn) {
  QMdiSubWindow* first = frame_.OpenDocument("services", "Local Computer");
  ASSERT_NE(dynamic_cast<svcframe::CChildFrame*>(first), nullptr);
  ExpectFillsTheArea(first, "first");
  QMdiSubWindow* second = frame_.OpenDocument("remote", "Remote: srv2");
  ASSERT_NE(dynamic_cast<svcframe::CChildFrame*>(second), nullptr);
  EXPECT_EQ(frame_.mdiArea()->activeSubWindow(), second);
  ExpectFillsTheArea(second, "second");
  EXPECT_TRUE(second->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(frame_.mdiArea()->subWindowList().size(), 2);
  EXPECT_EQ(frame_.windowTitle(), QStringLiteral("Manage Services - Remote: srv2"));
  frame_.mdiArea()->setActiveSubWindow(first);
  EXPECT_EQ(frame_.windowTitle(), QStringLiteral("Manage Services - Local Computer"));
  frame_.mdiArea()->setActiveSubWindow(second);
  EXPECT_FALSE(qgui_testing::Screenshot(&frame_, "two_children").empty());
}

TEST_F(ChildFrameTest, NextActivationMaximisesAfterCascadeOrRestore) {
  QMdiSubWindow* first = frame_.OpenDocument("services", "Local Computer");
  QMdiSubWindow* second = frame_.OpenDocument("remote", "Remote: srv2");
  frame_.mdiArea()->cascadeSubWindows();
  QCoreApplication::processEvents();
  EXPECT_NE(first->geometry(), frame_.mdiArea()->viewport()->rect()) << "no cascade to undo";
  frame_.mdiArea()->setActiveSubWindow(first);
  ExpectFillsTheArea(first, "after the cascade");
  second->showNormal();
  frame_.mdiArea()->setActiveSubWindow(second);
  ExpectFillsTheArea(second, "after a restore");
  frame_.mdiArea()->activateNextSubWindow();
  EXPECT_EQ(frame_.mdiArea()->activeSubWindow(), first);
  ExpectFillsTheArea(first, "the next window");
}

// A closed document's title leaves the caption: the next active document's shows, or,
// after the last one, the main window's own.
TEST_F(ChildFrameTest, AClosedDocumentsTitleLeavesTheCaption) {
  QMdiSubWindow* first = frame_.OpenDocument("services", "Local Computer");
  QMdiSubWindow* second = frame_.OpenDocument("remote", "Remote Computer: farhost");
  EXPECT_EQ(frame_.windowTitle(), QStringLiteral("Manage Services - Remote Computer: farhost"));
  second->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(frame_.windowTitle(), QStringLiteral("Manage Services - Local Computer"));
  first->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(frame_.windowTitle(), QStringLiteral("Manage Services"));
  // A title the main window was given meanwhile is its own and stays.
  QMdiSubWindow* third = frame_.OpenDocument("remote", "Remote Computer: farhost");
  frame_.setWindowTitle(QStringLiteral("Manage Services - HALVEX Mode"));
  third->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(frame_.windowTitle(), QStringLiteral("Manage Services - HALVEX Mode"));
}

TEST_F(ChildFrameTest, ShownMaximisedWhateverStateWasAsked) {
  QMdiSubWindow* child = frame_.OpenDocument("services", "Local Computer");
  child->showNormal();
  child->hide();
  child->showMinimized();
  ExpectFillsTheArea(child, "shown minimised");
}

}  // namespace
