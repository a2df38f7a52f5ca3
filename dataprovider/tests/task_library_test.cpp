// Take-action tasks run as /bin/sh scripts: return codes mapped to statuses, commands that
// do not fit their task, output lines as instances, registered handlers, undeclared
// commands without a command interpreter, the time-out and the outstanding-run limit.
#include "gnxhost_host/task_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/configmap.h"
#include "qtest/test_directory.h"

namespace gnxhost {
namespace {

class TaskLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access("/bin/sh", X_OK), 0) << "/bin/sh is needed to run task scripts";
    dir_ = qtest::FreshDirectory("task_library");
  }
  // A script file holding the body; its path.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0700);
    return path;
  }
  bool exists(const std::string& name) { return access((dir_ + "/" + name).c_str(), F_OK) == 0; }
  // A task "RUN" whose only parameter, between [ and ], is the script's exit code.
  std::unique_ptr<TaskElement> exitTask() {
    auto task = std::make_unique<TaskElement>(
        "Run it", "RUN", (script("exit.sh", "exit \"$1\"\n") + " $CODE$").c_str());
    task->addTaskParameter(
        std::make_unique<TaskParameter>("$CODE$", "0", nullptr, "[", "]", nullptr));
    task->addReturnCode(ReturnCodeListElement("0", "all fine", "OK"));
    task->addReturnCode(ReturnCodeListElement("3", "broken", "GENERAL_ERROR"));
    task->addReturnCode(ReturnCodeListElement("4", "too slow", "TIMED_OUT"));
    task->addReturnCode(ReturnCodeListElement("5", "odd", "NO_SUCH_KEYWORD"));
    return task;
  }
  std::string dir_;
};

TEST_F(TaskLibraryTest, ReturnCodesMapToStatuses) {
  TaskLibrary library;
  library.addTaskElement(exitTask());
  struct Case {
    const char* command;
    int32_t status;
    const char* message;
    int32_t code;
  } cases[] = {
      {"RUN [0]", 0, "all fine", 0},
      {"run [3]", 2, "broken", 3},
      {"Run [4]", 8, "too slow", 4},
      {"RUN [5]", 10, "odd", 5},
      {"RUN [7]", 2, "Error running command", 7},
      {"RUN []", 0, "all fine", 0},
  };
  for (const Case& c : cases) {
    TaskResult r = library.executeTaskRequest(c.command, "node", nullptr, nullptr);
    EXPECT_EQ(r.task_name, "Run it") << c.command;
    EXPECT_EQ(r.status, c.status) << c.command;
    EXPECT_EQ(r.message, c.message) << c.command;
    EXPECT_EQ(r.application_return_code, c.code) << c.command;
  }
}

TEST_F(TaskLibraryTest, TasksThatCannotRunAnswerWithoutRunning) {
  TaskLibrary library;
  const std::string marker = dir_ + "/ran";
  auto needs_parameter = std::make_unique<TaskElement>(
      "Needs", "NEEDS", ("/usr/bin/touch " + marker + " $P$").c_str());
  needs_parameter->addTaskParameter(
      std::make_unique<TaskParameter>("$P$", nullptr, nullptr, "[", "]", nullptr));
  library.addTaskElement(std::move(needs_parameter));
  library.addTaskElement(
      std::make_unique<TaskElement>("Elsewhere", "OTHER", "<task not defined for interp>"));

  TaskResult malformed = library.executeTaskRequest("NEEDS no brackets", "n", nullptr, nullptr);
  EXPECT_EQ(malformed.status, 2);
  EXPECT_EQ(malformed.application_return_code, -1);
  EXPECT_EQ(
      malformed.message,
      "QZB9999E There was an internal error with the task request.  The task will not be run.");
  TaskResult unsupported = library.executeTaskRequest("OTHER x", "n", nullptr, nullptr);
  EXPECT_EQ(unsupported.status, 2);
  EXPECT_EQ(unsupported.task_name, "Elsewhere");
  EXPECT_EQ(unsupported.message,
            "QZB9998E This task is not supported on this platform.  The task will not be run.");
  EXPECT_FALSE(exists("ran"));
}

