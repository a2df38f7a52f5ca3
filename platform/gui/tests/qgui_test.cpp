/*
 * Drives the GUI layer as a user would, on the offscreen platform, and checks both what the
 * widgets report and that they draw. A modal call blocks its test, so the answer is armed first
 * and runs from a timer inside the modal event loop, leaving its findings in captured locals that
 * are checked once the call returns. Tests with threads keep the GUI thread's events running while
 * they wait, since the other thread may be blocked on it.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "qgui/command_table.h"
#include "qgui/dialog.h"
#include "qgui/message_box.h"
#include "qgui/report_list.h"
#include "qgui/strings.h"
#include "qgui/timers.h"
#include "qgui/worker.h"
#include "qgui_testing/offscreen.h"
#include "qguicore/message_box.h"
#include "qguicore/wait_cursor.h"

namespace {

using qgui_testing::OffscreenTest;

// The fatal assertion leaves only this helper, and the calling test goes on.
void ExpectScreenshot(QWidget* widget, const std::string& name) {
  std::string path = qgui_testing::Screenshot(widget, name);
  ASSERT_FALSE(path.empty()) << "screenshot " << name << " not taken";
  // Only with the variable set is the result a path; otherwise it is the bare name and there is no
  // file to measure.
  if (std::getenv("QUENDAL_SCREENSHOTS") != nullptr) {
    EXPECT_GT(std::filesystem::file_size(path), 0u);
  }
}

// The grab decides: a widget of no size fails, a drawn one passes; its PNG is written
// only under QUENDAL_SCREENSHOTS, so that the test programs pass when run by hand.
TEST_F(OffscreenTest, AScreenshotChecksTheGrabAndWritesItsPngOnlyWhenAsked) {
  const char* given = std::getenv("QUENDAL_SCREENSHOTS");
  // Copied, since setenv and unsetenv below may invalidate the pointer; afterwards given serves
  // only to tell set from unset.
  const std::string kept = given != nullptr ? given : "";
  // The process number keeps test programs running at the same time out of each other's directory.
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("qgui_shots_" + std::to_string(getpid()));
  QLabel drawn(QStringLiteral("drawn"));
  drawn.resize(80, 20);
  QWidget nothing;
  nothing.resize(0, 0);
  const struct Case {
    const char* what;
    QWidget* widget;
    const char* directory;  // QUENDAL_SCREENSHOTS, null: unset
    bool taken;
    bool written;
  } cases[] = {
      {"drawn, by hand", &drawn, nullptr, true, false},
      {"drawn, asked for", &drawn, scratch.c_str(), true, true},
      {"no size, by hand", &nothing, nullptr, false, false},
      {"no size, asked for", &nothing, scratch.c_str(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the directory, so its existence afterwards tells about this case
    // alone. A widget of no size returns before the directory is made.
    std::filesystem::remove_all(scratch);
    if (c.directory != nullptr)
      setenv("QUENDAL_SCREENSHOTS", c.directory, 1);
    else
      unsetenv("QUENDAL_SCREENSHOTS");
    const std::string result = qgui_testing::Screenshot(c.widget, "shot");
    EXPECT_EQ(!result.empty(), c.taken) << result;
    EXPECT_EQ(std::filesystem::exists(scratch), c.written);
    if (c.written) {
      EXPECT_GT(std::filesystem::file_size(result), 0u);
    }
  }
  std::filesystem::remove_all(scratch);
  if (given != nullptr)
    setenv("QUENDAL_SCREENSHOTS", kept.c_str(), 1);
  else
    unsetenv("QUENDAL_SCREENSHOTS");
}

// Follows one command through menu, shortcut and toolbar while its enabler's answer changes from
// false to true.
TEST_F(OffscreenTest, AnEnablerThatTurnsACommandOffIsHonouredWhenTheMenuOpens) {
  QMainWindow window;
  qgui::CommandTable commands(&window);
  bool canStart = false;
  int started = 0;
  // The enabler reads canStart by reference, so the test can change the answer later without
  // adding the command again.
  commands.Add(
      {32800, "&Start", QKeySequence("Ctrl+T"), "Service", 0}, [&] { ++started; },
      [&] { return canStart; });
  commands.Add({32801, "S&top", {}, "Service", 1}, [] {});
  commands.FillMenuBar(window.menuBar());
  auto* bar = window.addToolBar("tools");
  commands.FillToolBar(bar);
  window.resize(400, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  QAction* start = commands.Action(32800);
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(start->isEnabled());  // nothing has asked the enabler yet
  QMenu* menu = window.menuBar()->actions().at(0)->menu();
  // popup returns at once, unlike exec, so the test can look at the menu while it is open.
  menu->popup(window.mapToGlobal(QPoint(10, 10)));
  EXPECT_FALSE(start->isEnabled());
  // A command added without an enabler stays on.
  EXPECT_TRUE(commands.Action(32801)->isEnabled());
  ExpectScreenshot(&window, "window");
  ExpectScreenshot(menu, "menu");
  menu->hide();

  start->trigger();
  EXPECT_EQ(started, 0);  // a disabled action does not run
  canStart = true;
  // The changed flag alone does nothing to the action: until the enablers are asked again it stays
  // off, and the shortcut below would not run it.
  commands.UpdateAll();  // as after a selection change
  EXPECT_TRUE(start->isEnabled());
  QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(bar->actions().size(), 2);
}

TEST_F(OffscreenTest, ReportListRowsInsertSortAndHitTest) {
  qgui::ReportList list;
  list.SetColumns({{"Service", 150, "The service's name"}, {"Key", 0, ""}, {"Status", 80, ""}});
  // 48 pixels make three row images and 32 make two state images, so number 1 exists in both
  // strips. Two plain colours let the pixels below tell which strip was drawn.
  QPixmap strip(48, 16);
  strip.fill(Qt::darkGreen);
  QPixmap states(32, 16);
  states.fill(Qt::red);
  list.SetImages(strip, states);
  // Before the rows, because InsertItem gives a new row its check box only when they are on.
  list.SetCheckBoxes(true);
  list.SetUserFont(QFont("DejaVu Sans", 9));
  EXPECT_TRUE(list.isColumnHidden(1));
  EXPECT_EQ(list.headerItem()->toolTip(0), "The service's name");

  const char* names[] = {"Warehouse Proxy", "Hub Server", "Script Agent"};
  for (int i = 0; i < 3; ++i) {
    // Each row goes in at the top, which reverses the order of names; the data is then set on row
    // 0, the row just inserted.
    EXPECT_EQ(list.InsertItem(0, {names[i], QString::number(i), "Stopped"}, 1), 0);
    list.SetItemData(0, QString(names[i]));
  }
  // 99 is beyond the three rows and is clamped to 3, the end.
  EXPECT_EQ(list.InsertItem(99, {"Portal", "3", "Started"}), 3);
  list.SetItemData(3, QString("Portal"));
  std::vector<QString> inserted;
  for (int row = 0; row < list.ItemCount(); ++row) inserted.push_back(list.ItemText(row, 0));
  EXPECT_EQ(inserted,
            (std::vector<QString>{"Script Agent", "Hub Server", "Warehouse Proxy", "Portal"}));

  list.SortItems([](const QVariant& a, const QVariant& b) { return a.toString() < b.toString(); });
  std::vector<QString> sorted;
  // Reading the data rather than the text shows that it moved with its row.
  for (int row = 0; row < list.ItemCount(); ++row) sorted.push_back(list.ItemData(row).toString());
  EXPECT_EQ(sorted,
            (std::vector<QString>{"Hub Server", "Portal", "Script Agent", "Warehouse Proxy"}));
  // Row numbers are those after the sort: 1 is now Portal and 0 is Hub Server.
  list.SetChecked(1, true);
  EXPECT_TRUE(list.IsChecked(1));
  EXPECT_FALSE(list.IsChecked(0));
  list.SetItemState(0, 1);
  EXPECT_EQ(list.ItemState(0), 1);
  EXPECT_EQ(list.ItemState(1), -1);
  // State and row image side by side.
  QImage shown = list.topLevelItem(0)->icon(0).pixmap(QSize(32, 16)).toImage();
  ASSERT_EQ(shown.size(), QSize(32, 16));
  // Column 4 lies in the left half, which holds the state; column 20 is 4 pixels into the right
  // half, which holds the row's image.
  EXPECT_EQ(QColor(shown.pixel(4, 8)), QColor(Qt::red));
  EXPECT_EQ(QColor(shown.pixel(20, 8)), QColor(Qt::darkGreen));

  list.resize(320, 240);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  QRect first = list.visualItemRect(list.topLevelItem(0));
  EXPECT_EQ(list.HitTest(first.center()), 0);
  QRect last = list.visualItemRect(list.topLevelItem(3));
  // 40 pixels below the last row is still inside the list's height of 240, so the miss comes from
  // empty space and not from a point outside.
  EXPECT_EQ(list.HitTest(QPoint(10, last.bottom() + 40)), -1);  // empty space under the rows
  EXPECT_EQ(qgui::SplitImageStrip(strip).size(), 3u);
  ExpectScreenshot(&list, "list");
}

// A small dialog with one control of each kind the tests need. Its members and controls are
// matched by number in DoDataExchange, which serves both directions: save false fills the
// controls, save true reads them back.
class HostDialog : public qgui::Dialog {
 public:
  HostDialog()
      : qgui::Dialog("Server",
                     {{1001, qgui::ControlKind::kEdit, "Host", 8},
                      {1002, qgui::ControlKind::kPassword, "Password", 0},
                      {1003, qgui::ControlKind::kCheckBox, "", 0, {"Secure"}},
                      {1004, qgui::ControlKind::kRadioGroup, "Protocol", 0, {"IP", "SNA"}},
                      {1005, qgui::ControlKind::kText, "Note"}}) {}
  QString host;
  bool secure = true;
  int protocol = 1;

 protected:
  void DoDataExchange(bool save) override {
    ExchangeText(save, 1001, host);
    ExchangeCheck(save, 1003, secure);
    ExchangeIndex(save, 1004, protocol);
  }
};

TEST_F(OffscreenTest, AnOkCheckKeepsTheDialogOpenAndASecondOkAccepts) {
  HostDialog dialog;
  // Puts the starting values into the controls, so that the save at OK reads back secure as true
  // and protocol as 1.
  dialog.UpdateData(false);
  std::vector<std::string> checks;
  QString boxText;
  dialog.AddOkCheck([&] {
    checks.push_back("host");
    // The host is read from the member, not the edit, so the controls must have been saved before
    // the checks run.
    if (!dialog.host.isEmpty()) return true;
    // A message box inside the modal dialog, answered from a timer.
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &boxText);
    qgui::ShowMessage(&dialog, "Server", "Enter the host name.", QMessageBox::Warning,
                      QMessageBox::Ok, QMessageBox::Ok);
    // A refusal ends the round: the second check is not asked, and the dialog stays open.
    return false;
  });
  dialog.AddOkCheck([&] {
    checks.push_back("second");
    return true;
  });
  bool stayedOpen = false;
  // Armed before exec, which does not return until the dialog closes; the whole conversation takes
  // place in this callback.
  qgui_testing::AnswerModalLater([&](QWidget* modal) {
    ASSERT_EQ(modal, &dialog);
    ExpectScreenshot(&dialog, "dialog");
    qgui_testing::Click(qgui_testing::FindControl(&dialog, 1));
    // The click returns only after the message box inside the check was answered, so this sees the
    // dialog as the refused OK left it.
    stayedOpen = dialog.isVisible() && dialog.result() == 0;
    qgui_testing::Type(qgui_testing::FindControl(&dialog, 1001), "hostname-too-long");
    qgui_testing::Click(qgui_testing::FindControl(&dialog, 1));
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(boxText, "Enter the host name.");
  // The first OK stops at "host"; the second passes "host" and reaches "second".
  EXPECT_EQ(checks, (std::vector<std::string>{"host", "host", "second"}));
  EXPECT_EQ(dialog.host, "hostname");  // cut at the edit's maximum length
  EXPECT_TRUE(dialog.secure);
  EXPECT_EQ(dialog.protocol, 1);
  EXPECT_EQ(dialog.ControlAs<QLineEdit>(1002)->echoMode(), QLineEdit::Password);
}

TEST_F(OffscreenTest, EnterInAFieldRunsTheChecksWithoutBeingAPressOfOk) {
  struct Case {
    bool checksOnly;
    std::vector<std::string> pressesAfterEnter;  // OkFromButton() seen by the check
    // With checksOnly, Enter reaches the check as "field" and the dialog stays; without it, Enter
    // counts as a press of OK and closes the dialog.
    bool closedByEnter;
  } cases[] = {{true, {"field"}, false}, {false, {"button"}, true}};
  for (const Case& c : cases) {
    HostDialog dialog;
    dialog.SetEnterRunsChecksOnly(c.checksOnly);
    std::vector<std::string> presses;
    dialog.AddOkCheck([&] {
      presses.push_back(dialog.OkFromButton() ? "button" : "field");
      // Accepts only a press of OK, so a check run from the field is refused here.
      return dialog.OkFromButton();
    });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* edit = dialog.ControlAs<QLineEdit>(1001);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(presses, c.pressesAfterEnter);
    EXPECT_EQ(!dialog.isVisible(), c.closedByEnter);
    // Only the first case gets here; a real click must still close the dialog that Enter left
    // open.
    if (dialog.isVisible()) {
      qgui_testing::Click(qgui_testing::FindControl(&dialog, 1));
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(presses.back(), "button");
    }
  }
}

// A test of the program that has ended, as the framework ends one.
class EndedTest : public OffscreenTest {
  // Never run: the class only needs a body to be constructed, and its destruction is what clears
  // the waiting answers.
  void TestBody() override {}
};

// A dialog that nothing answers, under a short deadline.
void RunADialogNothingAnswers() {
  // Declared before the dialog so that it lives through exec, whose event loop fires its timer;
  // the rejection is what lets exec return.
  qgui_testing::ModalDeadline deadline(std::chrono::milliseconds(200));
  QDialog dialog;
  dialog.exec();
}

// An answer still waiting when its test ends is not run in a later one (its captures are
// gone), and a dialog left unanswered is closed at the deadline, the test failing.
TEST_F(OffscreenTest, AnswersAndOpenDialogsEndWithTheirTest) {
  bool answered = false;
  {
    EndedTest earlier;
    // No events run before the block ends, so the poll is deleted before its first tick. Left
    // alive, it would match the dialog opened next and set answered.
    qgui_testing::AnswerModalLater([&answered](QWidget*) { answered = true; });
  }
  // Takes up the failure the deadline reports, so this test passes because of it, and would fail
  // if none came.
  EXPECT_NONFATAL_FAILURE(RunADialogNothingAnswers(), "a modal window was still open");
  EXPECT_FALSE(answered);
}

TEST_F(OffscreenTest, AMessageBoxIsAnsweredFromATimer) {
  QString text;
  qgui_testing::AnswerModalLater([&](QWidget* modal) {
    ExpectScreenshot(modal, "message");
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    text = box->text();
    box->button(QMessageBox::No)->click();
  });
  // The batch answer is Yes while the box is answered No, so a result of No can only come from the
  // box.
  EXPECT_EQ(qgui::ShowMessage(nullptr, "Stop", "Stop all services?", QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
            QMessageBox::No);
  EXPECT_EQ(text, "Stop all services?");
}

// The toolkit-free core's boxes show in the window, also when a worker thread asks for one
// (the box waits on the GUI thread, the worker until it is answered); its wait cursor is
// the application's override cursor on the GUI thread only.
TEST_F(OffscreenTest, TheCoresBoxesAndWaitCursorShowInTheWindow) {
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QThread* shownOn = nullptr;
  qgui_testing::AnswerModalLater([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    text = box->text();
    icon = box->icon();
    shownOn = QThread::currentThread();
    box->button(QMessageBox::Ok)->click();
  });
  // Written by the worker and read by the GUI thread, hence atomic.
  std::atomic<bool> done{false};
  std::thread worker([&done] {
    qguicore::ShowMessage("Worker", "shown from a worker thread", qguicore::MessageIcon::kError);
    done = true;
  });
  // Joining directly would deadlock: the worker waits for a box that this thread must show. The
  // wait runs the events that open and answer it, and join follows once the worker has finished.
  EXPECT_TRUE(qgui::RepaintingWait(std::chrono::seconds(30), [&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(caption, "Worker");
  EXPECT_EQ(text, "shown from a worker thread");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(shownOn, QApplication::instance()->thread());

  {
    qguicore::WaitCursor wait;
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Joined at once, so the other thread's cursor object has come and gone before the shape is
    // checked again; this thread's cursor must be untouched.
    std::thread([] { qguicore::WaitCursor elsewhere; }).join();
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(OffscreenTest, AWorkersCompletionArrivesOnTheGuiThread) {
  QLabel label("working");
  label.resize(200, 40);
  label.show();
  // Set on the worker's thread, so atomic; the plain variables below are written on the GUI
  // thread.
  std::atomic<QThread*> jobThread{nullptr};
  QThread* doneThread = nullptr;
  QThread* blockingThread = nullptr;
  bool done = false;
  {
    qgui::Worker worker;
    worker.Run(
        [&] {
          jobThread = QThread::currentThread();
          // Blocks the job until the GUI thread has made the call, which happens in the wait
          // below.
          qgui::CallOnGuiThread([&] { blockingThread = QThread::currentThread(); });
        },
        &label,
        [&] {
          doneThread = QThread::currentThread();
          label.setText("done on the GUI thread");
          done = true;
        });
    EXPECT_TRUE(qgui::RepaintingWait(std::chrono::seconds(10), [&] { return done; }));
  }
  QThread* gui = QApplication::instance()->thread();
  EXPECT_NE(jobThread.load(), gui);
  EXPECT_NE(jobThread.load(), nullptr);
  EXPECT_EQ(blockingThread, gui);
  EXPECT_EQ(doneThread, gui);
  ExpectScreenshot(&label, "worker");

  // A context gone before the job ends drops its completion.
  bool late = false;
  {
    qgui::Worker worker;
    auto* context = new QObject;
    // The pause keeps the job busy while the context is deleted, so the completion finds it gone.
    worker.Run([] { QThread::msleep(20); }, context, [&] { late = true; });
    delete context;
  }
  // The block's end has joined the worker, so the completion is already queued; without handling
  // events here the check would pass without its having been tried.
  QCoreApplication::processEvents();
  EXPECT_FALSE(late);
}

TEST_F(OffscreenTest, NumberedTimersTickUntilKilledAndCursorsNest) {
  QObject owner;
  qgui::NumberedTimers timers(&owner);
  int ticks = 0;
  timers.SetTimer(7, std::chrono::milliseconds(5), [&] { ++ticks; });
  EXPECT_TRUE(timers.Running(7));
  EXPECT_TRUE(qgui::RepaintingWait(std::chrono::seconds(5), [&] { return ticks >= 2; }));
  timers.KillTimer(7);
  EXPECT_FALSE(timers.Running(7));
  int stopped = ticks;
  // Six intervals of 5 ms: a timer still alive would have ticked.
  QTest::qWait(30);
  EXPECT_EQ(ticks, stopped);
  {
    qgui::WaitCursor wait;
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    {
      qgui::WaitCursor busy(Qt::BusyCursor);
      EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    }
    // The inner object's end restores the outer cursor rather than clearing all.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(OffscreenTest, AnOpenDialogOffersTheFiltersItWasGiven) {
  QStringList offered;
  qgui_testing::AnswerModalLater([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    offered = dialog->nameFilters();
    ExpectScreenshot(dialog, "open");
    // A rejected dialog gives an empty name.
    dialog->reject();
  });
  EXPECT_EQ(qgui::AskOpenFileName(nullptr, "Select Log File",
                                  "Log files|*.log;*.trc|All Files (*.*)|*.*||"),
            "");
  // A caption that already names its pattern does not get it twice.
  EXPECT_EQ(offered, (QStringList{"Log files (*.log *.trc)", "All Files (*.*)"}));
}

TEST_F(OffscreenTest, ARepaintingWaitRunsTheEventLoopUntilDone) {
  QLabel label("waiting");
  label.show();
  bool fired = false;
  // Fires only if the wait runs the event loop; a wait that merely slept would time out.
  QTimer::singleShot(10, &label, [&] {
    label.setText("repainted while waiting");
    fired = true;
  });
  EXPECT_TRUE(qgui::RepaintingWait(std::chrono::seconds(5), [&] { return fired; }));
  EXPECT_FALSE(qgui::RepaintingWait(std::chrono::milliseconds(30), [] { return false; }));
  ExpectScreenshot(&label, "waited");
}

// Needs no application, so it is a plain test. The first look-up expects that nothing in this
// process has opened a bundle before.
TEST(QguiTest, StringsByNumber) {
  EXPECT_EQ(qgui::LoadString(6188), "");  // no bundle yet
  EXPECT_FALSE(qgui::OpenProgramStrings("/nonexistent/bundle"));
  ASSERT_TRUE(qgui::OpenProgramStrings(QGUI_TEST_STRINGS));
  EXPECT_EQ(qgui::LoadString(6188), "Manage Sarvik Enterprise Monitoring Services - HALVEX Mode");
  EXPECT_EQ(qgui::LoadString(110), "Manage Services");
  EXPECT_EQ(qgui::LoadString(9999), "");
}

TEST(QguiTest, FileFiltersBecomeQtNameFilters) {
  // Captions and patterns alternate between bars. Patterns split by semicolons become a list split
  // by spaces, which replaces a list already in the caption; a caption without a pattern gives
  // nothing.
  struct Case {
    const char* filter;
    const char* qt;
  } cases[] = {
      {"Text Files (*.txt)|*.txt|All Files (*.*)|*.*||", "Text Files (*.txt);;All Files (*.*)"},
      {"Log files|*.log;*.trc||", "Log files (*.log *.trc)"},
      {"Mapping Files (*.txt, *.xml)|*.txt;*.xml|All Files (*.*)|*.*||",
       "Mapping Files (*.txt *.xml);;All Files (*.*)"},
      {"", ""},
      {"Broken|", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(qgui::ConvertFileFilter(c.filter), c.qt) << c.filter;
}

}  // namespace
