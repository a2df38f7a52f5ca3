// The dialogs offscreen: logons through pam_matrix (see CMakeLists.txt), the running
// user's report, the inventory against the system's tools, saving, and the About dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "langkit/langkit.h"
#include "qfn/profile.h"
#include "qfn/ras1.h"
#include "qfn/system_error.h"
#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"
#include "qvrlogin/qvrlogin_dialog.h"
#include "tool_output.h"

namespace {

using qvrlogin_test::FirstWord;
using qvrlogin_test::Output;
namespace fs = std::filesystem;
using qgui_testing::Click;
using qgui_testing::FindControl;

constexpr const char* kMatrixUser = "daemon";
constexpr const char* kMatrixPassword = "Matrix-Secret-7";

class QvrloginWindowTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    for (const char* module : {"QVRLOGIN_PAM_MATRIX", "QVRLOGIN_PAM_WRAPPER"}) {
      const char* path = std::getenv(module);
      ASSERT_TRUE(path != nullptr && fs::exists(path))
          << module << ": pam_wrapper and its pam_matrix module are needed (package pam-wrapper)";
    }
    uint32_t status = 0;
    InitThreadNLS(nullptr, 0x402, &status);
    ASSERT_LE(status, 3u);
  }

  // The pane's text with the line ends as typed into it.
  static std::string Pane(const qvrlogin::CQvrloginDlg& dialog) {
    std::string text = dialog.OutputText().toStdString();
    std::erase(text, '\r');
    return text;
  }

  static void Gather(qvrlogin::CQvrloginDlg& dialog, const QString& logonId,
                     const QString& password, bool user = true, bool system = true) {
    auto* id = qobject_cast<QLineEdit*>(FindControl(&dialog, qvrlogin::kLogonIdEdit));
    auto* secret = qobject_cast<QLineEdit*>(FindControl(&dialog, qvrlogin::kPasswordEdit));
    ASSERT_TRUE(id && secret);
    id->setText(logonId);
    secret->setText(password);
    qobject_cast<QCheckBox*>(FindControl(&dialog, qvrlogin::kUserCheck))->setChecked(user);
    qobject_cast<QCheckBox*>(FindControl(&dialog, qvrlogin::kSystemCheck))->setChecked(system);
    Click(FindControl(&dialog, qvrlogin::kGatherButton));
    // The password box keeps nothing once the logon has used it.
    EXPECT_TRUE(secret->text().isEmpty());
  }

  static bool SaveEnabled(qvrlogin::CQvrloginDlg& dialog) {
    return FindControl(&dialog, qvrlogin::kSaveButton)->isEnabled();
  }
};

