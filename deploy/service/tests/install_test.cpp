// INSTALL and UNINSTALL in-process against the installer and patch-program doubles
// (tests/peers/deploy/installer): token replacement, the outcome read from new installer
// logs or the patch program's exit code, the masked command, and the install-only script
// of a restarting install.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "qfn/safety.h"
#include "qpl/deploy_service.h"
#include "qtest/case_directory.h"
#include "qtest/secret_forms.h"
#include "service_internal.h"

namespace {

namespace fs = std::filesystem;
using qpl_service::Narrow;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DeployInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::NamedDirectory("install", true);
    home_ = fs::path(root_) / "home";
    logs_ = home_ / "INSTALLMOVANTA";
    depot_ = root_ + "/depot/";
    fs::create_directories(logs_);
    fs::create_directories(depot_);
    const char* installer = getenv("INSTALLER_DOUBLE");
    ASSERT_TRUE(installer != nullptr && fs::exists(installer)) << "needs INSTALLER_DOUBLE";
    fs::copy_file(installer, logs_ / "setup");
    fs::copy_file(installer, logs_ / "MovantaPatch");
    setenv("QUENDAL_HOME", home_.c_str(), 1);
    setenv("MOVANTADEPLOY_AGENTDEPOT", depot_.c_str(), 1);
    setenv("INSTALLER_DOUBLE_RECORD", (root_ + "/record").c_str(), 1);
    for (const char* name : {"INSTALLER_DOUBLE_LOG_NAME", "INSTALLER_DOUBLE_LOG_TEXT",
                             "INSTALLER_DOUBLE_EXIT", "INSTALLER_DOUBLE_THEN"})
      unsetenv(name);
    SetDeployWaitsForTest(0, 0, 0);
    ASSERT_NE(Initialize_Quendal_Home(), nullptr);
    qpl_service::qpl_task_mgr_init();
    ASSERT_TRUE(qpl_service::TaskManagerStarted());
  }

  TaskQueueElem Task(const std::string& command, const std::string& context,
                     const std::string& product = "wd", const std::string& version = "06.10.00",
                     const std::string& optional = "") {
    TaskQueueElem task;
    task.setCommand(QPL::String(command.c_str()));
    task.setTransId(QPL::String("T1"));
    task.setContext(QPL::String(context.c_str()));
    task.setProduct(QPL::String(product.c_str()));
    task.setVersion(QPL::String(version.c_str()));
    task.setOptional(QPL::String(optional.c_str()));
    return task;
  }

  std::string Setup() const { return (logs_ / "setup").string(); }

  std::string root_, depot_;
  fs::path home_, logs_;
};

