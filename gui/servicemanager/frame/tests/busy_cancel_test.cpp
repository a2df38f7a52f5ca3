// Ctrl+C through the application's keyboard filter: the main frame's busy state cleared
// (an empty one stays empty), the key still delivered, other keys and other main windows
// left alone.
#include "svcframe/busy_cancel.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <memory>

#include "qgui_testing/offscreen.h"
#include "svcframe/main_frame.h"

namespace {

// A view that counts the key presses it gets.
class KeyCounter : public QLabel {
 public:
  int presses = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    ++presses;
    QLabel::keyPressEvent(event);
  }
};

class BusyCancelTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    filter_ = std::make_unique<svcframe::BusyCancelFilter>();
    qApp->installEventFilter(filter_.get());
  }
  void TearDown() override { qApp->removeEventFilter(filter_.get()); }

  std::unique_ptr<svcframe::BusyCancelFilter> filter_;
};

TEST_F(BusyCancelTest, CtrlCClearsTheFramesBusyStateAndTheKeyGoesOn) {
  svcframe::CMainFrame frame([] { return false; });
  auto* view = new KeyCounter;
  frame.setCentralWidget(view);
  frame.show();
  EXPECT_EQ(svcframe::GetMainFrame(), &frame);

  struct Case {
    const char* name;
    bool busyBefore;
    Qt::KeyboardModifiers modifiers;
    bool busyAfter;
  };
  const Case cases[] = {
      {"Ctrl+C while busy", true, Qt::ControlModifier, false},
      {"Ctrl+C with nothing running", false, Qt::ControlModifier, false},
      {"a plain C", true, Qt::NoModifier, true},
      {"Ctrl+Shift+C", true, Qt::ControlModifier | Qt::ShiftModifier, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame.SetBusy(c.busyBefore, c.busyBefore ? "Starting Service..." : "");
    const int before = view->presses;
    QTest::keyClick(view, Qt::Key_C, c.modifiers);
    EXPECT_EQ(frame.IsBusy(), c.busyAfter);
    EXPECT_GT(view->presses, before) << "the key is not swallowed";
  }
}

TEST_F(BusyCancelTest, AnotherMainWindowNeverGetsTheCall) {
  QMainWindow other;
  auto* view = new KeyCounter;
  other.setCentralWidget(view);
  other.show();
  ASSERT_EQ(svcframe::GetMainFrame(), &other);
  svcframe::CMainFrame frame([] { return false; });
  frame.SetBusy(true, "Stopping service...");
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(frame.IsBusy()) << "only the main window's frame is cleared";
  EXPECT_GT(view->presses, 0);
}

}  // namespace
