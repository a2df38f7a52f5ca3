// Dialogs 137 and 148 offscreen through the launcher entry of 137, asked for from a thread
// of its own as the seeding for another machine asks on the service worker's thread: the
// stored protocol preselected, a name with a blank refused, "What's this? ..." showing the
// help file of the user's locale as plain text, dialog 145 filled and confirmed; a
// cancelled 145 that leaves 137 open with the name stored; a request without a map.
#include "svcremoteview/non_res_connection_dialog.h"

#include <sys/stat.h>
#include <unicode/locid.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "qgui/strings.h"
#include "qgui/text_width.h"
#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"
#include "svcbase/log.h"
#include "svcbase/malvo_config_settings.h"
#include "svcconnectview/halvex_connection_dialog.h"
#include "svcremoteview/rich_text_dialog.h"

namespace {

namespace fs = std::filesystem;
using qgui_testing::AnswerModalOfType;
using qgui_testing::Click;
using qgui_testing::FindControl;
using qgui_testing::FindControlAs;
using qgui_testing::Retype;
using svcremoteview::CNonResConnectionDlg;
using svcremoteview::CRichTextDlg;

// Prepares two help folders, a log file and the de_CH locale, then registers the entry for dialog
// 137, so that the cases go through the launcher as a real request would.
class NonResConnectionDialogTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
    root_ = qtest::TestCaseRoot();
    fs::remove_all(root_);
    // There is no malvonode_de_CH, so the de_CH locale set below has to fall back to the folder of
    // the language alone.
    fs::create_directories(root_ / "malvonode_de");
    fs::create_directories(root_ / "malvonode");
    std::ofstream(root_ / "malvonode_de" / "malvonodeid.txt") << kHelp;
    // A different text from the German one, so that showing the wrong file would be noticed.
    std::ofstream(root_ / "malvonode" / "malvonodeid.txt") << "English help";
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
    // The default locale belongs to the whole process, so it is kept here for TearDown to restore.
    saved_ = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de", "CH"), status);
    svcremoteview::SetNonResConnectionLauncher(launchers_, false);
  }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved_, status);
  }

  // Runs the launcher entry on a thread of its own, as the seeding does, while the GUI
  // thread answers the dialogs.
  svcbase::DialogAnswer RunFromWorker(svcbase::DialogRequest& request) {
    // The flag is atomic because both threads use it while running; answer needs no such care,
    // since it is read only after join.
    std::atomic<bool> done{false};
    svcbase::DialogAnswer answer = svcbase::DialogAnswer::kCancel;
    std::thread worker([&] {
      answer = launchers_.Run(svcbase::DialogLaunchers::kNonResConnectionDialog, request);
      done = true;
    });
    // Waiting this way keeps the event loop turning, which the worker needs for its dialog to run
    // on this thread. Joining straight away would leave both threads waiting for each other. The
    // limit is 30 seconds.
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 30000);
    if (!finished) {
      // Close whatever is still open so that the worker can end.
      while (QWidget* modal = QApplication::activeModalWidget()) {
        // Nested dialogs go one by one from the innermost outwards; handling events in between
        // lets each one finish closing.
        modal->close();
        QApplication::processEvents();
      }
    }
    worker.join();
    EXPECT_TRUE(finished);
    return answer;
  }

  static constexpr char kHelp[] = "<b>Halvex name</b> &amp; node id\r\nSecond line\n";
  fs::path root_;
  icu::Locale saved_;
  svcbase::DialogLaunchers launchers_;
};

