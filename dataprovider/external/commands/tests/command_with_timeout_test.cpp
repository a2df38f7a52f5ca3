// Runs of real programs through CommandWithTimeout: exit codes, launch failures, the
// captured output and its lines, time-outs, the list of abandoned commands and the
// environment handed to the child. Every run is checked for zombies left behind.
#include "gnxhost_commands/command_with_timeout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_watch.h"
#include "gnxhost_runtime/string_hashtable.h"
#include "qfn/bss1.h"
#include "qfn/environment.h"
#include "qfn/safety.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

using commands_test::ChildrenOfThisProcess;
using commands_test::ZombieCount;
using Clock = std::chrono::steady_clock;

// Lines until the first null, read through a buffer of the given length.
std::vector<std::string> AllLines(CommandWithTimeout& command, int32_t length = 256) {
  std::vector<std::string> lines;
  std::vector<char> buffer(static_cast<size_t>(length));
  while (char* line = command.getNextOutputLine(buffer.data(), length)) lines.emplace_back(line);
  return lines;
}

std::string WriteFile(const std::string& directory, const std::string& name, const std::string& content,
                      mode_t mode) {
  std::string path = directory + "/" + name;
  std::ofstream(path) << content;
  chmod(path.c_str(), mode);
  return path;
}

// Waits up to limit for the status to leave "running".
int32_t StatusAfterRunning(CommandWithTimeout& command, std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  while (command.getStatus() == CommandWithTimeout::kRunning && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return command.getStatus();
}

// Every program the tests start must be there: a missing one fails here, by name.
TEST(CommandTools, ProgramsTheTestsRunArePresent) {
  for (const char* tool : {"sh", "printf", "sleep", "cat", "true"}) {
    CommandWithTimeout probe((std::string("sh -c ") + qfn::ShellQuote(std::string("command -v ") + tool)).c_str(), 2);
    ASSERT_EQ(probe.runCommand(), 0) << tool;
    EXPECT_EQ(probe.getExitCode(), 0) << tool << " is missing";
  }
}

struct RunCase {
  const char* name;
  std::string command;
  int32_t run_result;
  int32_t status;
  int32_t exit_code;
  std::vector<std::string> lines;
};

TEST(CommandRuns, TableOfRealPrograms) {
  std::string directory = qtest::FreshDirectory("commands");
  ASSERT_FALSE(directory.empty());
  std::string script = WriteFile(directory, "script.sh", "#!/bin/sh\necho \"script:$1\"\nexit 4\n", 0755);
  std::string not_executable = WriteFile(directory, "plain.sh", "#!/bin/sh\necho never\n", 0644);
  std::string spaced_dir = directory + "/with space";
  ASSERT_EQ(mkdir(spaced_dir.c_str(), 0755), 0);
  std::string spaced_script = WriteFile(spaced_dir, "run me", "#!/bin/sh\necho spaced\n", 0755);

  const std::string awkward = "it's \"q\" $HOME \\ `x` end";
  const std::vector<RunCase> cases = {
      {"exit 0 with output", "printf 'one\\ntwo\\n'", 0, 7, 0, {"one", "two"}},
      {"exit 3", "sh -c 'echo out; exit 3'", 0, 7, 3, {"out"}},
      {"standard error shares the capture", "sh -c 'echo to-err >&2'", 0, 7, 0, {"to-err"}},
      {"signal death", "sh -c 'kill -TERM $$'", 0, 7, 128 + SIGTERM, {}},
      {"no output", "true", 0, 7, 0, {}},
      {"missing program", "no-such-program-for-commands-test", -1, 5, -1, {}},
      {"missing path", directory + "/absent", -1, 5, -1, {}},
      {"no execute permission", not_executable, -1, 6, -1, {}},
      {"#! script", script + " arg", 0, 7, 4, {"script:arg"}},
      {"quoted program path", qfn::ShellQuote(spaced_script), 0, 7, 0, {"spaced"}},
      {"quoted arguments", "printf '[%s]' 'a b' \"c\\\"d\" e\\ f '' '$HOME'", 0, 7, 0, {"[a b][c\"d][e f][][$HOME]"}},
      {"shell-quoted argument arrives unchanged", "printf '[%s]' " + qfn::ShellQuote(awkward), 0, 7, 0,
       {"[" + awkward + "]"}},
      {"unclosed quote", "printf 'open", -1, 4, -1, {}},
      {"reading standard input gets its end", "cat", 0, 7, 0, {}},
      {"a process group of its own", "sh -c 'set -- $(cat /proc/$$/stat); [ \"$5\" = \"$$\" ] && echo own-group'", 0, 7,
       0, {"own-group"}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    CommandWithTimeout command(c.command.c_str(), 2);
    EXPECT_EQ(command.runCommand(), c.run_result);
    EXPECT_EQ(command.getStatus(), c.status);
    EXPECT_EQ(command.getExitCode(), c.exit_code);
    EXPECT_EQ(AllLines(command), c.lines);
    EXPECT_STREQ(command.getCommand(), c.command.c_str());
    EXPECT_EQ(ZombieCount(), 0);
  }
}

TEST(CommandRuns, LaunchFailureIsTracedWithTheSystemText) {
  qtest::TraceCapture trace("ERROR");
  CommandWithTimeout command("no-such-program-for-commands-test", 2);
  EXPECT_EQ(command.runCommand(), -1);
  EXPECT_TRUE(trace.Has("*Error: Failure in call to CreateProcess() for script <no-such-program-for-commands-test>. "
                        "Error No such file or directory"));
}

TEST(CommandRuns, ProgramNameIsSearchedInTheChildsPath) {
  std::string directory = qtest::FreshDirectory("commands-path");
  WriteFile(directory, "tool", "#!/bin/sh\necho found\n", 0644);
  std::string block = "PATH=" + directory;
  block.append(2, '\0');
  {
    CommandWithTimeout command("tool", 2, block.c_str());
    EXPECT_EQ(command.runCommand(), -1);
    EXPECT_EQ(command.getStatus(), CommandWithTimeout::kAccessDenied);
  }
  chmod((directory + "/tool").c_str(), 0755);
  CommandWithTimeout command("tool", 2, block.c_str());
  EXPECT_EQ(command.runCommand(), 0);
  EXPECT_EQ(AllLines(command), std::vector<std::string>{"found"});
}

TEST(CommandRuns, ChildInheritsOnlyItsStandardDescriptors) {
  int leaked = open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 3);
  std::string probe = "for fd in 0 1 2 " + std::to_string(leaked) +
                      "; do [ -e /proc/$$/fd/$fd ] && echo $fd; done";
  CommandWithTimeout command(("sh -c " + qfn::ShellQuote(probe)).c_str(), 2);
  EXPECT_EQ(command.runCommand(), 0);
  close(leaked);
  EXPECT_EQ(AllLines(command), (std::vector<std::string>{"0", "1", "2"}));
}

// ---- Lines of the output ----------------------------------------------------------------

struct LineCase {
  const char* name;
  const char* printf_format;
  int32_t buffer_length;
  std::vector<std::string> lines;
};

TEST(CommandOutputLines, TableOfOutputs) {
  const std::vector<LineCase> cases = {
      {"carriage return kept, no final newline", "a\\r\\nb", 256, {"a\r", "b"}},
      {"empty lines skipped", "a\\n\\nb\\n", 256, {"a", "b"}},
      {"leading and trailing empty lines", "\\n\\na\\n\\n\\n", 256, {"a"}},
      {"pieces of length - 1", "abcdefg\\nhi\\n", 4, {"abc", "def", "g", "hi"}},
      {"piece ending right before the newline", "abc\\n\\ndef", 4, {"abc", "def"}},
      {"only newlines", "\\n\\n", 256, {}},
      {"a carriage return alone is a line", "\\r\\nx", 256, {"\r", "x"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    CommandWithTimeout command(("printf '" + std::string(c.printf_format) + "'").c_str(), 2);
    ASSERT_EQ(command.runCommand(), 0);
    EXPECT_EQ(AllLines(command, c.buffer_length), c.lines);
    char buffer[8];
    EXPECT_EQ(command.getNextOutputLine(buffer, sizeof buffer), nullptr) << "the end stays the end";
  }
}

TEST(CommandOutputLines, NothingBeforeTheRunAndNoRoomInTheBuffer) {
  CommandWithTimeout command("printf 'abc\\n'", 2);
  char buffer[8] = "x";
  EXPECT_EQ(command.getNextOutputLine(buffer, sizeof buffer), nullptr);
  EXPECT_EQ(command.getOutput(), nullptr);
  ASSERT_EQ(command.runCommand(), 0);
  EXPECT_EQ(command.getNextOutputLine(buffer, 1), nullptr);
  EXPECT_EQ(command.getNextOutputLine(buffer, 0), nullptr);
  EXPECT_STREQ(command.getNextOutputLine(buffer, sizeof buffer), "abc");
}

// ---- Time-outs and the list -------------------------------------------------------------

TEST(CommandTimeout, AbandonedCommandFinishesAndIsCleanedUp) {
  qtest::TraceCapture trace("ERROR");
  auto* command = new CommandWithTimeout("sh -c 'sleep 2; echo done'", 1);
  auto started = Clock::now();
  EXPECT_EQ(command->runCommand(), 1);
  auto waited = Clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::milliseconds(1900));
  EXPECT_TRUE(trace.Has("Timeout waiting for command to complete"));
  EXPECT_EQ(command->getStatus(), CommandWithTimeout::kRunning);

  CommandWithTimeoutList list;
  list.add(command);
  list.cleanupFinishedCommands();
  EXPECT_EQ(list.size(), 1) << "a running command stays listed";
  EXPECT_EQ(StatusAfterRunning(*command, std::chrono::seconds(10)), CommandWithTimeout::kCompleted);
  list.cleanupFinishedCommands();
  EXPECT_EQ(list.size(), 0);
  EXPECT_TRUE(ChildrenOfThisProcess().empty()) << "the abandoned child was reaped";
}

TEST(CommandTimeout, TimedOutMidOutputOrAfterItsOutputEnded) {
  // Past the time-out while writing, and with its output closed but the process still
  // running: both are reported at the time-out, then read to their end and reaped.
  struct Case {
    const char* command;
    std::vector<std::string> lines;
  };
  for (const Case& c : std::vector<Case>{
           {"sh -c 'echo before; sleep 2; echo after'", {"before", "after"}},
           {"sh -c 'echo closed; exec >&- 2>&-; sleep 2'", {"closed"}},
       }) {
    SCOPED_TRACE(c.command);
    auto* command = new CommandWithTimeout(c.command, 1);
    auto started = Clock::now();
    EXPECT_EQ(command->runCommand(), 1);
    auto waited = Clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(1900));
    EXPECT_EQ(command->getStatus(), CommandWithTimeout::kRunning);
    EXPECT_EQ(StatusAfterRunning(*command, std::chrono::seconds(10)),
              CommandWithTimeout::kCompleted);
    EXPECT_EQ(command->getExitCode(), 0);
    EXPECT_EQ(AllLines(*command), c.lines) << "the output from before and after the time-out";
    CommandWithTimeoutList list;
    list.add(command);
    list.cleanupFinishedCommands();
    EXPECT_EQ(list.size(), 0);
    EXPECT_TRUE(ChildrenOfThisProcess().empty()) << "the abandoned child was reaped";
  }
}

TEST(CommandTimeout, GrandchildHoldingThePipeKeepsTheOutputOpen) {
  CommandWithTimeout command("sh -c 'echo first; (sleep 1; echo late) &'", 2);
  auto started = Clock::now();
  EXPECT_EQ(command.runCommand(), 0);
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(900));
  EXPECT_EQ(command.getExitCode(), 0);
  EXPECT_EQ(AllLines(command), (std::vector<std::string>{"first", "late"}));
  EXPECT_EQ(ZombieCount(), 0);
}

