// The command end to end, offscreen: dialog 152 selects all, dialog 151 gets the host, the
// account and "USER.CATLIB", and the files go to the partitioned-data-set double over TLS
// with a certificate the test made. The questions' answers decide what is sent; refused
// puts, refused connections and certificates, plain FTP and hostile servers end as the
// user is told. No file the run wrote, no status text and no box holds the password.
#include "svctransferview/transfer_window.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <deque>

#include "../../../../frame/tests/dialog_case.h"
#include "ftp_pds/ftp_pds_peer.h"
#include "langkit/langkit.h"
#include "qgui_testing/offscreen.h"
#include "qtest/free_port.h"
#include "qtest/test_certificates.h"
#include "svcframe/main_frame.h"
#include "svctransferview/transfer_dialogs.h"

namespace {

namespace fs = std::filesystem;
using qgui_testing::Click;
using qgui_testing::FindControl;

constexpr char kPassword[] = "Mvs-Pass-5519";

// Answers every modal window while it lives: dialog 152 with Select All and OK, dialog 151
// with the login, questions from a queue of answers and every other box with OK. What the
// user saw is kept.
class ModalDriver {
 public:
  // The command under test blocks in modal event loops, and a timer still fires inside those. The
  // driver must therefore exist before the command starts, and it looks for a new modal window
  // every 20 milliseconds.
  ModalDriver(svctransfer::FtpLogin login, std::deque<QMessageBox::StandardButton> answers)
      : login_(std::move(login)), answers_(std::move(answers)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] { Answer(); });
    poll_.start(20);
  }

  std::vector<std::string> boxes;
  int questions = 0;
  bool screenshots = false;

 private:
  void Answer() {
    QWidget* modal = QApplication::activeModalWidget();
    // A later window may take an earlier one's address: the mark is on the object.
    if (modal == nullptr || !modal->isVisible() || modal->property("answered").toBool()) return;
    // The mark is set before the first click, so a later poll that still finds this window open
    // does not answer it twice.
    modal->setProperty("answered", true);
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      boxes.push_back(box->text().toStdString());
      QMessageBox::StandardButton button = QMessageBox::Ok;
      // A Yes button tells a question from a plain message. Only questions are counted and use up
      // the queue.
      if (box->button(QMessageBox::Yes) != nullptr) {
        ++questions;
        // With the queue empty, a three-button question is cancelled.
        button = answers_.empty() ? QMessageBox::Cancel : answers_.front();
        if (!answers_.empty()) answers_.pop_front();
      }
      box->button(button)->click();
    } else if (modal->objectName() == qgui::ControlName(svctransferview::kSelectCatalogDialog)) {
      Click(FindControl(modal, svctransferview::kSelectAllButton));
      if (screenshots) EXPECT_FALSE(qgui_testing::Screenshot(modal, "dialog152").empty());
      // Control 1 is the OK button. It is pressed last, after the rows have been selected.
      Click(FindControl(modal, 1));
    } else if (modal->objectName() == qgui::ControlName(svctransferview::kFtpSupportDialog)) {
      auto type = [modal](int number, const std::string& text) {
        qobject_cast<QLineEdit*>(FindControl(modal, number))->setText(QString::fromStdString(text));
      };
      type(svctransferview::kHostEdit, login_.host);
      type(svctransferview::kUserEdit, login_.user);
      type(svctransferview::kPasswordEdit, login_.password);
      type(svctransferview::kDataSetEdit, login_.dataSet);
      if (screenshots) EXPECT_FALSE(qgui_testing::Screenshot(modal, "dialog151").empty());
      Click(FindControl(modal, 1));
    }
  }

  svctransfer::FtpLogin login_;
  std::deque<QMessageBox::StandardButton> answers_;
  // Declared last and so destroyed first: the timer is gone before the login and the queue that
  // its handler uses.
  QTimer poll_;
};

// Sets up both ends of a transfer under one test directory: the portal's install directory on this
// side and the double's data sets on the other. The certificates are made once for the whole
// suite, while files and environment are renewed for each test.
class TransferWindowTest : public svcframe_testing::DialogCase {
 protected:
  static void SetUpTestSuite() {
    DialogCase::SetUpTestSuite();
    certificates_ = new qtest::TestCertificates();
  }
  static void TearDownTestSuite() {
    delete certificates_;
    DialogCase::TearDownTestSuite();
  }

