// The program runners over sh scripts: exit codes, the still-active code, start errors,
// the log file, the descriptors a child holds, the working directory and the deadline.
#include "svcagents/program_runner.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "prompts_fixture.h"
#include "qtest/secret_forms.h"
#include "svcagents/process_prompts.h"

namespace {

using svcagents::ProgramRun;
using svcagents_testing::PromptsCase;

class ProgramRunnerTest : public PromptsCase {};

TEST_F(ProgramRunnerTest, ExitCodesAndStartErrors) {
  Script(component_ + "/exit7.sh", "exit 7\n");
  Script(component_ + "/killed.sh", "kill -9 $$\n");
  WriteText(component_ + "/plain.sh", "exit 0\n");
  struct Case {
    const char* command;
    bool wait;
    int32_t code;
  } cases[] = {
      {"exit7.sh", true, 7},
      {"./exit7.sh ignored args", true, 7},
      {"exit7.sh", false, svcagents::kStillActive},
      {"killed.sh", true, 128 + 9},
      {"true", true, 0},
      {"absent-program-xyz", true, ENOENT},
      {"./plain.sh", true, EACCES},
      {"plain.sh", true, ENOENT},
      {"exit7.sh 'unclosed", true, EINVAL},
      {"   ", true, ENOENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(svcagents::ProcessPrompts::RunExe(c.command, c.wait, 1, 0, "", component_), c.code)
        << c.command;
  }
}

TEST_F(ProgramRunnerTest, TheLogFileTakesTheMaskedCommandAndTheOutput) {
  const std::string log = (root_ / "run.log").string();
  // The descriptors ls holds, each with what it names: its own listing's directory, and a
  // preloaded faketime's shared memory in the dated run, are left out.
  Script(component_ + "/talk.sh",
         "echo \"out $1\"\necho err >&2\n"
         "echo \"descriptors: $(ls -l /proc/self/fd | awk '$(NF-1) == \"->\" && "
         "$NF !~ /^\\/proc\\/[0-9]+\\/fd$/ && $NF !~ /^\\/dev\\/shm\\/faketime_/ "
         "{print $(NF-2)}' | sort -n | tr '\\n' ' ').\" >&2\n");
  EXPECT_EQ(
      svcagents::ProcessPrompts::RunExe("talk.sh DB_PASSWORD=hunter2", true, 1, 0, log, component_),
      0);
  std::string text = FileText(log);
  // The command line comes first, its secret masked; the program's own output follows.
  std::string first = text.substr(0, text.find('\n'));
  EXPECT_EQ(first.rfind("talk.sh DB_PASSWORD=", 0), 0u) << text;
  EXPECT_EQ(first.find("hunter2"), std::string::npos) << text;
  EXPECT_NE(text.find("out DB_PASSWORD=hunter2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("err\n"), std::string::npos);
  // The child holds its three standard descriptors only.
  EXPECT_NE(text.find("descriptors: 0 1 2 .\n"), std::string::npos) << text;
  EXPECT_EQ(ModeOf(log), 0600u);
  EXPECT_EQ(LogText().find("hunter2"), std::string::npos);
  EXPECT_NE(LogText().find("Command-> talk.sh DB_PASSWORD="), std::string::npos);
  // An existing log is appended to and made owner-only.
  chmod(log.c_str(), 0644);
  EXPECT_EQ(svcagents::ProcessPrompts::RunExe("talk.sh again", true, 1, 0, log, component_), 0);
  EXPECT_EQ(FileText(log).rfind(text, 0), 0u);
  EXPECT_EQ(ModeOf(log), 0600u);
  // A log that is no regular file is not opened (nor waited on): the start fails.
  mkfifo((root_ / "fifo").c_str(), 0600);
  int32_t code = svcagents::ProcessPrompts::RunExe("talk.sh", true, 1, 0, (root_ / "fifo").string(),
                                                   component_);
  EXPECT_TRUE(code == ENXIO || code == EINVAL) << code;
}

// Every form of the suite's table of secrets in a command: neither the log file's command
// line nor the program's log shows any part of a secret.
TEST_F(ProgramRunnerTest, NoSecretFormReachesTheLogs) {
  const std::string log = (root_ / "forms.log").string();
  Script(component_ + "/quiet.sh", "exit 0\n");
  for (const char* form : qtest::kSecretForms) {
    std::filesystem::remove(log);
    svcagents::ProcessPrompts::RunExe(std::string("quiet.sh ") + form, true, 1, 0, log, component_);
    const std::string text = FileText(log);
    EXPECT_EQ(text.rfind("quiet.sh ", 0), 0u) << form << ": " << text;
    EXPECT_FALSE(qtest::ShowsSecret(text)) << form << ": " << text;
  }
  EXPECT_NE(LogText().find("Command-> quiet.sh "), std::string::npos);
  EXPECT_FALSE(qtest::ShowsSecret(LogText())) << LogText();
}

TEST_F(ProgramRunnerTest, TheDeadlineEndsTheProgramsGroup) {
  Script(component_ + "/sleeper.sh", "sleep 30 &\nwait\n");
  ProgramRun run;
  run.command = "sleeper.sh";
  run.workingDirectory = component_;
  run.deadline = std::chrono::milliseconds(200);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(svcagents::RunProgram(run), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(ProgramRunnerTest, TheEditorIsTheSettingWithTheFileAsOneArgument) {
  const std::string record = (root_ / "editor.txt").string();
  Script((root_ / "ed.sh").string(), "printf '%s|' \"$@\" > " + record +
                                         "\nprintf 'PATH=%s' \"$PATH\" >> " + record +
                                         "\nexit 4\n");
  // A directory of the user's PATH that holds an "editor" of its own: the editor's programs
  // named without a directory are the system's all the same.
  const std::string planted = (root_ / "planted").string();
  std::filesystem::create_directories(planted);
  Script(planted + "/editor", "exit 0\n");
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", (planted + ":" + path).c_str(), 1);
  setenv("SVCPANEL_TEXT_EDITOR", ((root_ / "ed.sh").string() + " --wait").c_str(), 1);
  EXPECT_EQ(svcagents::EditFileWithNotepad(component_ + "/a file 'q'.txt", true), 4);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(FileText(record), "--wait|" + component_ + "/a file 'q'.txt|PATH=/usr/bin:/bin");
  EXPECT_EQ(svcagents::EditFileWithNotepad(component_ + "/b.txt", false), svcagents::kStillActive);
  unsetenv("SVCPANEL_TEXT_EDITOR");
}

TEST_F(ProgramRunnerTest, LauncherRunsInTheGivenDirectoryAndWaitsThroughTheWindowsWait) {
  const std::string record = (root_ / "pwd.txt").string();
  Script(component_ + "/where.sh", "pwd > " + record + "\nexit 2\n");
  svcagents::ProcessLauncher launcher(ui_, false);
  EXPECT_EQ(launcher.Run("where.sh", component_), 2);
  EXPECT_EQ(FileText(record), component_ + "\n");
  EXPECT_EQ(ui_.waits, 1);
  EXPECT_EQ(launcher.Run("where-not.sh", component_), ENOENT);
}

}  // namespace