// Takes one request through a refused name, the help, a corrected name and the detailed dialog,
// checking the map between the steps and after them.
TEST_F(NonResConnectionDialogTest, FromTheSeedingThroughHelpAnd145) {
  // The other server's map starts from the built-in defaults, as its object's does.
  svcbase::CMalvoConfigSettings settings;
  ASSERT_TRUE(settings.SetDefaults());
  // Stored in lower case, so the preselected radio also shows that case is ignored.
  settings.SetValue(svcbase::kMalvoProtocol1, "ip.spipe");
  // The old name must not appear in the edit field, and it must survive the refused attempt.
  settings.SetValue(svcbase::kMalvoName, "OLDHUB");
  svcbase::DialogRequest request;
  request.malvoSettings = &settings;
  // The launcher takes the help directory from the request's name.
  request.name = root_.string();

  // The flags are handed to the answering helpers and checked at the end, so a dialog that did not
  // appear fails the test instead of passing unnoticed.
  auto seen137 = std::make_shared<bool>(false);
  auto seen148 = std::make_shared<bool>(false);
  auto seen145 = std::make_shared<bool>(false);
  QString refused, helpText;
  // Arranged before the request is made, because RunFromWorker returns only when the dialog is
  // over.
  AnswerModalOfType<CNonResConnectionDlg>(
      [&](CNonResConnectionDlg* dialog) {
        EXPECT_TRUE(FindControlAs<QRadioButton>(dialog, 1274)->isChecked());
        EXPECT_TRUE(FindControlAs<QCheckBox>(dialog, 1407)->isChecked());
        EXPECT_TRUE(FindControlAs<QLineEdit>(dialog, 1269)->text().isEmpty());
        EXPECT_EQ(dialog->focusWidget(), FindControl(dialog, 1269));
        EXPECT_TRUE(qgui_testing::ShowsWhole(FindControlAs<QLineEdit>(dialog, 1269),
                                             QString::fromLatin1(qgui::kTypicalHostName)));
        Retype(dialog, 1269, QStringLiteral("hub one"));
        // The answer has to be waiting before the click, which does not return until the message
        // box is closed.
        qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &refused);
        // Control 1 is OK; control 2, used further down, is Cancel.
        Click(FindControl(dialog, 1));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->focusWidget(), FindControl(dialog, 1407));
        // The check comes before the writes, so a refusal leaves the old name in the map.
        EXPECT_EQ(settings.GetValue(svcbase::kMalvoName), "OLDHUB");

        AnswerModalOfType<CRichTextDlg>(
            [&](CRichTextDlg* help) {
              auto* view = FindControlAs<QPlainTextEdit>(help, 1132);
              EXPECT_TRUE(view->isReadOnly());
              helpText = view->toPlainText();
              EXPECT_FALSE(qgui_testing::Screenshot(help, "dialog148").empty());
              Click(FindControl(help, 1));
            },
            seen148);
        // This click blocks while the help is open, so the handler above had to be set first; it
        // closes the help itself.
        Click(FindControlAs<QPushButton>(dialog, 1350));

        // The outer blanks are trimmed and the checked Uppercase box turns the rest into HUB1.
        Retype(dialog, 1269, QStringLiteral(" hub1 "));
        EXPECT_FALSE(qgui_testing::Screenshot(dialog, "dialog137").empty());
        AnswerModalOfType<svcconnectview::CHalvexConnectionDlg>(
            [&](svcconnectview::CHalvexConnectionDlg* detailed) {
              // The name is already in the map while the detailed dialog is still open.
              EXPECT_EQ(settings.GetValue(svcbase::kMalvoName), "HUB1");
              Retype(detailed, 1211, QStringLiteral("farhost"));
              Retype(detailed, 1214, QStringLiteral("3660"));
              auto* ok = FindControlAs<QPushButton>(detailed, 1);
              EXPECT_TRUE(ok->isEnabled());
              // Cancels when OK is disabled, so that a failed expectation ends the dialog instead
              // of leaving the worker waiting.
              Click(FindControl(detailed, ok->isEnabled() ? 1 : 2));
            },
            seen145);
        Click(FindControl(dialog, 1));
        // Left open by a failure above: closed, so that the worker ends.
        if (dialog->isVisible()) Click(FindControl(dialog, 2));
      },
      seen137);
  // The handlers set up above run during this call, and the expectations after it look at what
  // they recorded.
  EXPECT_EQ(RunFromWorker(request), svcbase::DialogAnswer::kOk);
  EXPECT_TRUE(*seen137);
  EXPECT_TRUE(*seen148);
  EXPECT_TRUE(*seen145);
  EXPECT_EQ(refused.toStdString(), "The Halvex Name cannot contain blanks.");
  // The tags and the entity are shown as typed characters; the carriage return and the final line
  // feed are gone.
  EXPECT_EQ(helpText.toStdString(), "<b>Halvex name</b> &amp; node id\nSecond line");
  EXPECT_EQ(settings.GetValue(svcbase::kMalvoName), "HUB1");
  EXPECT_EQ(settings.GetValue(svcbase::kMalvoProtocol1), "IP.SPIPE");
  // The detailed dialog stores the typed "farhost" in upper case.
  EXPECT_EQ(settings.GetValue(svcbase::kMalvoIpsPipeHost), "FARHOST");
  EXPECT_EQ(settings.GetValue(svcbase::kMalvoIpsPipePort), "3660");
}