TEST_F(DeployInstall, TokensResolveToTheLocalDirectories) {
  struct Case {
    const char* context;
    const char* product;
    const char* version;
    std::string resolved;
  };
  const std::string home = home_.string();
  const Case cases[] = {
      {"setup.exe -s |DEPLOYDIR|/x_Silent_Install.txt", "wd", "06.10.00",
       "setup.exe -s " + depot_ + "wd/06.10.00/x_Silent_Install.txt"},
      {"|DEPLOYDIR|/setup -r |DEPLOYDIR|", "mx", "06.10.00",
       depot_ + "mx/setup -r " + depot_ + "mx"},
      {"|QUENDALHOME|/bin/x |DEPOTDIR|bundle.tar", "ux", "1",
       home + "/bin/x " + depot_ + "bundle.tar"},
      {"no tokens", "ux", "1", "no tokens"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Narrow(replaceTokens(QPL::String(c.context), QPL::String(c.product),
                                   QPL::String(c.version))),
              c.resolved)
        << c.context;
  // The template that installed names the uninstall response file for UNINSTALL.
  TaskQueueElem task = Task("UNINSTALL", Setup() + " -s |DEPLOYDIR|/x_Silent_Install.txt");
  EXPECT_EQ(uninstall(&task), TASK_SUCCESS);
  EXPECT_EQ(ReadAll(root_ + "/record"),
            "run[-s][" + depot_ + "wd/06.10.00/x_silent_uninstall.txt]\n");
}

TEST_F(DeployInstall, TheOutcomeComesFromNewLogsOrThePatchProgramsExitCode) {
  std::ofstream(logs_ / "Abort_old.log") << "from an earlier run";
  struct Case {
    const char* what;
    std::string command;
    std::optional<std::string> logName, logText, exitCode;
    bool uninstall;
    TASK_RC code;
    std::string parameter;
  };
  const std::string patch = (logs_ / "MovantaPatch").string() + " -p x";
  // The answer shows the command with the value of its "-p" masked, as a password's.
  const std::string patchShown = (logs_ / "MovantaPatch").string() + " -p " + qfn::MaskSecret("x");
  const Case cases[] = {
      {"a new abort log without text",
       Setup() + " -s",
       "Abort_setup.log",
       "",
       {},
       false,
       TASK_INSTALL_FAILED,
       Setup() + " -s,ABORT"},
      {"an abort log with an information text",
       Setup(),
       "Abort_x.log",
       "x\nRC_INFO: disk full\n",
       {},
       false,
       TASK_INSTALL_FAILED,
       Setup() + ",disk full"},
      {"an information text",
       Setup(),
       "setup.log",
       "line\nRC_INFO:  reboot needed  ",
       {},
       false,
       TASK_INSTALL_INFO,
       "reboot needed"},
      {"a log that existed before, rewritten",
       Setup(),
       "Abort_old.log",
       "",
       {},
       false,
       TASK_SUCCESS,
       ""},
      {"a non-zero exit without a failure log", Setup(), {}, {}, "5", false, TASK_SUCCESS, ""},
      {"the patch program ends with 2", patch, "Abort_patch.log", "", "2", false,
       TASK_INSTALL_FAILED, patchShown + ",2"},
      {"the patch program ends with 0", patch, "Abort_patch2.log", "", "0", false, TASK_SUCCESS,
       ""},
      {"a missing installer",
       (logs_ / "nosuch").string() + " -s",
       {},
       {},
       {},
       false,
       TASK_INSTALL_NOT_STARTED,
       (logs_ / "nosuch").string() + " -s"},
      {"an uninstall that cannot start",
       (logs_ / "nosuch").string(),
       {},
       {},
       {},
       true,
       TASK_UNINSTALL_NOT_STARTED,
       (logs_ / "nosuch").string()},
      {"an uninstall with a new abort log",
       Setup(),
       "Abort_un.log",
       "",
       {},
       true,
       TASK_INSTALL_FAILED,
       Setup() + ",ABORT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto put = [](const char* name, const std::optional<std::string>& value) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    };
    put("INSTALLER_DOUBLE_LOG_NAME", c.logName);
    put("INSTALLER_DOUBLE_LOG_TEXT", c.logText);
    put("INSTALLER_DOUBLE_EXIT", c.exitCode);
    TaskQueueElem task = Task(c.uninstall ? "UNINSTALL" : "INSTALL", c.command);
    EXPECT_EQ(c.uninstall ? uninstall(&task) : install(&task), c.code);
    EXPECT_EQ(Narrow(task.getRetMsgParm()), c.parameter);
    EXPECT_EQ(Narrow(task.getRetMsgId()), Narrow(getMsgId(c.code)));
  }
}

TEST_F(DeployInstall, InstallerCredentialsAreMaskedInTheAnswer) {
  setenv("INSTALLER_DOUBLE_LOG_NAME", "Abort_pw.log", 1);
  // A value of this run alone: the trace file is shared and kept between runs.
  const std::string secret = "hunter2-" + std::to_string(getpid());
  TaskQueueElem task = Task("INSTALL", Setup() + " -s PASSWORD=" + secret + " USER=admin");
  EXPECT_EQ(install(&task), TASK_INSTALL_FAILED);
  const std::string parameter = Narrow(task.getRetMsgParm());
  EXPECT_EQ(parameter.find(secret), std::string::npos) << parameter;
  EXPECT_NE(parameter.find("USER=admin"), std::string::npos) << parameter;
  EXPECT_NE(ReadAll(root_ + "/record").find("[PASSWORD=" + secret + "]"), std::string::npos)
      << "the installer itself gets the value";
  // Every trace class of the service is on: no line shows the value.
  const char* trace = getenv("QFN_TRACE_FILE");
  ASSERT_NE(trace, nullptr);
  const std::string traced = ReadAll(trace);
  EXPECT_NE(traced.find("Install command is ["), std::string::npos) << "the detail lines ran";
  EXPECT_EQ(traced.find(secret), std::string::npos);
}

// Every form of secret entry in an install command stays out of the answer and of every
// trace line of the service; the installer gets the command whole.
TEST_F(DeployInstall, EverySecretFormOfAnInstallCommandIsMasked) {
  setenv("INSTALLER_DOUBLE_LOG_NAME", "Abort_pw.log", 1);
  const char* trace = getenv("QFN_TRACE_FILE");
  ASSERT_NE(trace, nullptr);
  const size_t before = ReadAll(trace).size();  // the file is kept between runs
  TaskQueueElem task = Task("INSTALL", Setup() + " -s" + qtest::AllSecretForms() + " USER=admin");
  EXPECT_EQ(install(&task), TASK_INSTALL_FAILED);
  const std::string parameter = Narrow(task.getRetMsgParm());
  EXPECT_FALSE(qtest::ShowsSecret(parameter)) << parameter;
  EXPECT_NE(parameter.find("USER=admin"), std::string::npos) << parameter;
  EXPECT_TRUE(qtest::ShowsSecret(ReadAll(root_ + "/record"))) << "the installer gets the values";
  const std::string traced = ReadAll(trace).substr(before);
  EXPECT_NE(traced.find("Install command is ["), std::string::npos) << "the detail lines ran";
  EXPECT_FALSE(qtest::ShowsSecret(traced)) << traced;
}

TEST_F(DeployInstall, TheInstallOnlyScriptRunsTheWholeCommandAndCleansUp) {
  for (const char* code : {"cl", "mx", "vn", "xv", "xw", "xq", "zk", "wj", "wd", "ux", "keep"})
    fs::create_directories(depot_ + code + "/06.10.00");
  std::ofstream(depot_ + "rc.txt") << "old";
  // What the script looks like to the installer while it runs.
  setenv("INSTALLER_DOUBLE_THEN",
         ("stat -c 'script %a' " + depot_ + "runcmd.bat >> " + root_ + "/record").c_str(), 1);
  setenv("INSTALLER_DOUBLE_EXIT", "3", 1);
  TaskQueueElem task = Task("INSTALL", Setup() + " \"two words\" 3 4 5 6 7 8 9 10 11", "UX",
                            "06.10.00", "REQUIRES_RESTART");
  install(&task);
  EXPECT_EQ(ReadAll(root_ + "/record"), "run[two words][3][4][5][6][7][8][9][10][11]\nscript 700\n")
      << "every word reaches the installer whole";
  EXPECT_EQ(ReadAll(depot_ + "rc.txt"), "3\n");
  EXPECT_EQ(ReadAll(depot_ + "stdout.txt"), "installer output\n");
  EXPECT_EQ(ReadAll(depot_ + "stderr.txt"), "installer error\n");
  struct stat info {};
  ASSERT_EQ(stat((depot_ + "rc.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(depot_))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"keep", "rc.txt", "stderr.txt", "stdout.txt"}))
      << "the component and product directories and the script are gone";
}

TEST_F(DeployInstall, TheScriptQuotesEveryPathAndOpensNoFile) {
  const std::string script = qpl_service::InstallScript("/dep'ot $x/", "wd");
  EXPECT_NE(script.find("rm -rf '/dep'\\''ot $x/wd'\n"), std::string::npos) << script;
  EXPECT_NE(script.find("mv -f -T '/dep'\\''ot $x/rc.txt.new' '/dep'\\''ot $x/rc.txt'\n"),
            std::string::npos)
      << script;
  // No redirection to a path: the outcome files are the ones the service opened.
  for (const char* redirection : {" >'", " 1>", " 2>", ">>"})
    EXPECT_EQ(script.find(redirection), std::string::npos) << redirection << "\n" << script;
}

// Links planted at the outcome files' names are replaced, never written through: what they
// point to stays as it was, and the files are the service's own, owner-only.
TEST_F(DeployInstall, LinksAtTheOutcomeFilesWriteNothingThroughThem) {
  const std::string target = root_ + "/elsewhere";
  for (const char* name : {"rc.txt", "rc.txt.new", "stdout.txt", "stderr.txt"}) {
    std::ofstream(target + "-" + name) << "untouched";
    fs::create_symlink(target + "-" + name, depot_ + name);
  }
  setenv("INSTALLER_DOUBLE_EXIT", "7", 1);
  TaskQueueElem task = Task("INSTALL", Setup() + " -s", "ux", "1", "REQUIRES_RESTART");
  install(&task);
  for (const char* name : {"rc.txt", "rc.txt.new", "stdout.txt", "stderr.txt"})
    EXPECT_EQ(ReadAll(target + "-" + name), "untouched") << name;
  EXPECT_EQ(ReadAll(depot_ + "rc.txt"), "7\n");
  EXPECT_EQ(ReadAll(depot_ + "stdout.txt"), "installer output\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(depot_ + "rc.txt.new")));
  for (const char* name : {"rc.txt", "stdout.txt", "stderr.txt"}) {
    struct stat info {};
    ASSERT_EQ(lstat((depot_ + name).c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
  }
}

// A depot that others may write to, or that another user owns, is used by no request; it
// is left as it is.
TEST_F(DeployInstall, ADepotOthersCouldWriteRefusesEveryRequestUsingIt) {
  const std::string marker = root_ + "/ran";
  std::ofstream(root_ + "/run.sh") << "#!/bin/sh\ntouch " << marker << "\n";
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;
  } cases[] = {{"mode 0777", 0777, 0}, {"mode 0720", 0720, 0}, {"owned by nobody", 0700, 65534}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chmod(depot_.c_str(), c.mode), 0);
    ASSERT_EQ(chown(depot_.c_str(), c.owner, static_cast<gid_t>(-1)), 0) << "needs root";
    for (const char* command : {"INSTALL", "UNINSTALL", "COMPLETE_INSTALL"}) {
      TaskQueueElem task = Task(command, "/bin/sh " + root_ + "/run.sh");
      EXPECT_EQ(qpl_service::runTask(&task), TASK_NO_DEPOT) << command;
      EXPECT_EQ(Narrow(task.getRetMsgId()), "QPL1010E");
      EXPECT_EQ(Narrow(task.getRetMsgParm()), depot_);
      // A task queued before the depot changed is refused when it runs.
      EXPECT_EQ(qpl_service::processAsyncTask(&task), TASK_NO_DEPOT) << command;
    }
    EXPECT_FALSE(fs::exists(marker));
    struct stat info {};
    ASSERT_EQ(stat(depot_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode) << "the depot keeps its mode";
  }
  ASSERT_EQ(chown(depot_.c_str(), 0, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chmod(depot_.c_str(), 0755), 0);
  TaskQueueElem task = Task("INSTALL", "/bin/sh " + root_ + "/run.sh");
  EXPECT_EQ(qpl_service::processAsyncTask(&task), TASK_SUCCESS);
  EXPECT_TRUE(fs::exists(marker)) << "a depot of the agent's user alone is used";
}

TEST(DeployInstallLogs, TheInformationTextOfALog) {
  const struct {
    const char* content;
    const char* info;
  } cases[] = {{"RC_INFO:  reboot needed  ", "reboot needed"},
               {"a\nRC_INFO:x\nRC_INFO:y\n", "x\nRC_INFO:y"},
               {"rc_info: lower case", ""},
               {"RC_INFO:   \r\n", ""},
               {"none", ""}};
  for (const auto& c : cases) EXPECT_EQ(qpl_service::ReadRcInfo(c.content), c.info) << c.content;
}

}  // namespace