TEST_F(TaskLibraryTest, OutputLinesBecomeInstancesOrOneJoinedEvent) {
  const std::string lines = script("lines.sh", "echo one\necho 'two words'\necho three\n");
  for (bool single : {false, true}) {
    if (single)
      setenv("GNX_ACTION_SINGLE_EVENT", "", 1);
    else
      unsetenv("GNX_ACTION_SINGLE_EVENT");
    TaskLibrary library;
    TaskResult r = library.executeTaskRequest(lines.c_str(), "n", nullptr, nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.task_name, lines) << "an undeclared command is its own name";
    if (single) {
      EXPECT_EQ(r.instances, std::vector<std::string>{"3"});
      EXPECT_EQ(r.output, std::vector<std::string>{"one\ntwo words\nthree\n"});
    } else {
      EXPECT_EQ(r.instances, (std::vector<std::string>{"1", "2", "3"}));
      EXPECT_EQ(r.output, (std::vector<std::string>{"one", "two words", "three"}));
    }
  }
  unsetenv("GNX_ACTION_SINGLE_EVENT");
}

TEST_F(TaskLibraryTest, EachScriptGetsItsOwnTaskLogName) {
  setenv("VEXO_LOG_PATH", dir_.c_str(), 1);
  unsetenv("QFN_RAS1_LOG");
  unsetenv("QFN_RAS1");
  unsetenv("GNX_ACTION_LOG_APPEND_TIMESTAMP");
  TaskLibrary library;
  // Both scripts wait so that the two actions overlap before each reports its log name.
  const std::string body = "sleep 0.5\necho \"$TASKLOGNAME\"\n";
  library.addTaskElement(
      std::make_unique<TaskElement>("First", "LOGA", script("a.sh", body).c_str()));
  library.addTaskElement(
      std::make_unique<TaskElement>("Second", "LOGB", script("b.sh", body).c_str()));
  TaskResult a, b;
  std::thread first([&] { a = library.executeTaskRequest("LOGA", "node", nullptr, nullptr); });
  std::thread second([&] { b = library.executeTaskRequest("LOGB", "node", nullptr, nullptr); });
  first.join();
  second.join();
  EXPECT_EQ(a.output, std::vector<std::string>{dir_ + "/LOGA.log"});
  EXPECT_EQ(b.output, std::vector<std::string>{dir_ + "/LOGB.log"});
  EXPECT_EQ(getenv("TASKLOGNAME"), nullptr) << "the host's own environment stays unchanged";
  setenv("GNX_ACTION_LOG_APPEND_TIMESTAMP", "y", 1);
  TaskResult stamped = library.executeTaskRequest("LOGA", "node", nullptr, nullptr);
  ASSERT_EQ(stamped.output.size(), 1u);
  EXPECT_TRUE(std::regex_match(stamped.output[0], std::regex(".*/LOGA_[0-9A-F]{8}\\.log")))
      << stamped.output[0];
  unsetenv("GNX_ACTION_LOG_APPEND_TIMESTAMP");
  unsetenv("VEXO_LOG_PATH");
}

TEST_F(TaskLibraryTest, UndeclaredCommandsRunWithoutAShell) {
  TaskLibrary library;
  const std::string command = "/bin/echo a;touch " + dir_ + "/ran $(touch " + dir_ + "/ran2)";
  TaskResult r = library.executeTaskRequest(command.c_str(), "n", nullptr, nullptr);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.output.size(), 1u);
  EXPECT_EQ(r.output[0], "a;touch " + dir_ + "/ran $(touch " + dir_ + "/ran2)");
  EXPECT_FALSE(exists("ran"));
  EXPECT_FALSE(exists("ran2"));
  EXPECT_EQ(library.executeTaskRequest("/no/such/program", "n", nullptr, nullptr).status, 2);
}

TEST_F(TaskLibraryTest, ParameterValuesCannotPullConfigurationProperties) {
  ConfigMap& map = ConfigMap::instance();
  map.setEnvProperty(kProductCodeProperty, "KXD", true, false);
  map.setEnvProperty("WIN_PASSWORD", "s3cret", true, true);
  TaskLibrary library;
  auto task = std::make_unique<TaskElement>("Echo", "ECHO", "/bin/echo $V$");
  task->addTaskParameter(
      std::make_unique<TaskParameter>("$V$", nullptr, nullptr, "[", "]", nullptr));
  library.addTaskElement(std::move(task));
  TaskResult r = library.executeTaskRequest("ECHO [x${WIN_PASSWORD}y]", "n", nullptr, nullptr);
  ASSERT_EQ(r.output.size(), 1u);
  EXPECT_EQ(r.output[0].find("s3cret"), std::string::npos) << r.output[0];
}

