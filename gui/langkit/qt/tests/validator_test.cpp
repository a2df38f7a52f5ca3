// The ASCII validator on a line edit, offscreen: typed, pasted, dropped and composed text,
// the balloon and its fade on a clock the test drives, and the registry's life cycle.
#include "langkit_qt/validator.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <vector>

#include "langkit/langkit.h"
#include "qgui_testing/offscreen.h"

namespace {

// A clock without real time: After queues a step at its due time, and RunNext jumps straight to
// the earliest one. A fade of several seconds thus runs at once and with exact times.
class ManualClock : public nls::FadeClock {
 public:
  void After(QWidget* /*balloon*/, int milliseconds, std::function<void()> step) override {
    pending_.push_back({now_ + milliseconds, std::move(step)});
  }
  // Runs the earliest step; false when none is waiting.
  bool RunNext() {
    if (pending_.empty()) return false;
    size_t next = 0;
    // The strict comparison keeps the first of several steps due at the same time, so equal times
    // run in the order they were queued.
    for (size_t i = 1; i < pending_.size(); ++i)
      if (pending_[i].due < pending_[next].due) next = i;
    // The step leaves the vector before it runs, because it may call After, and a push_back could
    // move the elements under it.
    Pending step = std::move(pending_[next]);
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(next));
    // The time moves on before the step runs, so a step that queues the next one counts from its
    // own due time: one due at 40 that asks for 40 more lands at 80.
    now_ = step.due;
    step.run();
    return true;
  }
  int Now() const { return now_; }

 private:
  struct Pending {
    int due;
    std::function<void()> run;
  };
  std::vector<Pending> pending_;
  int now_ = 0;
};

class CountingValidator : public nls::AsciiTextValidator {
 public:
  using AsciiTextValidator::AsciiTextValidator;
  int beeps = 0;

 protected:
  // Counts instead of sounding, so a test can tell a refusal with a beep from a silent one.
  void Beep() override { ++beeps; }
};

// Gives each test a shown window with one focused, guarded line edit that holds \"ab\", and a
// validator whose fade runs on clock_. The clock is declared before the validator and the window,
// so it outlives both.
class ValidatorTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    qgui_testing::OffscreenTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so this one has to ask
    // before it goes on.
    if (HasFatalFailure()) return;
    uint32_t status = 0;
    InitThreadNLS(nullptr, 0x402, &status);
    ASSERT_EQ(status, 0u);
    // The id has 10 characters and 11 are cut, the id and one separator. For a message that is not
    // found FormatMsg appends the bare id, so the cut leaves an empty title and the title checks
    // fail.
    title_ = Catalogue("QMXCF6001I").mid(11);
    text_ = Catalogue("QMXCF6000E").mid(11);
    validator_ =
        std::make_unique<CountingValidator>(reinterpret_cast<const char16_t*>(title_.utf16()),
                                            reinterpret_cast<const char16_t*>(text_.utf16()));
    validator_->SetFadeClock(&clock_);
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    edit_ = new QLineEdit(window_.get());
    layout->addWidget(edit_);
    window_->resize(320, 80);
    window_->show();
    edit_->setFocus();
    ASSERT_EQ(AddControlValidator(edit_, 0, validator_.get()), 1);
    edit_->setText(QStringLiteral("ab"));
  }
  // The window goes first, so the control leaves the registry while its validator still exists.
  // Deferred deletions are then carried out by hand, since no event loop runs here, and the
  // language block is released last.
  void TearDown() override {
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    validator_.reset();
    CleanNLS();
  }

  static QString Catalogue(const char* id) {
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    FormatMsg(id, nullptr, 0, text, status);
    // The length is passed along because the buffer of an ICU string need not end in a zero.
    return QString::fromUtf16(text.getBuffer(), text.length());
  }

  static void Press(QWidget* control, const QString& text) {
    // The key code is unknown on purpose: the line edit inserts the event's text, so a character
    // needs no key of its own.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(control, &press);
  }

  static void Paste(QWidget* control) { QTest::keyClick(control, Qt::Key_V, Qt::ControlModifier); }

  static bool Dropped(QWidget* control, const QString& text) {
    QMimeData mime;
    mime.setText(text);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns only when the drop has been handled, so the mime data and the event can
    // live on the stack.
    QApplication::sendEvent(control, &drop);
    return drop.isAccepted();
  }

  static void Commit(QWidget* control, const QString& text) {
    QInputMethodEvent compose;
    compose.setCommitString(text);
    QApplication::sendEvent(control, &compose);
  }

  // Opens the edit's context menu and triggers its paste.
  static void PasteFromMenu(QLineEdit* edit) {
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5),
                                edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit, &menuEvent);
    QMenu* menu = edit->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QAction* paste = nullptr;
    // The menu shows its shortcut after a tab in the action's text, so paste is found by that
    // ending and not by its translated label.
    QString shortcut = QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction* action : menu->actions())
      if (action->text().endsWith(QLatin1Char('\t') + shortcut)) paste = action;
    ASSERT_NE(paste, nullptr);
    // A disabled action ignores trigger, so paste is enabled here whatever state the menu gave it.
    paste->setEnabled(true);
    paste->trigger();
    menu->close();
    // A closed context menu is deleted later; carrying that out now keeps findChild from returning
    // the old menu at the next call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QString title_;
  QString text_;
  ManualClock clock_;
  std::unique_ptr<CountingValidator> validator_;
  std::unique_ptr<QWidget> window_;
  QLineEdit* edit_ = nullptr;
};