// Runs remotely: returns a fixed result and output.
class FixedOwner : public CommandOwner {
 public:
  FixedOwner(int32_t result, const char* output) : result_(result), output_(output) {}
  int32_t executeScript(StringBuffer& command, char** output) override {
    seen_ = command.getString();
    if (result_ == 0) *output = strdup(output_);
    return result_;
  }
  std::string seen_;

 private:
  int32_t result_;
  const char* output_;
};

TEST(CommandRemote, OwnerRunsTheCommand) {
  struct Case {
    int32_t result;
    int32_t run_result;
    int32_t status;
    std::vector<std::string> lines;
  };
  for (const Case& c : std::vector<Case>{{0, 0, 7, {"x", "y"}}, {2, 0, 3, {}}, {-1, -1, 3, {}}}) {
    SCOPED_TRACE(c.result);
    FixedOwner owner(c.result, "x\n\ny\n");
    const char block[] = "IGNORED=1\0";
    CommandWithTimeout command(&owner, "remote cmd 'a b'", 2, block);
    EXPECT_EQ(command.runCommand(), c.run_result);
    EXPECT_EQ(owner.seen_, "remote cmd 'a b'");
    EXPECT_EQ(command.getStatus(), c.status);
    EXPECT_EQ(command.getExitCode(), c.result);
    EXPECT_EQ(AllLines(command), c.lines);
  }
}