  void SetUp() override {
    DialogCase::SetUp();
    std::string missing = ftp_pds::MissingPackages();
    // A missing package fails the test instead of skipping it, so a run without the double cannot
    // pass for a good one.
    ASSERT_TRUE(missing.empty()) << "the FTP double needs: " << missing;
    ASSERT_TRUE(certificates_->ok()) << certificates_->error();
    UErrorCode error = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), error);
    uint32_t status = 0;
    InitThreadNLS(nullptr, 0x402, &status);
    ASSERT_EQ(status, 0u);
    portal_ = root_ / "cindrax";
    fs::create_directories(portal_ / "malvoatr");
    fs::create_directories(portal_ / "rqlbcatl");
    // The three files become the members ampleatr, qlxatr and abccat. With AMPLEATR already on the
    // host, a test starts with one existing member and two new ones.
    WriteFile(portal_ / "malvoatr" / "k_c_sample.atr", "sample one\nsample two\n");
    WriteFile(portal_ / "malvoatr" / "qlx.atr", "attribute\n");
    WriteFile(portal_ / "rqlbcatl" / "abc.cat", "catalog\n");
    WriteFile(portal_ / "k_c_sampleWIDRM.LVL", "Title=Application support for Sample Agent\n");
    members_ = root_ / "host" / "USER" / "CATLIB";
    fs::create_directories(members_);
    fs::create_directories(root_ / "state");
    // The content differs from the local file's, so a check can tell whether the member was
    // overwritten.
    WriteFile(members_ / "AMPLEATR", "old\r\n");
    // The client is told to accept the test's own authority, without which the double's
    // certificate would be refused.
    setenv("SVCPANEL_FTP_CA_FILE", certificates_->authority().c_str(), 1);
    // The short limit lets the cases with a silent or slow server end within the bound they are
    // held to.
    setenv("SVCPANEL_FTP_TIMEOUT", "3", 1);
    // The failing-connection test ends with this variable set, so it has to be removed for
    // whatever runs next in the same process.
    unsetenv("SVCPANEL_FTP_ALLOW_PLAIN");
  }

  // Starts the double and points the client at its port through the environment, so it has to be
  // called before Run. The leaf chooses the certificate the double shows and has no effect when
  // the double is plain.
  std::unique_ptr<ftp_pds::FtpPdsPeer> Start(ftp_pds::PeerOptions peer,
                                             const char* leaf = "server") {
    peer.password = kPassword;
    if (!peer.plain) {
      peer.certificate = certificates_->certificate(leaf);
      peer.key = certificates_->key(leaf);
    }
    auto started = std::make_unique<ftp_pds::FtpPdsPeer>((root_ / "host").string(),
                                                         (root_ / "state").string(), peer);
    // A port of 0 means the double did not come up. The check does not stop the test, so later
    // failures may follow from this one.
    EXPECT_GT(started->port(), 0) << "ftp_pds.py did not start";
    setenv("SVCPANEL_FTP_PORT", std::to_string(started->port()).c_str(), 1);
    return started;
  }

  // The command with the given answers; the boxes the user saw.
  bool Run(ModalDriver& driver) {
    // This returns only when the whole transfer is over, with the driver answering from inside it.
    // The driver has to be made by the caller beforehand.
    bool confirmed = svctransferview::TransferSupportFiles(&frame_, portal_.string());
    // Read after the command has returned, so this is the text left standing and not one shown on
    // the way.
    statuses_ = frame_.statusBar()->currentMessage().toStdString();
    for (const std::string& box : driver.boxes)
      EXPECT_EQ(box.find(kPassword), std::string::npos) << box;
    return confirmed;
  }

  static svctransfer::FtpLogin Login() { return {"127.0.0.1", "user", kPassword, "USER.CATLIB"}; }

  void ExpectNoPasswordWritten() {
    EXPECT_EQ(WrittenText().find(kPassword), std::string::npos);
    // The variable may be unset, and a path cannot be built from a null pointer, hence the empty
    // string. With no directory named, the search of the screenshots is skipped.
    std::string shots =
        (fs::path(std::getenv("QUENDAL_SCREENSHOTS") ? std::getenv("QUENDAL_SCREENSHOTS") : ""))
            .string();
    if (!shots.empty() && fs::exists(shots))
      for (const auto& entry : fs::recursive_directory_iterator(shots))
        if (entry.is_regular_file())
          EXPECT_EQ(FileText(entry.path()).find(kPassword), std::string::npos) << entry.path();
  }

  static qtest::TestCertificates* certificates_;
  svcframe::CMainFrame frame_{[] { return false; }};
  fs::path portal_;
  fs::path members_;
  std::string statuses_;
};