TEST_F(ValidatorTest, ATypedNonAsciiCharacterBeepsShowsTheBalloonAndIsDropped) {
  edit_->setCursorPosition(2);
  Press(edit_, QStringLiteral("\u00e9"));
  EXPECT_EQ(edit_->text(), QStringLiteral("ab"));
  EXPECT_EQ(validator_->beeps, 1);
  QWidget* balloon = nls::BalloonOf(edit_);
  ASSERT_NE(balloon, nullptr);
  EXPECT_TRUE(balloon->isVisible());
  EXPECT_EQ(balloon->findChild<QLabel*>(QStringLiteral("title"))->text(),
            QStringLiteral("Bad character"));
  EXPECT_EQ(balloon->findChild<QLabel*>(QStringLiteral("text"))->text(),
            QStringLiteral("The supplied input contains non-ASCII characters, which is not "
                           "supported."));
  EXPECT_LE(balloon->width(), 500);
  // The balloon has to start at least 10 pixels below the top edge of the edit.
  EXPECT_GE(balloon->y(), edit_->mapToGlobal(QPoint(0, 0)).y() + 10);
  EXPECT_FALSE(qgui_testing::Screenshot(balloon, "balloon").empty());

  // An ASCII key after a refusal still goes in and adds no beep, so the refusal leaves nothing
  // behind that blocks typing.
  QTest::keyClicks(edit_, QStringLiteral("c"));
  EXPECT_EQ(edit_->text(), QStringLiteral("abc"));
  EXPECT_EQ(validator_->beeps, 1);
}