TEST(CommandList, CleaningKeepsOnlyTheRunningCommand) {
  auto* completed = new CommandWithTimeout("true", 2);
  ASSERT_EQ(completed->runCommand(), 0);
  auto* running = new CommandWithTimeout("sleep 2", 1);
  ASSERT_EQ(running->runCommand(), 1);
  FixedOwner failing(2, "");
  auto* failed = new CommandWithTimeout(&failing, "remote", 2);
  ASSERT_EQ(failed->runCommand(), 0);
  ASSERT_EQ(failed->getStatus(), CommandWithTimeout::kFailed);

  CommandWithTimeoutList list;
  list.add(completed);
  list.add(running);
  list.add(failed);
  qtest::TraceCapture trace("ALL");
  list.cleanupFinishedCommands();
  EXPECT_TRUE(trace.Has("3 outstanding objects"));
  EXPECT_TRUE(trace.Has("Cleaning up CommandWithTimeout object that completed after timeout, cmd = true, index = 0"));
  EXPECT_TRUE(trace.Has("cmd = remote, index = 1"));
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list.elementAt(0), running);

  EXPECT_EQ(StatusAfterRunning(*running, std::chrono::seconds(10)), CommandWithTimeout::kCompleted);
  list.cleanupFinishedCommands();
  EXPECT_EQ(list.size(), 0);
  EXPECT_TRUE(ChildrenOfThisProcess().empty());
}

