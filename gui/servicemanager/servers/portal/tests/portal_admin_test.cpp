// The portal server's administration commands through the admin script's and the
// encoder's doubles in a test install tree: the command lines, the slashes of the password
// runs, the encoder after a failed password script, the backup's removal, and the
// administrator's password in the script's environment only.
#include "svcportal/portal_admin.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "admin_script_double.h"
#include "qtest/case_directory.h"
#include "svcbase/log.h"

namespace {

using svcportal_testing::AdminScriptDouble;
using svcportal_testing::ReadText;
namespace fs = std::filesystem;

// The spaces, dollar signs and backslash would be changed by a shell that expanded or split the
// password, so an exact match later shows that it arrived untouched.
constexpr char kPassword[] = "Adm1n Pa$$ \\word";

class PortalAdminTest : public ::testing::Test {
 protected:
  // The log file lies inside the root, so the root has to be emptied and made again before the log
  // is opened there.
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    fs::remove_all(root_);
    fs::create_directories(root_);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
  }
  std::string Log() const { return ReadText(root_ / "svcpanel.log"); }
  // The backup the encoder leaves, made under the home.
  void WriteBackup(const std::string& home) const {
    // Home and constant are joined as plain text, the same way the later check for the file joins
    // them.
    const fs::path backup = home + svcportal::kClientPropertiesBackup;
    fs::create_directories(backup.parent_path());
    std::ofstream(backup) << "old\n";
  }

  fs::path root_;
};

// Compares two forms of each command: the logged text, which keeps quotes around paths and
// options, and the argv words, which have none because no shell is there to strip them. The home
// is written with backslashes, so the table also shows that the console commands leave it alone
// while the password and encoder commands turn it into "C:/Quendal/HOME".
TEST_F(PortalAdminTest, CommandLinesKeepTheHomeOnlyForTheConsole) {
  const std::string home = "C:\\Quendal\\HOME";
  struct Case {
    const char* name;
    svcportal::AdminCommand command;
    std::string logged;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"enable",
       svcportal::ConsoleCommand(home, true),
       home + "/CINDRAXJ/bin/gantadm.bat -conntype SOAP -f " + home +
           "/CINDRAXJ/scripts/enableConsolux.jacl true",
       {home + "/CINDRAXJ/bin/gantadm.bat", "-conntype", "SOAP", "-f",
        home + "/CINDRAXJ/scripts/enableConsolux.jacl", "true"}},
      {"disable",
       svcportal::ConsoleCommand(home, false),
       home + "/CINDRAXJ/bin/gantadm.bat -conntype SOAP -f " + home +
           "/CINDRAXJ/scripts/enableConsolux.jacl false",
       {home + "/CINDRAXJ/bin/gantadm.bat", "-conntype", "SOAP", "-f",
        home + "/CINDRAXJ/scripts/enableConsolux.jacl", "false"}},
      {"password",
       svcportal::PasswordCommand(home, kPassword),
       "C:/Quendal/HOME/CINDRAXJ/bin/gantadm.bat -conntype SOAP -gantadm_classpath "
       "\"C:/Quendal/HOME/mudarn6/qvnall.jar\" -javaoption "
       "-D\"qvn.crypto.keyfilesURL=\"file:C:/Quendal/HOME/keyfiles\"\" -javaoption "
       "-D\"portava.config.file=\"C:/Quendal/HOME/CINDRAX/qpsenv\"\" -f "
       "C:/Quendal/HOME/CINDRAXJ/scripts/updatePortavaEPass.jacl porvadmin",
       {"C:/Quendal/HOME/CINDRAXJ/bin/gantadm.bat", "-conntype", "SOAP", "-gantadm_classpath",
        "C:/Quendal/HOME/mudarn6/qvnall.jar", "-javaoption",
        "-Dqvn.crypto.keyfilesURL=file:C:/Quendal/HOME/keyfiles", "-javaoption",
        "-Dportava.config.file=C:/Quendal/HOME/CINDRAX/qpsenv", "-f",
        "C:/Quendal/HOME/CINDRAXJ/scripts/updatePortavaEPass.jacl", "porvadmin"}},
      {"encoder",
       svcportal::EncoderCommand(home),
       "C:/Quendal/HOME/CINDRAXJ/bin/Maskwright.bat "
       "C:/Quendal/HOME/CINDRAXJ/profiles/MovantaProfile/properties/soap.client.props "
       "com.helmora.SOAP.loginPassword",
       {"C:/Quendal/HOME/CINDRAXJ/bin/Maskwright.bat",
        "C:/Quendal/HOME/CINDRAXJ/profiles/MovantaProfile/properties/soap.client.props",
        "com.helmora.SOAP.loginPassword"}},
  };
  // The home is not there: each run fails to start, but its command is logged.
  svcportal::CSingleSignOn runner(root_.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ENOENT is the error for a program file that does not exist, so the command must have been
    // logged whether or not it could start.
    EXPECT_EQ(runner.ExecuteProcess(c.command), ENOENT);
    // The log grows from case to case, so the whole line is searched for; enable and disable
    // differ only in their last word.
    EXPECT_NE(Log().find("Command: " + c.logged + "\n"), std::string::npos) << Log();
    EXPECT_EQ(c.command.argv, c.argv);
    // Command line words can be read by other processes, hence the check of every word and not
    // just the last.
    for (const std::string& word : c.command.argv)
      EXPECT_EQ(word.find(kPassword), std::string::npos) << word;
  }
  // Row 2 is the password command; comparing the whole vector also shows that nothing else is
  // added to the environment. Row 0, a console command, adds nothing at all.
  EXPECT_EQ(cases[2].command.environment,
            std::vector<std::string>{std::string("QPS_ADMIN_PASSWORD=") + kPassword});
  EXPECT_TRUE(cases[0].command.environment.empty());
}