// Cancelling the inner dialog brings the user back to this one, with the name and protocol already
// stored.
TEST_F(NonResConnectionDialogTest, CancelledDetailedDialogKeepsItOpenWithTheNameStored) {
  svcbase::CMalvoConfigSettings settings;
  svcbase::DialogRequest request;
  request.malvoSettings = &settings;
  request.name = root_.string();
  auto seen137 = std::make_shared<bool>(false);
  auto seen145 = std::make_shared<bool>(false);
  AnswerModalOfType<CNonResConnectionDlg>(
      [&](CNonResConnectionDlg* dialog) {
        // This map was given no protocol, and the first radio, IP.UDP, is expected.
        EXPECT_TRUE(FindControlAs<QRadioButton>(dialog, 1270)->isChecked());
        // The box starts checked, so one click clears it and "Remote7" is stored as typed.
        Click(FindControlAs<QCheckBox>(dialog, 1407));
        Retype(dialog, 1269, QStringLiteral("Remote7"));
        Click(FindControlAs<QRadioButton>(dialog, 1271));
        AnswerModalOfType<svcconnectview::CHalvexConnectionDlg>(
            [&](svcconnectview::CHalvexConnectionDlg* detailed) {
              Click(FindControl(detailed, 2));
            },
            seen145);
        Click(FindControl(dialog, 1));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(settings.GetValue(svcbase::kMalvoName), "Remote7");
        EXPECT_EQ(settings.GetValue(svcbase::kMalvoProtocol1), "SNA");
        Click(FindControl(dialog, 2));
      },
      seen137);
  // The answer is Cancel although the map has changed, so a caller must not take Cancel to mean an
  // untouched map.
  EXPECT_EQ(RunFromWorker(request), svcbase::DialogAnswer::kCancel);
  EXPECT_TRUE(*seen137);
  EXPECT_TRUE(*seen145);
  EXPECT_EQ(settings.GetValue(svcbase::kMalvoName), "Remote7");
}

// Needs no worker thread, because the entry answers before any dialog is built.
TEST_F(NonResConnectionDialogTest, ARequestWithoutAMapIsCancelled) {
  svcbase::DialogRequest request;
  request.name = root_.string();
  EXPECT_EQ(launchers_.Run(svcbase::DialogLaunchers::kNonResConnectionDialog, request),
            svcbase::DialogAnswer::kCancel);
  // The service log has not been closed at this point, so the line must already have reached the
  // file.
  std::ifstream log(root_ / "svcpanel.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Dialog 137 asked for without a settings map"), std::string::npos);
}

TEST_F(NonResConnectionDialogTest, AnUnreadableHelpFileLeavesTheViewEmpty) {
  // A fifo stands for a file that exists but is no regular file; reading it must give up instead
  // of waiting for a writer.
  const fs::path fifo = root_ / "fifo.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  CRichTextDlg help;
  help.SetFilePath(fifo.string());
  // show returns at once, unlike exec, so the test can inspect the view without a handler; the
  // path was set before it, as the first show reads the file.
  help.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
  EXPECT_EQ(help.windowTitle(), QStringLiteral("Manage Sarvik Enterprise Monitoring Services"));
  EXPECT_TRUE(FindControlAs<QPlainTextEdit>(&help, 1132)->toPlainText().isEmpty());
}

}  // namespace