TEST_F(ValidatorTest, AnAsciiPastePassesAndClosesTheBalloon) {
  Press(edit_, QStringLiteral("\u00fc"));
  QPointer<QWidget> balloon = nls::BalloonOf(edit_);
  ASSERT_FALSE(balloon.isNull());
  QGuiApplication::clipboard()->setText(QStringLiteral("-plain"));
  edit_->setCursorPosition(2);
  Paste(edit_);
  EXPECT_EQ(edit_->text(), QStringLiteral("ab-plain"));
  // CloseBalloon clears the registry's pointer at once, but the widget lives on until its deferred
  // deletion is carried out, hence the two separate checks.
  EXPECT_EQ(nls::BalloonOf(edit_), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(balloon.isNull());

  QGuiApplication::clipboard()->setText(QStringLiteral("+menu"));
  PasteFromMenu(edit_);
  EXPECT_EQ(edit_->text(), QStringLiteral("ab-plain+menu"));
  // ASCII drops and compositions go in too.
  Commit(edit_, QStringLiteral("!"));
  EXPECT_EQ(edit_->text(), QStringLiteral("ab-plain+menu!"));
}

TEST_F(ValidatorTest, NonAsciiPastesDropsAndCompositionsAreRefusedWithoutABeep) {
  struct Case {
    const char* how;
    std::function<void(QLineEdit*)> enter;
  };
  const Case cases[] = {
      {"shortcut paste",
       [](QLineEdit* edit) {
         QGuiApplication::clipboard()->setText(QStringLiteral("caf\u00e9"));
         Paste(edit);
       }},
      {"context menu paste",
       [](QLineEdit* edit) {
         QGuiApplication::clipboard()->setText(QStringLiteral("na\u00efve"));
         PasteFromMenu(edit);
       }},
      {"drop", [](QLineEdit* edit) { EXPECT_FALSE(Dropped(edit, QStringLiteral("\u00e0 la"))); }},
      {"input method", [](QLineEdit* edit) { Commit(edit, QStringLiteral("\u65e5\u672c")); }},
  };
  // The cases share one edit. Each refusal must leave \"ab\" as it was, which is also the starting
  // text of the next case; the trace names the case that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    c.enter(edit_);
    EXPECT_EQ(edit_->text(), QStringLiteral("ab"));
    EXPECT_NE(nls::BalloonOf(edit_), nullptr);
    EXPECT_EQ(validator_->beeps, 0);
  }
}

TEST_F(ValidatorTest, MovesAndFocusLossCloseTheBalloon) {
  // A child on the stack is fine here: it is destroyed at the end of the test, before TearDown,
  // and takes itself out of the window's children.
  QLineEdit other(window_.get());
  window_->layout()->addWidget(&other);
  Press(edit_, QStringLiteral("\u00e9"));
  ASSERT_NE(nls::BalloonOf(edit_), nullptr);
  // The move reaches the filter through the window it is also installed on, not through the edit.
  window_->move(window_->pos() + QPoint(20, 20));
  EXPECT_EQ(nls::BalloonOf(edit_), nullptr);

  Press(edit_, QStringLiteral("\u00e9"));
  ASSERT_NE(nls::BalloonOf(edit_), nullptr);
  QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(edit_, &focusOut);
  EXPECT_EQ(nls::BalloonOf(edit_), nullptr);

  // A newer balloon replaces the one showing.
  Press(edit_, QStringLiteral("\u00e9"));
  QPointer<QWidget> first = nls::BalloonOf(edit_);
  Press(edit_, QStringLiteral("\u00e9"));
  // The replaced balloon was only hidden and marked for deletion; this carries the deletion out so
  // that the QPointer turns null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  EXPECT_NE(nls::BalloonOf(edit_), nullptr);
}

TEST_F(ValidatorTest, TheBalloonFadesInAndOutAndIsGoneAfter5080Milliseconds) {
  Press(edit_, QStringLiteral("\u00e9"));
  QPointer<QWidget> balloon = nls::BalloonOf(edit_);
  ASSERT_FALSE(balloon.isNull());
  std::vector<int> alphas{balloon->property("alpha").toInt()};
  std::vector<int> times{clock_.Now()};
  // One step runs per round, and alpha and time are noted after it. The destroying step hides the
  // balloon, so the loop ends before noting it, with the clock already at 5080.
  while (clock_.RunNext()) {
    if (balloon.isNull() || !balloon->isVisible()) break;
    alphas.push_back(balloon->property("alpha").toInt());
    times.push_back(clock_.Now());
  }
  std::vector<int> up;
  // In whole numbers i * 1020 / 100 gives 0 for 0, 10 for 1, 51 for 5 and 255 for 25, so the last
  // step lands exactly on full opacity.
  for (int i = 0; i < 26; ++i) up.push_back(i * 1020 / 100);
  std::vector<int> expected{0};
  expected.insert(expected.end(), up.begin(), up.end());
  expected.insert(expected.end(), up.rbegin(), up.rend());
  EXPECT_EQ(alphas, expected);
  // The starting value, 26 steps up and 26 down make 53. The rise ends at 26 * 40 = 1040, the fall
  // starts 1000 + 40 later at 2080 and takes 25 * 40 more to 3080, and destruction comes 2000
  // after that.
  ASSERT_EQ(times.size(), 53u);
  EXPECT_EQ(times[26], 1040);  // 255 reached
  EXPECT_EQ(times[27], 2080);  // a second later, the first step down
  EXPECT_EQ(times[52], 3080);  // faded out
  EXPECT_EQ(clock_.Now(), 5080);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(balloon.isNull());
  EXPECT_EQ(nls::BalloonOf(edit_), nullptr);
}

