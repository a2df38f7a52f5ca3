// The key scripts through the admin script's double in a test install tree: the words it
// gets, the password in its environment only, the capture file, start failures and the
// deadline, and the service log.
#include "svcportal/single_sign_on.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "admin_script_double.h"
#include "qtest/case_directory.h"
#include "svcbase/log.h"

namespace {

using svcportal::CSingleSignOn;
using svcportal::KeyOperation;
using svcportal_testing::AdminScriptDouble;
using svcportal_testing::ReadText;

// Runs the import and export key scripts through CSingleSignOn against a double of the admin
// script, then checks what reached the double, what was captured and what was logged. Each test
// works in a directory of its own, which SetUp empties before it opens the service log there.
// SetMode tells the double how to behave and must come before the run it is meant for. The results
// are then read back from files under that directory.
class SingleSignOnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    // Clears what an earlier run left, so an old log or capture file cannot satisfy a check.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
  }
  // Reads the file anew on each call, so it shows what has been logged up to that moment.
  std::string Log() const { return ReadText(root_ / "svcpanel.log"); }
  std::string Capture() const { return ReadText(root_ / "logs/in_out.log"); }

  std::filesystem::path root_;
};

TEST_F(SingleSignOnTest, KeyScriptsGetTheirWordsAndThePasswordInTheEnvironmentOnly) {
  AdminScriptDouble script(root_);
  CSingleSignOn sso(root_.string());
  // Holds backslashes, one of them at the end, a space and a two-byte UTF-8 letter: characters
  // that quoting, word splitting or path conversion would change.
  const std::string password = "pa\\ss w\xC3\xB6rd\\";
  struct Case {
    KeyOperation operation;
    const char* chosen;
    const char* mode;
    const char* keyScript;
    const char* logLine;
    int result;
  } cases[] = {
      {KeyOperation::kImport, "\\keys\\in\\sso keys.txt", "exit 0", "importKeys.jacl",
       "Execution script ImportKeys succeed.\n", 0},
      {KeyOperation::kExport, "C:\\keys\\out.txt", "exit 3", "exportKeys.jacl",
       "Execution script ExportKeys failed.\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyScript);
    script.SetMode(c.mode);
    EXPECT_EQ(sso.RunKeyScript(c.operation, c.chosen, password), c.result);
    const std::string program = (root_ / "CINDRAXJ/bin/gantadm.bat").string();
    // The chosen path loses its drive and its backslashes become slashes: "C:\keys\out.txt"
    // arrives as "/keys/out.txt". The space in "sso keys.txt" must not split the word.
    const std::string expectedFile =
        c.operation == KeyOperation::kImport ? "/keys/in/sso keys.txt" : "/keys/out.txt";
    const std::vector<std::string> words = {"-conntype", "SOAP", "-f",
                                            (root_ / "CINDRAXJ/scripts" / c.keyScript).string(),
                                            expectedFile};
    // Compares the whole list, so an extra, missing or reordered word fails.
    EXPECT_EQ(script.Lines("args"), words);
    // The password must arrive byte for byte, without the slash conversion applied to the path.
    EXPECT_EQ(script.TakePassword(), password);
    const std::vector<std::string> cmdline = script.Lines("cmdline");
    EXPECT_EQ(cmdline.back(), expectedFile);
    // Searches for the part before the space, which would be found even if the password had been
    // split into several words.
    for (const std::string& word : cmdline) EXPECT_EQ(word.find("pa\\ss"), std::string::npos);
    EXPECT_NE(Log().find(c.logLine), std::string::npos);
    // The script's exit code is both returned and logged: "exit 3" gives 3, "Return: 3" and the
    // "failed" line.
    EXPECT_NE(Log().find("Return: " + std::to_string(c.result) + " \n"), std::string::npos);
  }
  const std::string log = Log();
  EXPECT_NE(log.find("Password entered.\n"), std::string::npos);
  EXPECT_NE(log.find("Entering CSingleSignOn::ExecuteProcess\n"), std::string::npos);
  EXPECT_NE(
      log.find("Command: " + (root_ / "CINDRAXJ/bin/gantadm.bat").string() + " -conntype SOAP -f "),
      std::string::npos);
  EXPECT_NE(log.find("Leaving CSingleSignOn::ExecuteProcess\n"), std::string::npos);
  // No file of the run holds the password or its first part.
  const std::string written = script.AllWritten();
  EXPECT_EQ(written.find("pa\\ss"), std::string::npos);
  // The form the password would take if it went through the path conversion.
  EXPECT_EQ(written.find("pa/ss"), std::string::npos);
}

TEST_F(SingleSignOnTest, EachCommandCapturesBothStreamsInAFileOfItsOwn) {
  AdminScriptDouble script(root_);
  CSingleSignOn sso(root_.string());
  // The word after the exit code is what the double prints on both streams, which tells one run's
  // output from the next.
  script.SetMode("exit 0 first-run");
  ASSERT_EQ(sso.RunKeyScript(KeyOperation::kImport, "/k.txt", "x"), 0);
  EXPECT_EQ(Capture(), "out first-run\nerr first-run\n");
  struct stat info {};
  ASSERT_EQ(::stat((root_ / "logs/in_out.log").c_str(), &info), 0);
  // The mask drops the file type bits; 0600 leaves reading and writing to the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  script.SetMode("exit 0 second");
  ASSERT_EQ(sso.RunKeyScript(KeyOperation::kExport, "/k.txt", "x"), 0);
  // The second run replaces the first one's output; appending would leave four lines here.
  EXPECT_EQ(Capture(), "out second\nerr second\n");
  // Without a logs directory the script still runs, its output going nowhere.
  std::filesystem::remove_all(root_ / "logs");
  EXPECT_EQ(sso.RunKeyScript(KeyOperation::kExport, "/k.txt", "x"), 0);
  EXPECT_FALSE(std::filesystem::exists(root_ / "logs/in_out.log"));
}

// No double is created here, so there is no script in the tree to start. The start error comes
// back as the result and is logged like an exit code.
TEST_F(SingleSignOnTest, AScriptThatCannotStartGivesItsErrorCode) {
  // Made by hand so that the capture file has its place and the missing script is the only
  // obstacle.
  std::filesystem::create_directories(root_ / "logs");
  CSingleSignOn sso(root_.string());
  EXPECT_EQ(sso.RunKeyScript(KeyOperation::kImport, "/k.txt", "secret-word"), 2);
  const std::string log = Log();
  EXPECT_NE(log.find("Return: 2 \n"), std::string::npos);
  EXPECT_NE(log.find("Execution script ImportKeys failed.\n"), std::string::npos);
  EXPECT_EQ(log.find("secret-word"), std::string::npos);
}

// The test program runs with a deadline of 2 s (SVCPANEL_ADMIN_SCRIPT_TIMEOUT).
TEST_F(SingleSignOnTest, AHangingScriptEndsAtTheDeadlineWithItsGroup) {
  AdminScriptDouble script(root_);
  script.SetMode("hang");
  int pumps = 0;
  // The waiting code hands over each interval, and this callback does the sleeping, as a window
  // would handle its events meanwhile.
  CSingleSignOn sso(root_.string(), [&](std::chrono::milliseconds ms) {
    ++pumps;
    std::this_thread::sleep_for(ms);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sso.RunKeyScript(KeyOperation::kImport, "/k.txt", "x"), 1460);
  const auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the script was not ended early; the upper one is wide enough for a
  // slow machine.
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_LT(took, std::chrono::seconds(10));
  // At least four calls show that the wait is cut into slices and does not block for the full two
  // seconds.
  EXPECT_GE(pumps, 4);
  EXPECT_NE(Log().find("Return: 1460 \n"), std::string::npos);
  const std::vector<std::string> group = script.Lines("group");
  // Stops here if the double wrote no group, since group[0] is read next.
  ASSERT_FALSE(group.empty());
  // The script's sleep went with it (once its reaper has taken it).
  const pid_t pgid = std::stoi(group[0]);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // A negative id addresses the whole process group, and signal 0 only asks whether it exists.
  // Ended processes count until they are reaped, hence the polling for up to five seconds.
  while (::kill(-pgid, 0) == 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(::kill(-pgid, 0), -1);
}

}  // namespace