qtest::TestCertificates* TransferWindowTest::certificates_ = nullptr;

// Both runs use the same host directory. The first finds one existing member and offers three
// buttons, where No sends the two new files. After it all three members exist, so the second
// question has two buttons and Yes replaces them all.
TEST_F(TransferWindowTest, ThreeButtonNoSendsNewMembersAndYesSendsAll) {
  auto peer = Start({});
  {
    ModalDriver driver(Login(), {QMessageBox::No});
    driver.screenshots = true;
    EXPECT_TRUE(Run(driver));
    // The question comes first and the completion message second.
    ASSERT_EQ(driver.boxes.size(), 2u);
    EXPECT_EQ(
        driver.boxes[0],
        "The following files already exist on the host:\nAMPLEATR\n\nThe following files "
        "are new:\nqlxatr, abccat\n\nFiles should not be replaced unless instructed by the "
        "Readme or Helmora Global Services.\nSelect Yes to overwrite the files anyway, select "
        "No to copy only new files, Cancel to end copy.");
    EXPECT_EQ(driver.boxes[1], "FTP operation completed successfully.");
  }
  // The old text shows that No left the existing member alone.
  EXPECT_EQ(FileText(members_ / "AMPLEATR"), "old\r\n");
  // The local file ends its line with a line feed alone; on the host it ends with carriage return
  // and line feed.
  EXPECT_EQ(FileText(members_ / "QLXATR"), "attribute\r\n");
  EXPECT_EQ(FileText(members_ / "ABCCAT"), "catalog\r\n");
  std::string commands = peer->Commands();
  // The qualifier, its data-set listing, then the data set.
  size_t qualifier = commands.find("CWD 'USER'\nPORT ");
  ASSERT_NE(qualifier, std::string::npos) << commands;
  // The search starts at the qualifier, so it also proves the order: the listing confirms the data
  // set before it is entered.
  size_t listing = commands.find("LIST *\nCWD CATLIB\n", qualifier);
  EXPECT_NE(listing, std::string::npos) << commands;
  EXPECT_EQ(commands.find("STOR ampleatr"), std::string::npos);
  {
    ModalDriver driver(Login(), {QMessageBox::Yes});
    EXPECT_TRUE(Run(driver));
    // The first driver is gone by now, so this counts the second run's question alone.
    EXPECT_EQ(driver.questions, 1);
    EXPECT_EQ(driver.boxes.back(), "FTP operation completed successfully.");
  }
  EXPECT_EQ(FileText(members_ / "AMPLEATR"), "sample one\r\nsample two\r\n");
  EXPECT_EQ(statuses_, "");
  ExpectNoPasswordWritten();
}

// With the two members added here all three files exist on the host, so no new ones are left to
// offer. No then sends nothing and leaves out the completion box. The command still returns true,
// since its result speaks of the login dialog and not of files sent.
TEST_F(TransferWindowTest, TwoButtonNoSendsNothingAndShowsNoCompletion) {
  WriteFile(members_ / "QLXATR", "old\r\n");
  WriteFile(members_ / "ABCCAT", "old\r\n");
  auto peer = Start({});
  ModalDriver driver(Login(), {QMessageBox::No});
  EXPECT_TRUE(Run(driver));
  ASSERT_EQ(driver.boxes.size(), 1u);
  // The warning follows the list of existing members directly, which shows that the part about new
  // files is left out when there are none. The names come in sending order, attributes before
  // catalogs.
  EXPECT_NE(driver.boxes[0].find("AMPLEATR, QLXATR, ABCCAT\n\nFiles should not"), std::string::npos)
      << driver.boxes[0];
  EXPECT_NE(driver.boxes[0].find("Would you like to overwrite the files anyway?"),
            std::string::npos);
  EXPECT_EQ(peer->Commands().find("STOR"), std::string::npos);
  EXPECT_EQ(FileText(members_ / "QLXATR"), "old\r\n");
  ExpectNoPasswordWritten();
}

