// "Import keys" and "Export keys" offscreen, through the file dialog and dialog 185 over
// the admin script's double in the test install tree (QUENDAL_HOME): during the script's
// wait the window repaints and a click on it has no effect.
#include "svcportalview/key_commands.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../../tests/admin_script_double.h"
#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "svcbase/log.h"
#include "svcframe/password_dialog.h"

namespace {

using svcportal_testing::AdminScriptDouble;
using svcportal_testing::ReadText;

class PaintCounter : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

class KeyCommandsTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS));
    const char* home = std::getenv("QUENDAL_HOME");
    ASSERT_NE(home, nullptr);
    root_ = home;
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "keys");
    script_ = std::make_unique<AdminScriptDouble>(root_);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
  }
  std::string Log() const { return ReadText(root_ / "svcpanel.log"); }

  std::filesystem::path root_;
  std::unique_ptr<AdminScriptDouble> script_;
};

TEST_F(KeyCommandsTest, ImportThroughTheDialogsWhileTheWindowOnlyRepaints) {
  const std::string keys = (root_ / "keys/sso.txt").string();
  std::ofstream(keys) << "keys\n";
  const std::string password = "k\\ey pass";
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* button = new QPushButton(QStringLiteral("Other command"));
  auto* painter = new PaintCounter;
  painter->setMinimumSize(100, 60);
  layout->addWidget(button);
  layout->addWidget(painter);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  script_->SetMode("hold 0 import");

  int paintsBefore = -1;
  int paintsDuring = -1;
  bool busyCursor = false;
  // In the script's wait, which lasts until the script is let go: a click, then a repaint
  // asked for, and once the window has painted, the script is let go. The timer belongs to
  // this scope and is declared after what it touches, so it stops before that goes.
  QTimer duringWait;
  QObject::connect(&duringWait, &QTimer::timeout, [&] {
    if (paintsBefore < 0) {
      if (!script_->Holding()) return;
      busyCursor = QApplication::overrideCursor() != nullptr &&
                   QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      qgui_testing::Click(button);
      paintsBefore = painter->paints;
      painter->update();
    } else if (painter->paints > paintsBefore) {
      paintsDuring = painter->paints;
      duringWait.stop();
      script_->Release();
    }
  });
  qgui_testing::ModalDeadline deadline;
  qgui_testing::ExpectModalOfType<QFileDialog>([&](QFileDialog* dialog) {
    EXPECT_EQ(dialog->nameFilters(), QStringList({QStringLiteral("TXT files (*.txt)"),
                                                  QStringLiteral("All files (*.*)")}));
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("txt"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    qgui_testing::SelectFileName(dialog, QString::fromStdString(keys));
    static_cast<QDialog*>(dialog)->accept();
    qgui_testing::ExpectModalOfType<svcframe::CPasswordDlg>([&](svcframe::CPasswordDlg* prompt) {
      EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Import keys"));
      auto* label =
          qobject_cast<QLabel*>(qgui_testing::FindControl(prompt, svcframe::kPasswordPrompt));
      EXPECT_NE(label, nullptr);
      if (label != nullptr) EXPECT_EQ(label->text(), QStringLiteral("Enter password"));
      qgui_testing::Type(qgui_testing::FindControl(prompt, svcframe::kPasswordField),
                         QString::fromStdString(password));
      qgui_testing::Click(qgui_testing::FindControl(prompt, 1));
      duringWait.start(10);
    });
  });
  svcportalview::ImportKeysFromFile(&window);
  duringWait.stop();

  EXPECT_TRUE(busyCursor);
  EXPECT_GE(paintsBefore, 0) << "the script's wait was never seen";
  EXPECT_GT(paintsDuring, paintsBefore) << "the window did not repaint during the wait";
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  qgui_testing::Click(button);
  EXPECT_EQ(clicks, 1);

  EXPECT_EQ(script_->Lines("args").back(), keys);
  EXPECT_EQ(script_->TakePassword(), password);
  const std::string log = Log();
  for (const char* line :
       {"Entering CRZDView::OnImportKeys\n", "Password entered.\n", "Return: 0 \n",
        "Execution script ImportKeys succeed.\n", "Leaving CRZDView::OnImportKeys\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(script_->AllWritten().find("k\\ey"), std::string::npos);
}

TEST_F(KeyCommandsTest, ExportCancelledAtEitherDialogRunsNothing) {
  struct Case {
    bool atPassword;
  } cases[] = {{false}, {true}};
  qgui_testing::ModalDeadline deadline;
  for (const Case& c : cases) {
    qgui_testing::ExpectModalOfType<QFileDialog>([&](QFileDialog* dialog) {
      EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
      if (!c.atPassword) {
        dialog->reject();
        return;
      }
      qgui_testing::SelectFileName(dialog,
                                   QString::fromStdString((root_ / "keys/new.txt").string()));
      static_cast<QDialog*>(dialog)->accept();
      qgui_testing::ExpectModalOfType<svcframe::CPasswordDlg>([](svcframe::CPasswordDlg* prompt) {
        EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Export keys"));
        qgui_testing::Click(qgui_testing::FindControl(prompt, 2));
      });
    });
    svcportalview::ExportKeysToFile(nullptr);
  }
  const std::string log = Log();
  EXPECT_NE(log.find("Entering CRZDView::OnExportKeys\n"), std::string::npos);
  EXPECT_NE(log.find("Leaving CRZDView::OnExportKeys\n"), std::string::npos);
  EXPECT_EQ(log.find("ExecuteProcess"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root_ / "record/args"));
}

}  // namespace