TEST_F(ValidatorTest, ASecondValidatorForTheSameControlIsRefusedKindly) {
  CountingValidator second(u"Other", u"Other text");
  // The answer is 1 although nothing was replaced; the beep counts below show that the first
  // validator still does the work.
  EXPECT_EQ(AddControlValidator(edit_, 0, &second), 1);
  Press(edit_, QStringLiteral("\u00e9"));
  EXPECT_EQ(validator_->beeps, 1);
  EXPECT_EQ(second.beeps, 0);
  EXPECT_EQ(AddControlValidator(nullptr, 0, &second), 0);
}

TEST_F(ValidatorTest, ADestroyedControlLeavesTheRegistryAndTheValidatorSurvives) {
  Press(edit_, QStringLiteral("\u00e9"));
  QPointer<QWidget> balloon = nls::BalloonOf(edit_);
  // The address is kept only to ask the registry about it and is not dereferenced after the
  // delete.
  QLineEdit* edit = edit_;
  delete edit_;
  edit_ = nullptr;
  EXPECT_FALSE(nls::IsGuarded(edit));
  EXPECT_TRUE(balloon.isNull());  // it belonged to the control
  EXPECT_EQ(validator_->Title(), QStringLiteral("Bad character"));
  // Its steps still waiting touch nothing.
  while (clock_.RunNext()) {
  }

  // A validator deleted first leaves its control unguarded instead of dangling.
  auto next = std::make_unique<QLineEdit>(window_.get());
  auto* gone = new CountingValidator(u"t", u"x");
  ASSERT_EQ(AddControlValidator(next.get(), 0, gone), 1);
  DestroyValidator(gone);
  // The filter is still installed but its entry holds no validator, so the key press goes through
  // and the character is inserted.
  Press(next.get(), QStringLiteral("\u00e9"));
  EXPECT_EQ(next->text(), QStringLiteral("\u00e9"));
  EXPECT_TRUE(nls::IsGuarded(next.get()));
}

TEST(ValidatorObjectTest, TextsAreOwnCopies) {
  std::unique_ptr<nls::Validator> made(CreateAsciiTextValidator(nullptr, nullptr));
  auto* empty = dynamic_cast<nls::AsciiTextValidator*>(made.get());
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->Title().isEmpty());
  EXPECT_TRUE(empty->Text().isEmpty());
  std::u16string title = u"Bad character";
  nls::AsciiTextValidator original(title.c_str(), u"text");
  // Changing the source after construction shows that the validator holds its own text and not the
  // caller's pointer.
  title[0] = u'X';
  nls::AsciiTextValidator copy(original);
  nls::AsciiTextValidator assigned;
  assigned = original;
  EXPECT_EQ(original.Title(), QStringLiteral("Bad character"));
  EXPECT_EQ(copy.Title(), QStringLiteral("Bad character"));
  EXPECT_EQ(assigned.Text(), QStringLiteral("text"));
  DestroyValidator(nullptr);
}

}  // namespace