// One refused file does not stop the run: the files before and after it are sent, and the
// completion message still appears after the error.
TEST_F(TransferWindowTest, RefusedPutIsReportedAndTheOthersGo) {
  auto peer = Start({.refuse = {"QLXATR"}});
  ModalDriver driver(Login(), {QMessageBox::Yes});
  EXPECT_TRUE(Run(driver));
  // In order these are the question, the error for the refused file and the completion message.
  ASSERT_EQ(driver.boxes.size(), 3u);
  // The box names the local file by its full path, not the member. What follows the number's line
  // is left open, so just the beginning is compared.
  EXPECT_EQ(
      driver.boxes[1].rfind(
          "QMXCF8033E Cannot put file " + (portal_ / "malvoatr/qlx.atr").string() + ": 12003\n", 0),
      0u)
      << driver.boxes[1];
  EXPECT_EQ(driver.boxes[2], "FTP operation completed successfully.");
  // The refused put must not leave an empty member behind.
  EXPECT_FALSE(fs::exists(members_ / "QLXATR"));
  EXPECT_EQ(FileText(members_ / "ABCCAT"), "catalog\r\n");
  EXPECT_EQ(FileText(members_ / "AMPLEATR"), "sample one\r\nsample two\r\n");
  ExpectNoPasswordWritten();
}

// Takes the connection through a closed port, a certificate of unknown origin, servers without
// TLS, and servers that stay silent, send too slowly or send too much. The command returns true
// even here, because the login dialog was confirmed.
TEST_F(TransferWindowTest, FailedConnectionsEndWithinTheirBounds) {
  struct Case {
    const char* what;
    const char* mode;  // nullptr: a closed port
    bool plain;
    const char* leaf;
    bool allowPlain;
    const char* box;  // the start of the one box shown
  } cases[] = {
      {"closed port", nullptr, false, "server", false,
       "QMXCF8034E Cannot establish connection: 12029\n"},
      {"untrusted certificate", "pds", false, "untrusted", false,
       "QMXCF8034E Cannot establish connection: 12157\n"},
      {"plain server, not allowed", "pds", true, "server", false,
       "QMXCF8034E Cannot establish connection: 12158\n"},
      {"plain server, allowed", "pds", true, "server", true, "The following files already exist"},
      {"silent server", "silent", true, "server", true,
       "QMXCF8034E Cannot establish connection: 12002\n"},
      {"trickling greeting", "trickle", true, "server", true,
       "QMXCF8034E Cannot establish connection: 12002\n"},
      {"oversized listing", "hugelist", true, "server", true,
       "QMXCF8034E Cannot establish connection: 12153\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set or removed in each round, so a case does not inherit the choice of the one before it.
    if (c.allowPlain)
      setenv("SVCPANEL_FTP_ALLOW_PLAIN", "1", 1);
    else
      unsetenv("SVCPANEL_FTP_ALLOW_PLAIN");
    std::unique_ptr<ftp_pds::FtpPdsPeer> peer;
    qtest::LoopbackSocket closed;
    if (c.mode != nullptr) {
      ftp_pds::PeerOptions options;
      options.mode = c.mode;
      options.plain = c.plain;
      peer = Start(options, c.leaf);
    } else {
      // The socket is bound and kept open for the whole case, so the port number stays reserved
      // while the client is refused there.
      closed = qtest::BindLoopback(SOCK_STREAM);
      setenv("SVCPANEL_FTP_PORT", std::to_string(closed.port).c_str(), 1);
    }
    // The answer is needed just where a plain server is allowed and the transfer gets as far as
    // its question; Cancel ends it there.
    ModalDriver driver(Login(), {QMessageBox::Cancel});
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(Run(driver));
    // A limit on single reads is not enough for the trickling server, since each small piece would
    // start it afresh. The bound on the whole run shows that the total time is limited too.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12));
    ASSERT_FALSE(driver.boxes.empty());
    // The first box decides the case, and it is compared from its start up to the end of the
    // expected text.
    EXPECT_EQ(driver.boxes[0].rfind(c.box, 0), 0u) << driver.boxes[0];
    // Where plain FTP is not allowed, the client has to give up before it sends the user name.
    // This holds for the plain server as well as for the one whose certificate is not accepted.
    if (peer && !c.allowPlain) EXPECT_EQ(peer->Commands().find("USER"), std::string::npos);
    if (closed.fd >= 0) close(closed.fd);
  }
  // The cases with plain FTP allowed must leave a note in the log that the connection had no
  // encryption.
  EXPECT_NE(LogText().find("without TLS"), std::string::npos);
  ExpectNoPasswordWritten();
}

}  // namespace
