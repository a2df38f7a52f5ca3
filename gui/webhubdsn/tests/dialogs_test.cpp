// The dialogs offscreen: the validator's balloon on a non-ASCII character, OK to the
// success box naming the log, a failed run's error list with the log's lines, and a
// picture of each dialog.
#include "webhubdsn/dialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "langkit_qt/validator.h"
#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"
#include "run_environment.h"

namespace {

using webhubdsn::ConfigurationFields;

class WebhubdsnDialogsTest : public qgui_testing::OffscreenTest {
 protected:
  // The program's catalogue, found once for the test program as for the program.
  static void SetUpTestSuite() {
    qgui_testing::OffscreenTest::SetUpTestSuite();
    // The function's static keeps this to one call in the process, even if the suite is set up
    // again.
    static const uint32_t status = webhubdsn::InitLanguageSupport();
    (void)status;
  }
  // The program's strings, opened as the program opens them, beside its directory.
  void SetUp() override {
    qgui_testing::OffscreenTest::SetUp();
    // An assertion that ends the test: without the strings the texts compared below would be
    // missing.
    ASSERT_TRUE(webhubdsn::OpenDialogStrings(WEBHUBDSN_PROGRAM_DIRECTORY))
        << WEBHUBDSN_PROGRAM_DIRECTORY;
  }
};

TEST_F(WebhubdsnDialogsTest, TheTextsComeFromTheProgramsCompiledStrings) {
  // The numbers in use have gaps; 2, checked next, has no text and must load as empty.
  for (int number : {1, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16})
    EXPECT_FALSE(qgui::LoadString(number).isEmpty()) << number;
  EXPECT_TRUE(qgui::LoadString(2).isEmpty());
  EXPECT_EQ(qgui::LoadString(15), "Bad character");
  // The {0} stands for the log's path, which a later test sees filled in within the success box.
  EXPECT_EQ(qgui::LoadString(6),
            "PORTAVA configuration completed successfully.\n\nPlease see {0} for details.");
  // The batch run prints the same options text the dialogs show.
  EXPECT_EQ(qgui::LoadString(13).toStdString(), webhubdsn::kOptionsText);
  EXPECT_TRUE(qgui::LoadString(7).endsWith("in both text boxes."))
      << qgui::LoadString(7).toStdString();
}

// The label whose text starts so, among the dialog's.
QLabel* NoteStarting(const QWidget& dialog, const char* start) {
  // The search goes through nested children as well and returns the first match, or null when no
  // label starts with the text.
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (label->text().startsWith(QString::fromUtf8(start))) return label;
  return nullptr;
}

TEST_F(WebhubdsnDialogsTest, TheDialogsNameTheDatabaseTheySetUp) {
  // The fields run in the order data source, administrator and password, database user, password
  // and confirmation. The flag is the upgrade mode, and no callback is needed since OK is never
  // pressed here.
  webhubdsn::CDataSourceDlg configuration({"portava", "postgres", "", "portava", "pw", "pw"}, false,
                                          nullptr);
  EXPECT_EQ(configuration.windowTitle().toStdString(),
            "PORTAVA Data Source Config Parameters - PostgreSQL");
  webhubdsn::CAdminLoginDlg login("postgres");
  EXPECT_NE(NoteStarting(login,
                         "An uninstall of the PORTAVA Database will be attempted.\nPlease "
                         "enter you PostgreSQL Administrator ID and password."),
            nullptr);
}

TEST_F(WebhubdsnDialogsTest, TheConfigurationDialogCarriesTheProgramsIcon) {
  webhubdsn::CDataSourceDlg dialog({"portava", "sa", "", "portava", "pw", "pw"}, false, nullptr);
  // Read from the compiled-in resources, so a null image means the resource was not linked or
  // registered.
  const QImage shipped(QStringLiteral(":/webhubdsn/icon128.png"));
  ASSERT_FALSE(shipped.isNull()) << "the icon is not among the library's resources";
  ASSERT_FALSE(dialog.windowIcon().isNull());
  // Asked for at the shipped size so that no scaling alters the pixels. Both images are then
  // brought to one format, because QImage's comparison can tell equal pictures in different
  // formats apart.
  const QImage shown = dialog.windowIcon().pixmap(shipped.size()).toImage();
  EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32),
            shipped.convertToFormat(QImage::Format_ARGB32));
}

