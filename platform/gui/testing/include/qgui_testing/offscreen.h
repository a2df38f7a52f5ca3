// Offscreen GUI tests: a QApplication on the offscreen platform for the test program,
// helpers that find controls by number and drive them, answers to modal dialogs and
// message boxes given from a timer, and screenshots for people to look at.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qgui_testing {

// Makes the program's QApplication on first use. A missing plug-in or font fails the
// test with its reason: a grab without a font shows no text. When a test ends, the answers
// below that are still waiting for their modal widget end with it: their captures are the
// test's, and the next test of the program would run them.
class OffscreenTest : public testing::Test {
 protected:
  ~OffscreenTest() override;
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
};

QWidget* FindControl(QWidget* root, int number);
void Click(QWidget* widget);
void Type(QWidget* widget, const QString& text);

// How long the answering helpers below wait for their modal widget.
inline constexpr std::chrono::seconds kModalWait{30};

// When the next modal widget shows (within kModalWait), answer is called with it.
void AnswerModalLater(std::function<void(QWidget* modal)> answer);
// When the active modal widget is one that matches (within kModalWait), answer is
// called with it; else missed, when given.
void AnswerModalWhen(std::function<bool(QWidget* modal)> matches,
                     std::function<void(QWidget* modal)> answer, std::function<void()> missed);
// When the active modal widget is a T (within kModalWait), answer is called with it;
// *shown, when given, tells whether one showed.
template <typename T>
void AnswerModalOfType(std::function<void(T* modal)> answer,
                       std::shared_ptr<bool> shown = nullptr) {
  AnswerModalWhen([](QWidget* modal) { return dynamic_cast<T*>(modal) != nullptr; },
                  [answer = std::move(answer), shown](QWidget* modal) {
                    if (shown) *shown = true;
                    answer(dynamic_cast<T*>(modal));
                  },
                  [shown] {
                    if (shown) *shown = false;
                  });
}

// As AnswerModalOfType, and a test failure when no T shows.
template <typename T>
void ExpectModalOfType(std::function<void(T* modal)> answer) {
  AnswerModalWhen([](QWidget* modal) { return dynamic_cast<T*>(modal) != nullptr; },
                  [answer = std::move(answer)](QWidget* modal) { answer(dynamic_cast<T*>(modal)); },
                  [] { ADD_FAILURE() << "the modal window awaited did not show"; });
}

// How long a ModalDeadline lets a test keep modal windows open: past the answers' own wait
// and short of the test runner's time-out.
inline constexpr std::chrono::seconds kModalDeadline{60};

// While it lives, the modal windows of the test have a deadline: once it passes, every one
// still open (or opened later) is closed, a dialog rejected, and the test fails. A step that
// left a dialog unanswered then ends the test with a failure instead of a wait without end.
class ModalDeadline {
 public:
  explicit ModalDeadline(std::chrono::milliseconds limit = kModalDeadline);
  ModalDeadline(const ModalDeadline&) = delete;
  ModalDeadline& operator=(const ModalDeadline&) = delete;

 private:
  QTimer timer_;
};

// The control of type T under its number below root; a test failure when there is none.
template <typename T>
T* FindControlAs(QWidget* root, int number) {
  auto* control = qobject_cast<T*>(FindControl(root, number));
  EXPECT_NE(control, nullptr) << "control " << number;
  return control;
}
// A line edit's text replaced the way a user does it: focus, select all, delete, type.
void Retype(QWidget* root, int number, const QString& text);
// Whether the shown edit shows the text whole: typed in with the cursor at its end, the
// edit has not scrolled its first character out of sight. The edit's text is put back.
bool ShowsWhole(QLineEdit* edit, const QString& text);
// Names the file of an open file dialog as a user does, by typing it into the dialog's
// name edit: once that edit has the focus, QFileDialog::selectFile leaves its text alone,
// and accept would take the name the dialog opened with.
void SelectFileName(QFileDialog* dialog, const QString& path);

// The next message box (within kModalWait) is answered with button; its text is stored
// in *text when given. Another modal window before it is left alone.
void AnswerMessageBoxLater(QMessageBox::StandardButton button, QString* text = nullptr);

// Grabs the widget; empty when the grab is (a widget of no size draws nothing). With
// QUENDAL_SCREENSHOTS set (q_gui_test sets <build>/screenshots) the grab is written to
// <that directory>/<Suite.Case>/<name>.png and the path returned, empty when it could not
// be written; without it nothing is written and the name is returned, so that a test run
// by hand checks the grab alone.
std::string Screenshot(QWidget* widget, const std::string& name);

}  // namespace qgui_testing