// Every file below root that holds the text.
std::vector<std::string> FilesHolding(const fs::path& root, const std::string& text) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (bytes.str().find(text) != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

TEST_F(QvrloginWindowTest, LogonOfAMatrixUserGivesItsSidsAndNoTraceOfThePassword) {
  const std::string account = Output({"getent", "passwd", kMatrixUser});
  std::vector<std::string> fields;
  std::istringstream in(account);
  for (std::string field; std::getline(in, field, ':');) fields.push_back(field);
  ASSERT_GE(fields.size(), 4u) << account;
  const std::string host = FirstWord(Output({"hostname"}));
  const fs::path folder = qtest::NamedDirectory("save", true);
  qvrlogin::CQvrloginDlg dialog(folder.string() + "/");
  static std::vector<std::string> traced;
  RAS1_SetWriter([](void*, const char* line, size_t length) { traced.emplace_back(line, length); },
                 nullptr);
  ASSERT_EQ(RAS1_Configure("ALL"), 0);
  Gather(dialog, kMatrixUser, kMatrixPassword, true, false);
  RAS1_SetWriter(nullptr, nullptr);
  EXPECT_FALSE(traced.empty());
  for (const std::string& line : traced) EXPECT_EQ(line.find(kMatrixPassword), std::string::npos);
  const std::string pane = Pane(dialog);
  EXPECT_NE(
      pane.find("USER SID:\n\nSID:\t\tS-1-22-1-" + fields[2] + "\nUse:\t\tUser SID\nName:\t\t" +
                kMatrixUser + "\nDomain Name:\t" + host + "\n"),
      std::string::npos)
      << pane;
  EXPECT_NE(pane.find("SID:\t\tS-1-22-2-" + fields[3] + "\nUse:\t\tGroup SID\n"),
            std::string::npos);
  // Another user's token has no logon SID of this session.
  EXPECT_EQ(pane.find("[Logon SID]"), std::string::npos);
  EXPECT_FALSE(SaveEnabled(dialog));  // nothing of the system was gathered
  const std::vector<std::string> holders = FilesHolding(qtest::TestCaseRoot(), kMatrixPassword);
  EXPECT_TRUE(holders.empty()) << holders.front();
  EXPECT_EQ(pane.find(kMatrixPassword), std::string::npos);
}

TEST_F(QvrloginWindowTest, WrongPasswordShowsTheLogonFailureAndStillGathers) {
  qvrlogin::CQvrloginDlg dialog;
  Gather(dialog, kMatrixUser, "Wrong-Guess-3");
  const std::string pane = Pane(dialog);
  EXPECT_EQ(pane.rfind("Logon failure: unknown user name or bad password.\n", 0), 0u) << pane;
  EXPECT_EQ(pane.find("USER SID:"), std::string::npos);
  EXPECT_NE(pane.find("SYSTEM INFORMATION:"), std::string::npos);
  EXPECT_TRUE(SaveEnabled(dialog));
}

TEST_F(QvrloginWindowTest, EmptyLogonIdReportsTheRunningUser) {
  qvrlogin::CQvrloginDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), "Qvrlogin");
  EXPECT_FALSE(dialog.windowIcon().isNull());
  Gather(dialog, "", "");
  const std::string pane = Pane(dialog);
  EXPECT_NE(pane.find("\nName:\t\t" + FirstWord(Output({"id", "-un"})) + "\n"), std::string::npos);
  std::istringstream groups(Output({"id", "-G"}));
  for (std::string gid; groups >> gid;)
    EXPECT_NE(pane.find("SID:\t\tS-1-22-2-" + gid + "\n"), std::string::npos) << gid;
  EXPECT_NE(pane.find("Use:\t\tLogon SID\nName:\t\t[Logon SID]\nDomain Name:\t\n"),
            std::string::npos);
  ASSERT_EQ(getuid(), 0u) << "the administrator lines need a run as root";
  EXPECT_NE(pane.find("SID:\t\tS-1-5-32-544\nUse:\t\tAlias SID\nName:\t\tAdministrators\n"),
            std::string::npos);
  EXPECT_NE(pane.find("\nHas Admin Privileges? YES\n"), std::string::npos);
  EXPECT_NE(
      pane.find(
          "Priveleges\ncap_chown\n\tSE_PRIVILEGE_ENABLED_BY_DEFAULT\n\tSE_PRIVILEGE_ENABLED\n"),
      std::string::npos);

  // The inventory agrees with the system's tools of the same run.
  const std::string host = FirstWord(Output({"hostname"}));
  const std::string address = FirstWord(Output({"getent", "ahostsv4", host}));
  EXPECT_NE(pane.find("\nLocal host name = " + host + "\nLocal Host IP Address: " + address + "\n"),
            std::string::npos)
      << pane;
  EXPECT_NE(pane.find("\nCPUs: " + FirstWord(Output({"nproc"})) + "\n"), std::string::npos);
  std::istringstream free(Output({"free", "-b"}));
  std::string line, label;
  uint64_t total = 0;
  std::getline(free, line);
  std::getline(free, line);
  std::istringstream(line) >> label >> total;
  EXPECT_NE(pane.find("\nTotal Physical memory = " + std::to_string(total >> 20) + "M\n"),
            std::string::npos);

  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.resize(760, 560);
  QCoreApplication::processEvents();
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "qvrlogin").empty());
}

TEST_F(QvrloginWindowTest, BothBoxesClearedShowOnlyString105AndSaveWaitsForAnInventory) {
  qvrlogin::CQvrloginDlg dialog;
  EXPECT_FALSE(SaveEnabled(dialog));
  Gather(dialog, "", "", false, false);
  EXPECT_EQ(Pane(dialog), "ERROR: Select type of data to gather.\n");
  EXPECT_FALSE(SaveEnabled(dialog));
  Gather(dialog, "", "", true, false);
  EXPECT_FALSE(SaveEnabled(dialog));
  Gather(dialog, "", "", false, true);
  EXPECT_TRUE(SaveEnabled(dialog));
  EXPECT_EQ(Pane(dialog).rfind("\nSYSTEM INFORMATION:\n", 0), 0u);
}