// Whether the note stands right of the fields and level with each of them.
bool Beside(const QWidget* note, const std::vector<QWidget*>& fields) {
  // Positions are relative to the parent widget, so the note and the fields must share a parent.
  // Level means that the field's vertical centre lies within the note: a note from 40 to 100 is
  // level with a field centred at 60, but not with one centred at 110.
  for (const QWidget* field : fields) {
    const QRect place = field->geometry();
    const QRect beside = note->geometry();
    if (beside.left() < place.right()) return false;
    if (beside.top() > place.center().y() || beside.bottom() < place.center().y()) return false;
  }
  return true;
}

TEST_F(WebhubdsnDialogsTest, EachNoteStandsBesideTheFieldsItSpeaksOf) {
  webhubdsn::CDataSourceDlg dialog({"portava", "sa", "", "portava", "pw", "pw"}, false, nullptr);
  dialog.show();
  // The layout settles the widgets' positions when the window is shown; measured earlier, they
  // would not be the ones a user sees.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QLabel* admin = NoteStarting(dialog, "Please enter your Database Administrator ID");
  QLabel* database = NoteStarting(dialog, "Please accept the default ID");
  // These end the test on a missing note, since the pointers are dereferenced below.
  ASSERT_NE(admin, nullptr);
  ASSERT_NE(database, nullptr);
  auto field = [&](int number) { return qgui_testing::FindControl(&dialog, number); };
  EXPECT_TRUE(
      Beside(admin, {field(webhubdsn::kAdminUserControl), field(webhubdsn::kAdminPasswordControl)}))
      << admin->geometry().top() << " " << admin->geometry().bottom();
  EXPECT_TRUE(Beside(
      database, {field(webhubdsn::kDatabaseUserControl), field(webhubdsn::kDatabasePasswordControl),
                 field(webhubdsn::kConfirmationControl)}));
  // Neither note reaches the data source's row, and they do not overlap.
  const int dataSourceRow = field(webhubdsn::kDataSourceControl)->geometry().center().y();
  EXPECT_GT(admin->geometry().top(), dataSourceRow);
  EXPECT_LT(admin->geometry().bottom(), database->geometry().top());
}

TEST_F(WebhubdsnDialogsTest, ANonAsciiCharacterShowsTheBalloonAndOkReachesTheSuccessBox) {
  const ConfigurationFields fields{"portava", "sa", "", "portava", "pw", "pw"};
  std::string configured;
  // The callback runs on OK while the dialog is still in exec. It opens the success box itself, so
  // the box's text and the taken fields can both be checked afterwards.
  webhubdsn::CDataSourceDlg dialog(fields, false, [&](const ConfigurationFields& taken) {
    configured = taken.adminUser;
    webhubdsn::QtDataSourceDialogs().ShowSuccess("/opt/quendal/bin/PORTAVA_ODBC.log");
  });
  QString box;
  // exec blocks until the dialog closes, so the steps are queued first and run inside its event
  // loop.
  QTimer::singleShot(0, &dialog, [&] {
    QWidget* user = qgui_testing::FindControl(&dialog, webhubdsn::kAdminUserControl);
    user->setFocus();
    // The key code is unknown on purpose: the text carried by the event is what the field would
    // insert. The validator refuses it, so the field must still read "sa" below.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u00e9"));
    QApplication::sendEvent(user, &press);
    QWidget* balloon = nls::BalloonOf(user);
    EXPECT_NE(balloon, nullptr);
    // The guard lets a missing balloon fail the check above without a crash on a null pointer.
    if (balloon != nullptr) EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(qobject_cast<QLineEdit*>(user)->text(), "sa");
    EXPECT_TRUE(
        qobject_cast<QLineEdit*>(qgui_testing::FindControl(&dialog, webhubdsn::kDataSourceControl))
            ->isReadOnly());
    EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "dialog102").empty());
    // Arranged before the click, because the click leads to a modal box that waits for an answer.
    // Control 1 is OK.
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &box);
    qgui_testing::Click(qgui_testing::FindControl(&dialog, 1));
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(configured, "sa");
  EXPECT_TRUE(box.contains("Please see /opt/quendal/bin/PORTAVA_ODBC.log for details."))
      << box.toStdString();
}