class RecordingHandler : public TaskHandler {
 public:
  int32_t handleTaskRequest(const char* task_name, const char* command, const char* node,
                            const char* subnode_key, const char* user, PtrVector* instances,
                            PtrVector* output) override {
    seen = std::string(task_name) + "|" + command + "|" + node + "|" +
           (subnode_key ? subnode_key : "-") + "|" + (user ? user : "-");
    instances->add(strdup("1"));
    output->add(strdup("handled"));
    return 3;
  }
  std::string seen;
};

TEST_F(TaskLibraryTest, ARegisteredHandlerTakesItsTask) {
  TaskLibrary library;
  library.addTaskElement(exitTask());
  RecordingHandler handler;
  registerTaskHandler("RUN", &handler);
  TaskResult r = library.executeTaskRequest("RUN [9]", "node1", "key1", "alice");
  unregisterTaskHandler("RUN");
  EXPECT_EQ(handler.seen, "RUN|" + dir_ + "/exit.sh \"9\"|node1|key1|alice");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.message, "broken");
  EXPECT_EQ(r.output, std::vector<std::string>{"handled"});
}

TEST_F(TaskLibraryTest, TasksComeFromTheAgentDefinition) {
  TaskLibrary library;
  setTaskLibrary(&library);
  const std::string exit_script = script("exit.sh", "echo \"$1\"\nexit \"$2\"\n");
  const std::string definition =
      R"x(<agent><param name="$X$" startDelim="[" endDelim="]"/><task key="SAY" name="Say it" command=")x" +
      exit_script +
      R"x( $WORD$ $CODE$"><param name="$WORD$" startDelim="[" endDelim="]" quote="doublequote"/>)x"
      R"x(<param name="$CODE$" default="0" quote="false" startDelim="(" endDelim=")"/>)x"
      R"x(<rc rc="6" msg="six" type="warning"/></task></agent>)x";
  ConfigXMLParser dispatcher;
  parseAgentDefinition(definition, &dispatcher);
  setTaskLibrary(nullptr);
  ASSERT_EQ(dispatcher.fatalMessage(), "");
  TaskResult r = library.executeTaskRequest("say [a \"b\"] (6)", "n", nullptr, nullptr);
  EXPECT_EQ(r.task_name, "Say it");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.message, "six");
  EXPECT_EQ(r.output, std::vector<std::string>{"a \"b\""});
  EXPECT_EQ(library.executeTaskRequest("SAY [x] ()", "n", nullptr, nullptr).status, 0);
}

TEST(TaskLibrarySettings, ActionTimeoutHasAFloorOfTen) {
  struct Case {
    const char* value;
    int32_t seconds;
  } cases[] = {{nullptr, 20}, {"5", 10}, {"10", 10}, {"11", 11}, {"300", 300}, {"x", 20}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("GNX_DP_ACTION_TIMEOUT", c.value, 1);
    else
      unsetenv("GNX_DP_ACTION_TIMEOUT");
    EXPECT_EQ(TaskLibrary().getActionTimeout(), c.seconds) << (c.value ? c.value : "unset");
  }
}

// At the minimum of 10 seconds: ten runs that time out together, then an eleventh that
// finds them outstanding and is refused at once.
TEST_F(TaskLibraryTest, TimeOutsAndTheOutstandingLimit) {
  setenv("GNX_DP_ACTION_TIMEOUT", "1", 1);
  TaskLibrary library;
  ASSERT_EQ(library.getActionTimeout(), 10);
  const std::string slow = script("slow.sh", "sleep 25\n");
  std::vector<std::thread> runs;
  std::vector<TaskResult> results(10);
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i)
    runs.emplace_back(
        [&, i] { results[i] = library.executeTaskRequest(slow.c_str(), "n", nullptr, nullptr); });
  for (std::thread& t : runs) t.join();
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  for (const TaskResult& r : results) {
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.application_return_code, -2);
    EXPECT_EQ(r.message, "Take Action did not complete in allowed time.");
  }
  const auto refused_at = std::chrono::steady_clock::now();
  TaskResult refused = library.executeTaskRequest("/bin/true", "n", nullptr, nullptr);
  EXPECT_EQ(refused.status, 8);
  EXPECT_EQ(refused.application_return_code, -2);
  EXPECT_LT(std::chrono::steady_clock::now() - refused_at, std::chrono::seconds(5));
}

}  // namespace
}  // namespace gnxhost