TEST_F(QvrloginWindowTest, SaveWritesTheSectionsAndASecondSaveReplacesThem) {
  const fs::path folder = qtest::NamedDirectory("save", true);
  const fs::path file = folder / "qvrloginSysInfo.dat";
  qvrlogin::CQvrloginDlg dialog(folder.string() + "/");
  Gather(dialog, "", "", false, true);
  ASSERT_TRUE(SaveEnabled(dialog));
  QString message;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &message);
  Click(FindControl(&dialog, qvrlogin::kSaveButton));
  EXPECT_EQ(message.toStdString(), "Data successfully written to " + file.string());
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  const std::string host = FirstWord(Output({"hostname"}));
  EXPECT_EQ(qfn::GetProfileString(file, "Local Hostname", "Host", ""), host);
  EXPECT_EQ(qfn::GetProfileString(file, "Local Host IP Address", "IP Address", ""),
            FirstWord(Output({"getent", "ahostsv4", host})));
  EXPECT_EQ(qfn::GetProfileString(file, "Processors", "Number", ""), FirstWord(Output({"nproc"})));
  const std::string model = qvrlogin_test::CpuModelName();
  ASSERT_FALSE(model.empty()) << "this machine's /proc/cpuinfo names no model";
  EXPECT_EQ(qfn::GetProfileString(file, "Processors", "CPU Name", ""), model);
  EXPECT_EQ(qfn::GetProfileSectionNames(file),
            (std::vector<std::string>{"Helmora Sarvik SysInfo Version", "Local Hostname",
                                      "Local Host IP Address", "Windows OS", "Internet Explorer",
                                      "JAVA", "Memory", "Processors"}));

  // Stale values put in by hand are replaced by the next save.
  ASSERT_EQ(qfn::WriteProfileString(file, "Local Hostname", "Host", "stale-host"), 0);
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &message);
  Click(FindControl(&dialog, qvrlogin::kSaveButton));
  EXPECT_EQ(qfn::GetProfileString(file, "Local Hostname", "Host", ""), host);
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(QvrloginWindowTest, SaveFailuresShowTheirErrorsAndNoSuccess) {
  const fs::path folder = qtest::NamedDirectory("fail", true);
  {
    // No such folder: the store cannot be made, and the pane says why.
    qvrlogin::CQvrloginDlg dialog((folder / "missing").string() + "/");
    Gather(dialog, "", "", false, true);
    Click(FindControl(&dialog, qvrlogin::kSaveButton));
    EXPECT_EQ(dialog.OutputText().toStdString(), qfn::SystemErrorText(ENOENT));
  }
  {
    // A folder in the file's place: the sections cannot be written.
    fs::create_directory(folder / "qvrloginSysInfo.dat");
    qvrlogin::CQvrloginDlg dialog(folder.string() + "/");
    Gather(dialog, "", "", false, true);
    QString message;
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &message);
    Click(FindControl(&dialog, qvrlogin::kSaveButton));
    EXPECT_EQ(message.toStdString().rfind("QMXCF6101E WritePrivateProfileSection failed.", 0), 0u)
        << message.toStdString();
    EXPECT_EQ(message.indexOf("successfully"), -1);
  }
}

TEST_F(QvrloginWindowTest, TheWindowMenuOpensTheAboutDialog) {
  qvrlogin::CQvrloginDlg dialog;
  ASSERT_NE(dialog.AboutAction(), nullptr);
  EXPECT_EQ(dialog.AboutAction()->text(), "&About Qvrlogin...");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QString title;
  std::string shot;
  qgui_testing::AnswerModalLater([&](QWidget* modal) {
    title = modal->windowTitle();
    shot = qgui_testing::Screenshot(modal, "about");
    static_cast<QDialog*>(modal)->accept();
  });
  dialog.AboutAction()->trigger();
  EXPECT_EQ(title, "About Qvrlogin");
  EXPECT_FALSE(shot.empty());
}

}  // namespace