TEST_F(WebhubdsnDialogsTest, UpgradeKeepsTheStoredPasswordInDisabledFieldsAndMismatchRefuses) {
  const ConfigurationFields fields{"portava", "sa", "", "portava", "vreb", "vreb"};
  bool configured = false;
  webhubdsn::CDataSourceDlg upgrade(fields, true,
                                    [&](const ConfigurationFields&) { configured = true; });
  // The disabled password fields still hold "vreb" twice, so pressing OK without typing passes the
  // checks and reaches the callback.
  QTimer::singleShot(0, &upgrade, [&] {
    EXPECT_FALSE(
        qgui_testing::FindControl(&upgrade, webhubdsn::kDatabasePasswordControl)->isEnabled());
    qgui_testing::Click(qgui_testing::FindControl(&upgrade, 1));
  });
  EXPECT_EQ(upgrade.exec(), QDialog::Accepted);
  EXPECT_TRUE(configured);

  // The passwords "a" and "b" differ, so OK is refused before the callback would be used, and none
  // is passed.
  webhubdsn::CDataSourceDlg mismatch({"portava", "sa", "", "portava", "a", "b"}, false, nullptr);
  QString box;
  QTimer::singleShot(0, &mismatch, [&] {
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &box);
    qgui_testing::Click(qgui_testing::FindControl(&mismatch, 1));
    // After the box is answered the dialog must still be open. Control 2, Cancel, then ends exec,
    // which would otherwise never return.
    QTimer::singleShot(200, &mismatch, [&] {
      EXPECT_TRUE(mismatch.isVisible());
      qgui_testing::Click(qgui_testing::FindControl(&mismatch, 2));
    });
  });
  EXPECT_EQ(mismatch.exec(), QDialog::Rejected);
  EXPECT_TRUE(box.startsWith("The passwords you entered")) << box.toStdString();
}