// ---- Environments -----------------------------------------------------------------------

TEST(CommandEnvironment, BlockOrMergedEnvironmentReachesTheChild) {
  const char block[] = "ONLY_IN_BLOCK=from block\0PATH=/usr/bin:/bin\0\0IGNORED_AFTER_END=1\0";
  CommandWithTimeout given("sh -c 'echo \"$ONLY_IN_BLOCK|$IGNORED_AFTER_END|$HOME\"'", 2, block);
  ASSERT_EQ(given.runCommand(), 0);
  EXPECT_EQ(AllLines(given), std::vector<std::string>{"from block||"});

  ASSERT_EQ(BSS1_PutEnv("COMMANDS_TEST_PUT=set at run time"), 0);
  CommandWithTimeout merged("sh -c 'echo \"$COMMANDS_TEST_PUT\"'", 2);
  ASSERT_EQ(merged.runCommand(), 0);
  EXPECT_EQ(AllLines(merged), std::vector<std::string>{"set at run time"});
}

std::vector<std::string> EntriesOf(const char* block) {
  std::vector<std::string> entries;
  for (const char* entry = block; entry != nullptr && *entry != '\0'; entry += std::strlen(entry) + 1)
    entries.emplace_back(entry);
  return entries;
}

TEST(CommandEnvironment, BuildEnvStringOverridesByExactName) {
  ASSERT_EQ(BSS1_PutEnv("COMMANDS_TEST_CASE=process"), 0);
  std::vector<std::string> program = qfn::MergedEnvironment();

  char* unchanged = CommandWithTimeout::buildEnvString(nullptr);
  StringHashtable empty;
  char* unchanged_too = CommandWithTimeout::buildEnvString(&empty);
  EXPECT_EQ(EntriesOf(unchanged), program);
  EXPECT_EQ(EntriesOf(unchanged_too), program);
  std::free(unchanged);
  std::free(unchanged_too);

  StringHashtable table;
  char path_key[] = "PATH", path_value[] = "/table/bin";
  char case_key[] = "commands_test_case", case_value[] = "table";
  table.put(path_key, path_value);
  table.put(case_key, case_value);
  char* block = CommandWithTimeout::buildEnvString(&table);
  std::vector<std::string> entries = EntriesOf(block);
  std::free(block);

  std::vector<std::string> expected;
  for (const std::string& entry : program)
    if (!entry.starts_with("PATH=")) expected.push_back(entry);
  ASSERT_GE(entries.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + expected.size()), expected)
      << "the program's variables come first, in order, without PATH";
  std::vector<std::string> tail(entries.begin() + expected.size(), entries.end());
  std::sort(tail.begin(), tail.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"PATH=/table/bin", "commands_test_case=table"}));
  EXPECT_NE(std::find(entries.begin(), entries.end(), "COMMANDS_TEST_CASE=process"), entries.end())
      << "a name differing only in case does not replace";
}

TEST(CommandEnvironment, AddVarToWinEnvGrowsInSteps) {
  char* block = nullptr;
  int32_t capacity = 0;
  int32_t used = 0;
  CommandWithTimeout::addVarToWinEnv(&block, &capacity, &used, "A=1");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(capacity, 4192);
  EXPECT_EQ(used, 4);
  std::string long_text = "LONG=" + std::string(9000, 'v');
  CommandWithTimeout::addVarToWinEnv(&block, &capacity, &used, long_text.c_str());
  EXPECT_EQ(capacity, 3 * 4192);
  EXPECT_EQ(used, 4 + static_cast<int32_t>(long_text.size()) + 1);
  EXPECT_EQ(EntriesOf(block), (std::vector<std::string>{"A=1", long_text}));
  EXPECT_EQ(block[used], '\0');
  std::free(block);
}

}  // namespace
}  // namespace gnxhost
