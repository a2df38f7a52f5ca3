// Log locations derived from the trace settings, and the log file name of a task.
#include "gnxhost_runtime/task_log_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qfn/bss1.h"

namespace gnxhost {
namespace {

// Checks how log settings become a directory, a file name base and rotation values, first by
// calling getLogPath directly and then through environment variables. A log setting ranks above a
// redirection in the trace settings, and that above the log directory. The later tests cover the
// two users of this: the log file name of a task and the log setting handed to client programs.
// Variables outlive a test, so each test sets or clears the ones its cases depend on.
TEST(TaskLogEnvironment, LocationsFromTheTraceSettings) {
  setenv("LOGDIR", "D:\\l", 1);
  // The case with this variable expects the text between the bars unchanged, which holds only
  // while the variable is unset.
  unsetenv("NOT_SET_ANYWHERE");
  struct Case {
    const char* name;
    const char* log_setting;
    const char* trace_spec;
    const char* log_directory;
    // Path, base, separator, LIMIT, COUNT and MAXFILES, in that order. Missing keywords give 1, 03
    // and 10.
    LogLocation expected;
  } cases[] = {
      {"a full log setting",
       "C:\\logs\\host1_ab_agent_4ad1c2f3-.log INVENTORY=C:\\logs\\host1_ab_agent.inv "
       "COUNT=05 LIMIT=5 PRESERVE=1 MAXFILES=9",
       "",
       nullptr,
       {"C:\\logs", "host1_ab_", "\\", "5", "05", "9"}},
      {"keywords in any case, LIMIT missing",
       "/var/log/h_x_gnx_61a0-.log count= 7 maxfiles=2",
       "",
       nullptr,
       {"/var/log", "h_x_", "/", "1", "7", "2"}},
      {"the program's name twice in the base",
       "/l/a_gnx_b_gnx_1-.log",
       "",
       nullptr,
       {"/l", "a_gnx_", "/", "1", "03", "10"}},
      {"no second underscore", "/l/agent_1-.log", "", nullptr, {"/l", "", "/", "1", "03", "10"}},
      {"no -. in the setting", "/l/a_b_c.log", "", "/ignored", {"", "", "/", "1", "03", "10"}},
      {"a redirection with a variable",
       "",
       "ERROR > |LOGDIR|\\x.log \r\n",
       nullptr,
       {"D:\\l", "", "\\", "1", "03", "10"}},
      {"an unset variable stays as written",
       "",
       "ERROR >|NOT_SET_ANYWHERE|/x.log",
       nullptr,
       {"|NOT_SET_ANYWHERE|", "", "/", "1", "03", "10"}},
      {"a redirection without a directory",
       "",
       "ERROR > x.log",
       nullptr,
       {"x.log", "", "/", "1", "03", "10"}},
      {"no redirection: the log directory",
       "",
       "ERROR",
       "/var/logs",
       {"/var/logs", "", "/", "1", "03", "10"}},
      {"nothing at all", "", "", nullptr, {"", "", "/", "1", "03", "10"}},
  };
  for (const Case& c : cases) {
    // A log setting without "-." yields an empty path even when a log directory is given: the
    // "/ignored" case does not fall through to it.
    const LogLocation got = getLogPath(c.log_setting, c.trace_spec, c.log_directory);
    EXPECT_EQ(got.path, c.expected.path) << c.name;
    // The base runs up to and including the second underscore of the file name: a_gnx_b_gnx_1
    // gives a_gnx_, while agent_1 has only one underscore and gives an empty base.
    EXPECT_EQ(got.base, c.expected.base) << c.name;
    EXPECT_EQ(got.separator, c.expected.separator) << c.name;
    EXPECT_EQ(got.limit, c.expected.limit) << c.name;
    // The numbers are compared as text, so the leading zero of COUNT=05 must survive, and "count=
    // 7" must lose its blank.
    EXPECT_EQ(got.count, c.expected.count) << c.name;
    EXPECT_EQ(got.maxfiles, c.expected.maxfiles) << c.name;
  }
}

// The expected name is directory, separator, base, task name, an optional underscore and stamp,
// then .log. With /var/log and "yes", T1 becomes /var/log/T1_0A1B2C3D.log; with nothing set it is
// plain T1.log, without a leading separator.
TEST(TaskLogEnvironment, TaskLogFileNames) {
  struct Case {
    const char* log_setting;
    const char* trace_spec;
    const char* log_directory;
    // "Y" and "yes" add the stamp; "true" does not.
    const char* append;
    const char* expected;
  } cases[] = {
      {"C:\\logs\\host1_ab_agent_4ad1c2f3-.log COUNT=05", nullptr, nullptr, nullptr,
       "C:\\logs\\host1_ab_T1.log"},
      {"C:\\logs\\host1_ab_agent_4ad1c2f3-.log", nullptr, nullptr, "Y",
       "C:\\logs\\host1_ab_T1_0A1B2C3D.log"},
      {"C:\\logs\\host1_ab_agent_4ad1c2f3-.log", nullptr, nullptr, "true",
       "C:\\logs\\host1_ab_T1.log"},
      {nullptr, nullptr, "/var/log", "yes", "/var/log/T1_0A1B2C3D.log"},
      {nullptr, nullptr, nullptr, nullptr, "T1.log"},
      // Without a log setting the trace's redirection wins over the log directory.
      {nullptr, "ERROR > /r/gnx.log", "/var/log", nullptr, "/r/T1.log"},
      {"/l/a_b_gnx_1-.log", "ERROR > /r/gnx.log", "/var/log", nullptr, "/l/a_b_T1.log"},
      {nullptr, "ERROR", "/var/log", nullptr, "/var/log/T1.log"},
  };
  // A null value must remove the variable, or the previous case's setting would still take part in
  // the ranking.
  auto put = [](const char* name, const char* value) {
    value != nullptr ? setenv(name, value, 1) : unsetenv(name);
  };
  for (const Case& c : cases) {
    put("QFN_RAS1_LOG", c.log_setting);
    put("QFN_RAS1", c.trace_spec);
    put("VEXO_LOG_PATH", c.log_directory);
    put("GNX_ACTION_LOG_APPEND_TIMESTAMP", c.append);
    EXPECT_EQ(setTaskLogEnvVarsForBat("T1", "0A1B2C3D"), c.expected) << c.expected;
  }
}

// Starting a client program puts its derived log setting into the environment; a task's
// log file stays where it was before.
TEST(TaskLogEnvironment, TaskLogStaysPutWhenAClientProgramStarts) {
  // One trace with a plain redirection, one without any, where the log directory decides, and one
  // whose directory comes from a variable.
  const char* traces[] = {"ERROR > /r/gnx.log", "ERROR", "ERROR > |TASKLOG_DIR|\\gnx.log"};
  BSS1_PutEnv("TASKLOG_DIR=D:\\t");
  for (const char* trace : traces) {
    SCOPED_TRACE(trace);
    // Emptied in each round, because the previous round's call left a derived log setting here
    // that would outrank the trace under test.
    BSS1_PutEnv("QFN_RAS1_LOG=");
    BSS1_PutEnv((std::string("QFN_RAS1=") + trace).c_str());
    BSS1_PutEnv("VEXO_LOG_PATH=/var/log");
    // Taken before the client setting is written. Afterwards the name is derived from that new log
    // setting instead of the redirection or directory, and must still come out the same.
    const std::string before = setTaskLogEnvVarsForBat("T1", "0A1B2C3D");
    setQfnRas1EnvironmentVariable(nullptr);
    EXPECT_EQ(setTaskLogEnvVarsForBat("T1", "0A1B2C3D"), before);
  }
}

// A client program's trace settings, read back from the environment started programs get.
TEST(TaskLogEnvironment, ClientProgramTraceSettings) {
  struct Case {
    const char* name;
    const char* trace_spec;
    const char* log_setting;
    // The text put in front of (systask) and (sysutcstart): "%" gives %(systask).
    const char* prefix;
    // The base stays and the rest of the file name is replaced: host1_ab_agent_4ad1c2f3 becomes
    // host1_ab_$(systask)_$(sysutcstart). PRESERVE is 0 even where the input says 1, a quoted path
    // keeps its quotes in both places, and without a directory only INVENTORY follows.
    const char* expected_log;
  } cases[] = {
      {"a full log setting", "ERROR",
       "C:\\logs\\host1_ab_agent_4ad1c2f3-.log INVENTORY=C:\\logs\\host1_ab_agent.inv "
       "COUNT=05 LIMIT=5 PRESERVE=1 MAXFILES=9",
       "$",
       "C:\\logs\\host1_ab_$(systask)_$(sysutcstart)-.log "
       "INVENTORY=C:\\logs\\host1_ab_$(systask).inv COUNT=05 PRESERVE=0 LIMIT=5 MAXFILES=9"},
      {"no log setting and no redirection", "ERROR", "", "$",
       "$(systask)_$(sysutcstart)-.log INVENTORY=$(systask).inv"},
      {"a quoted log path", "ERROR", "\"C:\\my logs\\h_ab_agent_01-.log\" LIMIT=2", "$",
       "\"C:\\my logs\\h_ab_$(systask)_$(sysutcstart)-.log\" "
       "INVENTORY=\"C:\\my logs\\h_ab_$(systask).inv\" COUNT=03 PRESERVE=0 LIMIT=2 MAXFILES=10"},
      {"a redirection with a variable and another prefix", "ERROR > |CLIENT_LOGDIR|/x.log", "", "%",
       "/l/%(systask)_%(sysutcstart)-.log INVENTORY=/l/%(systask).inv COUNT=03 PRESERVE=0 "
       "LIMIT=1 MAXFILES=10"},
  };
  BSS1_PutEnv("CLIENT_LOGDIR=/l");
  // Cleared because another test sets it to /var/log, which would give the case without a
  // redirection a directory.
  BSS1_PutEnv("VEXO_LOG_PATH=");
  for (const Case& c : cases) {
    BSS1_PutEnv((std::string("QFN_RAS1=") + c.trace_spec).c_str());
    // Must be written again for each case, since the call below replaces it with the derived
    // setting.
    BSS1_PutEnv((std::string("QFN_RAS1_LOG=") + c.log_setting).c_str());
    BSS1_PutEnv((std::string("QFN_VARPREFIX=") + c.prefix).c_str());
    setQfnRas1EnvironmentVariable(nullptr);
    EXPECT_STREQ(BSS1_GetEnv("QFN_RAS1_LOG", nullptr), c.expected_log) << c.name;
    // The trace settings stay as written: |CLIENT_LOGDIR| is replaced by /l in the log setting
    // only.
    EXPECT_STREQ(BSS1_GetEnv("QFN_RAS1", nullptr), c.trace_spec) << c.name;
    EXPECT_STREQ(BSS1_GetEnv("QFN_VARPREFIX", nullptr), c.prefix) << c.name;
  }
}

}  // namespace
}  // namespace gnxhost