TEST_F(WebhubdsnDialogsTest, TheErrorListShowsTheLogsLinesAndTheLoginAsksForAUser) {
  const std::string log = qtest::NamedDirectory("log", true) + "/PORTAVA_ODBC.log";
  // The temporary stream closes at the end of this statement, so the whole file is on disk before
  // the list reads it. It holds four lines, and the blank second one must get a row of its own.
  std::ofstream(log) << "Tue Dec 29 15:00:00 2026\n\nAttempting to locate data source portava:\n"
                        "PortavaDataSource: Operation completed with errors.\n";
  webhubdsn::CErrorListDlg list(log);
  auto* rows = list.findChild<QTreeWidget*>(qgui::ControlName(webhubdsn::kErrorListControl));
  ASSERT_NE(rows, nullptr);
  // Checked with an assertion that ends the test, because the row at index 3 is read next.
  ASSERT_EQ(rows->topLevelItemCount(), 4);
  EXPECT_EQ(rows->topLevelItem(3)->text(0), "PortavaDataSource: Operation completed with errors.");
  EXPECT_EQ(rows->headerItem()->text(0), "Status");
  auto labels = list.findChildren<QLabel*>();
  ASSERT_FALSE(labels.isEmpty());
  EXPECT_EQ(labels.front()->text(),
            "QMXCF5000E PORTAVA configuration encountered errors.\nPlease see below for details:");
  list.show();
  EXPECT_FALSE(qgui_testing::Screenshot(&list, "dialog136").empty());
  // An empty path gives a list without rows and no failure. The temporary dialog lives until the
  // end of the statement, so the tree found in it is still valid when counted.
  EXPECT_EQ(webhubdsn::CErrorListDlg("").findChild<QTreeWidget*>()->topLevelItemCount(), 0);
  // A FIFO where the log should be shows an empty list at once instead of holding the dialog.
  const std::string fifo = log + ".fifo";
  // Opening a FIFO for reading normally waits for a writer, and there is none here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(webhubdsn::CErrorListDlg(fifo).findChild<QTreeWidget*>()->topLevelItemCount(), 0);
  unlink(fifo.c_str());

  webhubdsn::CAdminLoginDlg login("sa");
  QString box;
  // Two rounds in one exec: OK with the user cleared brings the message box and keeps the dialog
  // open, then the later timer types "admin" and presses OK again, which is accepted.
  QTimer::singleShot(0, &login, [&] {
    EXPECT_FALSE(qgui_testing::Screenshot(&login, "dialog141").empty());
    qobject_cast<QLineEdit*>(qgui_testing::FindControl(&login, webhubdsn::kAdminUserControl))
        ->clear();
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &box);
    qgui_testing::Click(qgui_testing::FindControl(&login, 1));
    QTimer::singleShot(200, &login, [&] {
      qgui_testing::Type(qgui_testing::FindControl(&login, webhubdsn::kAdminUserControl), "admin");
      qgui_testing::Click(qgui_testing::FindControl(&login, 1));
    });
  });
  EXPECT_EQ(login.exec(), QDialog::Accepted);
  EXPECT_EQ(box, "Please enter the Administrator User ID.");
  EXPECT_EQ(login.user(), "admin");
}

// The program's dialogs, noting for each step whether the wait cursor was on.
class WatchedDialogs : public webhubdsn::QtDataSourceDialogs {
 public:
  // The base class runs first, so the note tells whether it really set the cursor. The returned
  // object must reach the caller, as the wait indication belongs to whoever holds it.
  std::unique_ptr<webhubdsn::WaitIndication> ShowWait() override {
    auto wait = QtDataSourceDialogs::ShowWait();
    steps.push_back(Waiting() ? "wait" : "wait without its cursor");
    return wait;
  }
  // Noted before the base class opens the dialog, so the cursor is judged as it stood when the
  // user was about to be asked.
  bool RunAdminLogin(std::string* user, std::string* password) override {
    steps.push_back(Waiting() ? "login under the wait cursor" : "login");
    return QtDataSourceDialogs::RunAdminLogin(user, password);
  }
  void ShowLog(const std::string& path) override {
    steps.push_back(Waiting() ? "log under the wait cursor" : "log");
    QtDataSourceDialogs::ShowLog(path);
  }
  // Qt returns null when no override cursor is set, so that is tested before the shape is read.
  static bool Waiting() {
    return QApplication::overrideCursor() != nullptr &&
           QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  }
  // Filled in the order of the calls; the tests compare the whole list, so an extra or missing
  // step fails them too.
  std::vector<std::string> steps;
};