// Follows one password run in which the first script fails: the double exits with 3, yet the
// encoder must still run and the backup must still be removed.
TEST_F(PortalAdminTest, TheEncoderRunsAfterAFailedPasswordScriptAndTheBackupGoes) {
  AdminScriptDouble script(root_);
  script.AddEncoder();
  script.SetMode("exit 3 failed");
  const std::string home = root_.string();
  // Without this file the later check that the backup is gone would pass with no removal done.
  WriteBackup(home);
  svcportal::CSingleSignOn runner(home);
  svcportal::SetAdministratorPassword(runner, home, kPassword);

  // Reading the password also deletes its record. This has to happen before AllWritten() scans the
  // tree, or the double's own record would be found there.
  EXPECT_EQ(script.TakePassword(), kPassword) << "the script has it in its environment";
  EXPECT_EQ(script.Lines("args").back(), "porvadmin");
  EXPECT_EQ(script.Lines("encoder"),
            (std::vector<std::string>{home + "/CINDRAXJ/profiles/MovantaProfile/properties/"
                                             "soap.client.props",
                                      "com.helmora.SOAP.loginPassword"}));
  EXPECT_FALSE(fs::exists(home + svcportal::kClientPropertiesBackup));
  const std::string log = Log();
  // The three positions are compared below, which fixes the order in the log: password entered,
  // password script failed, encoder succeeded.
  const size_t entered = log.find("Password entered.\n");
  const size_t failed = log.find("Execution script updatePortavaEPass failed.\n");
  const size_t encoded = log.find("Execution script Maskwright succeed.\n");
  ASSERT_NE(entered, std::string::npos) << log;
  ASSERT_NE(failed, std::string::npos) << log;
  ASSERT_NE(encoded, std::string::npos) << log;
  EXPECT_LT(entered, failed);
  EXPECT_LT(failed, encoded);
  EXPECT_EQ(log.find("Backup file was not removed"), std::string::npos);
  EXPECT_NE(log.find("Command: " + home +
                     "/CINDRAXJ/bin/gantadm.bat -conntype SOAP "
                     "-gantadm_classpath"),
            std::string::npos);

  // Nothing the run wrote holds the password: the command line of the script's process,
  // its words, the capture file, the log.
  EXPECT_EQ(script.AllWritten().find(kPassword), std::string::npos);
  // The double writes each argument of its process on a line of its own. Searching for the first
  // part of the password also finds it when it was split at a space.
  for (const std::string& word : script.Lines("cmdline"))
    EXPECT_EQ(word.find("Adm1n"), std::string::npos) << word;
}

// The password script keeps the double's default "exit 0", the encoder exits with 4 and no backup
// was made. Each outcome only adds its line to the log.
TEST_F(PortalAdminTest, AMissingBackupAndAFailingEncoderAreLoggedOnly) {
  AdminScriptDouble script(root_);
  script.AddEncoder();
  // The encoder double reads its exit code from this file and uses 0 when the file is missing.
  std::ofstream(root_ / "record/encoder_exit") << "4\n";
  const std::string home = root_.string();
  svcportal::CSingleSignOn runner(home);
  svcportal::SetAdministratorPassword(runner, home, kPassword);
  const std::string log = Log();
  EXPECT_NE(log.find("Execution script updatePortavaEPass succeed.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Execution script Maskwright failed.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Backup file was not removed: soap.client.props.bak.\n"), std::string::npos);
  EXPECT_EQ(script.TakePassword(), kPassword);
}

// On this file system a backslash is an ordinary character in a name, so "a\b" and "a/b" are two
// trees. A double in each one shows which path a command really used.
TEST_F(PortalAdminTest, AHomeWithBackslashesRunsThePasswordScriptsBySlashedPaths) {
  // "a\b" is one directory here; the password runs take its slashed form "a/b".
  const std::string home = (root_ / "a\\b").string();
  const fs::path slashed = root_ / "a" / "b";
  fs::create_directories(home);
  // Only the slashed tree gets an encoder, so an encoder record there can come from no other
  // place.
  AdminScriptDouble plain(home);
  AdminScriptDouble script(slashed);
  script.AddEncoder();
  svcportal::CSingleSignOn runner(home);
  // Leaves "true" as the last recorded word in the backslash tree, which the final check relies
  // on.
  runner.ExecuteProcess(svcportal::ConsoleCommand(home, true));
  EXPECT_EQ(plain.Lines("args").back(), "true") << "the console keeps the home as it is";
  svcportal::SetAdministratorPassword(runner, home, kPassword);
  EXPECT_EQ(script.Lines("args").front(), "-conntype");
  EXPECT_EQ(script.Lines("encoder").back(), "com.helmora.SOAP.loginPassword");
  EXPECT_EQ(script.TakePassword(), kPassword);
  // Had the password script run in this tree, its record would now end in "porvadmin".
  EXPECT_EQ(plain.Lines("args").back(), "true") << "the password script ran elsewhere";
}

}  // namespace
