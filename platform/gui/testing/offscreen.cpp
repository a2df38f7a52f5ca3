#include "qgui_testing/offscreen.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "qgui/application.h"
#include "qgui/dialog.h"

namespace qgui_testing {

namespace {

std::unique_ptr<QApplication>& TheApplication() {
  static std::unique_ptr<QApplication> application;
  return application;
}

// The name of an answer's poll, a child of the application until it ends.
constexpr char kAnswerPoll[] = "qgui_testing_answer_poll";

// The runtime directory q_gui_test names is private to the test; Qt wants it 0700.
void MakeRuntimeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr) return;
  std::error_code error;
  std::filesystem::create_directories(runtime, error);
  ::chmod(runtime, 0700);
}

}  // namespace

OffscreenTest::~OffscreenTest() {
  if (QCoreApplication* application = QCoreApplication::instance())
    qDeleteAll(
        application->findChildren<QTimer*>(QLatin1String(kAnswerPoll), Qt::FindDirectChildrenOnly));
}

void OffscreenTest::SetUpTestSuite() {
  if (QApplication::instance() != nullptr) return;
  MakeRuntimeDirectory();
  static int argc = 1;
  static char name[] = "qgui_test";
  static char* argv[] = {name, nullptr};
  TheApplication() = std::make_unique<QApplication>(argc, argv);
  // The core's boxes and wait cursor in the window, as the programs show them.
  qgui::InstallWindowSystem();
}

// The application goes before the program's statics do: Qt's own globals are gone by then.
void OffscreenTest::TearDownTestSuite() { TheApplication().reset(); }

void OffscreenTest::SetUp() {
  ASSERT_NE(QApplication::instance(), nullptr) << "no QApplication";
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"))
      << "GUI tests run on the offscreen platform (QT_QPA_PLATFORM=offscreen)";
  ASSERT_FALSE(QFontDatabase::families().isEmpty())
      << "no font installed (fonts-dejavu-core): screenshots would show no text";
}

QWidget* FindControl(QWidget* root, int number) {
  return root->findChild<QWidget*>(qgui::ControlName(number));
}

void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

void Type(QWidget* widget, const QString& text) { QTest::keyClicks(widget, text); }

void AnswerModalLater(std::function<void(QWidget* modal)> answer) {
  AnswerModalWhen([](QWidget*) { return true; }, std::move(answer), {});
}

void AnswerModalWhen(std::function<bool(QWidget* modal)> matches,
                     std::function<void(QWidget* modal)> answer, std::function<void()> missed) {
  auto* poll = new QTimer(QCoreApplication::instance());
  poll->setObjectName(QLatin1String(kAnswerPoll));
  // A deadline on the clock rather than a count of polls: on a loaded machine the timer
  // fires late, and a window that needs a service's start before it shows takes seconds.
  const auto deadline = std::chrono::steady_clock::now() + kModalWait;
  QObject::connect(poll, &QTimer::timeout,
                   [poll, deadline, matches = std::move(matches), answer = std::move(answer),
                    missed = std::move(missed)] {
                     QWidget* modal = QApplication::activeModalWidget();
                     const bool found = modal != nullptr && matches(modal);
                     if (found || std::chrono::steady_clock::now() > deadline) {
                       poll->stop();
                       poll->deleteLater();
                       if (found)
                         answer(modal);
                       else if (missed)
                         missed();
                     }
                   });
  poll->start(10);
}

ModalDeadline::ModalDeadline(std::chrono::milliseconds limit) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this, limit] {
    bool closed = false;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible() || !window->isModal()) continue;
      closed = true;
      if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
      else
        window->close();
    }
    if (closed)
      ADD_FAILURE() << "a modal window was still open " << limit.count() << " ms into the test";
    // What opens after the ones just closed is closed as well.
    timer_.start(std::chrono::milliseconds(100));
  });
  timer_.start(limit);
}

void Retype(QWidget* root, int number, const QString& text) {
  auto* edit = FindControlAs<QLineEdit>(root, number);
  if (edit == nullptr) return;
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  Type(edit, text);
}

bool ShowsWhole(QLineEdit* edit, const QString& text) {
  if (edit == nullptr || !QTest::qWaitForWindowExposed(edit->window())) return false;
  const QString kept = edit->text();
  edit->setText(text);
  edit->end(false);
  edit->repaint();  // the edit scrolls its text when it paints
  const QPoint left(edit->contentsRect().left() + 4, edit->height() / 2);
  const bool whole = edit->cursorPositionAt(left) == 0;
  edit->setText(kept);
  return whole;
}

void SelectFileName(QFileDialog* dialog, const QString& path) {
  dialog->selectFile(path);
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr) << "the file dialog has no name edit";
  name->setText(path);
}

void AnswerMessageBoxLater(QMessageBox::StandardButton button, QString* text) {
  // Waits for a message box, not for any modal window: asked for while another dialog
  // closes, the first poll may come (on a loaded machine) before the box has opened, while
  // the dialog below is still the active modal one.
  AnswerModalWhen([](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; },
                  [button, text](QWidget* modal) {
                    auto* box = qobject_cast<QMessageBox*>(modal);
                    if (text != nullptr) *text = box->text();
                    if (QAbstractButton* answer = box->button(button))
                      answer->click();
                    else
                      ADD_FAILURE() << "the message box has no such button";
                  },
                  {});
}

std::string Screenshot(QWidget* widget, const std::string& name) {
  // The grab is the check: a widget that draws nothing fails whether or not it is kept.
  const QPixmap grab = widget->grab();
  if (grab.isNull() || grab.width() <= 0 || grab.height() <= 0) return {};
  const char* root = std::getenv("QUENDAL_SCREENSHOTS");
  if (root == nullptr || *root == '\0') return name;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string caseName =
      test == nullptr ? "none" : std::string(test->test_suite_name()) + "." + test->name();
  for (char& c : caseName)
    if (c == '/') c = '_';
  std::filesystem::path directory = std::filesystem::path(root) / caseName;
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  std::string path = (directory / (name + ".png")).string();
  if (!grab.save(QString::fromStdString(path), "PNG")) return {};
  return path;
}

}  // namespace qgui_testing