TEST_F(WebhubdsnDialogsTest, AFailingUninstallShowsTheErrorListWithTheLogsLines) {
  const std::string home = qtest::NamedDirectory("home", true);
  const std::string odbc = qtest::NamedDirectory("odbc", true);
  // Done before the application is built and run, so that the run works on the test's own
  // directories.
  webhubdsn_test::PointAt(home, odbc);
  WatchedDialogs dialogs;
  webhubdsn::CDataSourceApp app(home + "/bin", &dialogs, 0);
  // The login is cancelled: the first statement has no credentials and fails.
  qgui_testing::AnswerModalLater([](QWidget* login) {
    EXPECT_EQ(login->objectName(), "d141");
    EXPECT_EQ(
        qobject_cast<QLineEdit*>(qgui_testing::FindControl(login, webhubdsn::kAdminUserControl))
            ->text(),
        "postgres")
        << "PostgreSQL's administrator is proposed";
    qgui_testing::AnswerModalLater([](QWidget* list) {
      EXPECT_EQ(list->objectName(), "d136");
      auto* rows = list->findChild<QTreeWidget*>(qgui::ControlName(webhubdsn::kErrorListControl));
      std::string shown;
      // The null test in the loop lets a missing tree end in a failed text check and not in a
      // crash. The rows are joined so that the message may stand in any of them.
      for (int row = 0; rows != nullptr && row < rows->topLevelItemCount(); ++row)
        shown += rows->topLevelItem(row)->text(0).toStdString() + "\n";
      EXPECT_NE(shown.find("Database delete statements failed: Possibly invalid database "
                           "administrator password or database does not exist."),
                std::string::npos)
          << shown;
      qgui_testing::Click(qgui_testing::FindControl(list, 1));
    });
    qgui_testing::Click(qgui_testing::FindControl(login, 2));
  });
  // Run returns only after both dialogs have been answered; the cancelled login makes the
  // uninstall fail with 1.
  EXPECT_EQ(app.Run({"-x", "-dGone"}), 1);
  // The statements run under the wait cursor; the user's dialogs do not.
  EXPECT_EQ(dialogs.steps, (std::vector<std::string>{"login", "wait", "log"}));
  EXPECT_FALSE(WatchedDialogs::Waiting());
}

TEST_F(WebhubdsnDialogsTest, AFailedConfigurationRanUnderTheWaitCursor) {
  const std::string home = qtest::NamedDirectory("home", true);
  const std::string odbc = qtest::NamedDirectory("odbc", true);
  webhubdsn_test::PointAt(home, odbc);
  WatchedDialogs dialogs;
  webhubdsn::CDataSourceApp app(home + "/bin", &dialogs, 0);
  // OK on the configuration dialog; without a driver the set-up fails and the log shows.
  qgui_testing::AnswerModalLater([](QWidget* configuration) {
    EXPECT_EQ(configuration->objectName(), "d102");
    qgui_testing::AnswerModalLater(
        [](QWidget* list) { qgui_testing::Click(qgui_testing::FindControl(list, 1)); });
    qgui_testing::Click(qgui_testing::FindControl(configuration, 1));
  });
  // The password switch matters: the default one is not shown outside upgrade mode, and OK refuses
  // an empty field. With "pw" shown in both fields the checks pass and the set-up starts. The run
  // returns 0 although the error list was shown, unlike the failed uninstall, which returns 1.
  EXPECT_EQ(app.Run({"-dGone", "-zpw"}), 0);
  // No login step appears, since the administrator's fields are part of the configuration dialog
  // itself.
  EXPECT_EQ(dialogs.steps, (std::vector<std::string>{"wait", "log"}));
  EXPECT_FALSE(WatchedDialogs::Waiting());
}

TEST_F(WebhubdsnDialogsTest, ALogThatCannotBeOpenedGivesTheFileErrorBox) {
  const std::string home = qtest::NamedDirectory("home", true);
  webhubdsn_test::PointAt(home, qtest::NamedDirectory("odbc", true));
  // A regular file used as a directory makes the open fail for every user, even one whom file
  // permissions would not stop. The system's reason, "Not a directory", ends the text of the box.
  const std::string blocker = home + "/a-file";
  std::ofstream(blocker) << "not a directory";
  webhubdsn::QtDataSourceDialogs dialogs;
  webhubdsn::CDataSourceApp app(home + "/bin", &dialogs, 0);
  QString box;
  // Set before Run, because the box opens inside it and Run cannot return until the box is
  // answered.
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &box);
  EXPECT_EQ(app.Run({"-l" + blocker + "/x.log"}), 1);
  EXPECT_EQ(box,
            QString::fromStdString("Cannot open the file " + blocker + "/x.log.\nNot a directory"));
}

}  // namespace
