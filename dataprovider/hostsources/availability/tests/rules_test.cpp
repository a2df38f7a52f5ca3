/*
 * Checks the process and service rules, first against texts written in tables and then against
 * live data. The process rules are asked about shells started under an invented name and read back
 * through ProcessTable, the service rules about entries written to a registry of the test's own.
 * Build, Matches and RegisterService carry the parts shared by the cases. The live tests depend on
 * the timing of other processes, so they poll for the state they need, with a limit, before they
 * check it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_availability/process_list_element.h"
#include "gnxhost_availability/service_list_element.h"
#include "gnxhost_processes/process_table.h"
#include "qfn/bss1.h"
#include "qfn/fixed_field.h"
#include "qreg/registry.h"
#include "qsvc/service_control.h"
#include "qsvc/service_dispatcher.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"

namespace gnxhost {
namespace {

namespace fs = std::filesystem;

// With the defaults each filter is off and each text null, so {"*"} or a lone name makes a rule on
// the name only. The tables fill the fields by position, so a new field belongs at the end or
// shifts the values of the cases.
struct ProcessRule {
  const char* procname;
  const char* fullname = nullptr;
  bool matchfullname = false;
  const char* arg = nullptr;
  bool matcharg = false;
  bool matchfullarg = false;
  const char* value = nullptr;
  bool matchargwithvalue = false;
};

// The component is fixed, and the rule neither includes children nor names a component for them,
// as isEqual does not look at these.
ProcessListElement Build(const ProcessRule& r) {
  return ProcessListElement("zqapp", r.procname, r.fullname, r.matchfullname, r.arg, r.matcharg,
                            r.matchfullarg, r.value, r.matchargwithvalue, false, nullptr);
}

// The cases walk through isEqual without any process. "-server" as argument text accepts
// "-serverX", as a whole argument it does not. In "zqjava -Dname  x" the second blank ends an
// empty token, which is taken as the value, so the "x" behind it no longer counts. The rows with a
// flag but no text show that such a filter fails instead of being skipped.
TEST(ProcessRuleTest, NamePathArgumentAndValueFilters) {
  // base, full and line describe the process, in the order in which isEqual takes them; rule is
  // the side from the configuration.
  struct Case {
    const char* what;
    ProcessRule rule;
    const char* base;
    const char* full;
    const char* line;
    bool match;
  } cases[] = {
      {"name, any case", {"ZQWidgetD"}, "zqwidgetd", "/opt/zq/bin/zqwidgetd", "zqwidgetd", true},
      {"other name", {"zqwidget"}, "zqwidgetd", "/opt/zq/bin/zqwidgetd", "zqwidgetd", false},
      {"wildcard skips the filters",
       {"*", "/nowhere/", true},
       "anything",
       "/opt/zq/bin/anything",
       "",
       true},
      {"path part", {"zqwidgetd", "ZQ/BIN", true}, "zqwidgetd", "/opt/zq/bin/zqwidgetd", "", true},
      {"other path", {"zqwidgetd", "/usr/", true}, "zqwidgetd", "/opt/zq/bin/zqwidgetd", "", false},
      {"argument text",
       {"zqjava", nullptr, false, "-server", true},
       "zqjava",
       "",
       "zqjava -serverX Main",
       true},
      {"whole argument",
       {"zqjava", nullptr, false, "-server", false, true},
       "zqjava",
       "",
       "zqjava -server Main",
       true},
      {"whole argument, longer token",
       {"zqjava", nullptr, false, "-server", false, true},
       "zqjava",
       "",
       "zqjava -serverX Main",
       false},
      {"argument=value",
       {"zqjava", nullptr, false, "-Dname", false, false, "x", true},
       "zqjava",
       "",
       "zqjava -Dname=x Main",
       true},
      {"argument value",
       {"zqjava", nullptr, false, "-dNAME", false, false, "X", true},
       "zqjava",
       "",
       "zqjava -Dname x Main",
       true},
      {"two blanks give an empty value",
       {"zqjava", nullptr, false, "-Dname", false, false, "x", true},
       "zqjava",
       "",
       "zqjava -Dname  x",
       false},
      {"argument last",
       {"zqjava", nullptr, false, "-Dname", false, false, "x", true},
       "zqjava",
       "",
       "zqjava x -Dname",
       false},
      {"other value",
       {"zqjava", nullptr, false, "-Dname", false, false, "x", true},
       "zqjava",
       "",
       "zqjava -Dname=y -Dother=x",
       false},
      {"every set filter must pass",
       {"zqjava", "/opt/zq/", true, "-server", false, true},
       "zqjava",
       "/usr/bin/zqjava",
       "zqjava -server",
       false},
      {"all set filters pass",
       {"zqjava", "/opt/zq/", true, "-Dport", true, false, "4711", true},
       "zqjava",
       "/opt/zq/bin/zqjava",
       "zqjava -Dport=4711",
       true},
      {"filter flag without its text",
       {"zqjava", nullptr, true},
       "zqjava",
       "/opt/zq/zqjava",
       "",
       false},
      {"argument flag without its text",
       {"zqjava", nullptr, false, nullptr, true},
       "zqjava",
       "",
       "zqjava -x",
       false},
      {"value flag without the value",
       {"zqjava", nullptr, false, "-x", false, false, nullptr, true},
       "zqjava",
       "",
       "zqjava -x 1",
       false},
      {"unreadable process keeps empty texts", {"zqjava", "/opt/", true}, "zqjava", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Build(c.rule).isEqual(c.base, c.full, c.line), c.match);
  }
}

TEST(ProcessRuleTest, ReferencesAreResolvedAndChildComponentKept) {
  BSS1_PutEnv("ZQ_DIR=/opt/zq");
  BSS1_PutEnv("ZQ_PORT=4711");
  // ZQ_APP is not set by the test and its reference resolves to nothing, so the component is
  // "shop". The path and the value take the texts set above.
  ProcessListElement rule("${ZQ_APP}shop", "zqwidgetd", "${ZQ_DIR}/bin", true, "--port", false,
                          false, "${ZQ_PORT}", true, true, "Helpers of shop");
  EXPECT_STREQ(rule.getApplicationComponent(), "shop");
  EXPECT_STREQ(rule.getProcessName(), "zqwidgetd");
  EXPECT_TRUE(rule.getIncludeChildProcesses());
  EXPECT_STREQ(rule.getChildApplicationCompName(), "Helpers of shop");
  // The line splits at "=" into "--port" and "4711", which is the resolved value; "4712" in the
  // next check differs.
  EXPECT_TRUE(rule.isEqual("zqwidgetd", "/opt/zq/bin/zqwidgetd", "zqwidgetd --port=4711"));
  EXPECT_FALSE(rule.isEqual("zqwidgetd", "/opt/zq/bin/zqwidgetd", "zqwidgetd --port=4712"));
  // A child component that was not given is reported as null, not as an empty text.
  EXPECT_EQ(ProcessListElement("a", "b", nullptr, false, nullptr, false, false, nullptr, false,
                               false, nullptr)
                .getChildApplicationCompName(),
            nullptr);
}

// A copy of the shell under an invented name, so that its base name, image path and
// arguments are the test's own.
std::string ProgramNamed(const std::string& name) {
  fs::path path = fs::path(qtest::NamedDirectory("opt-zq", false)) / name;
  // Without overwrite_existing the copy would fail if the directory still held the one from an
  // earlier run.
  fs::copy_file("/bin/sh", path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

// lastIndex() is itself a valid index, hence the "<=". The result points into the table, so the
// polling loop looks it up again after each new listing.
const ProcessInfo* Find(const ProcessTable& table, pid_t pid) {
  for (int32_t i = 0; i <= table.lastIndex(); ++i)
    if (table.record(i).pid == static_cast<uint32_t>(pid)) return &table.record(i);
  return nullptr;
}

// Which of the table's processes a rule matches, as the collection will ask it.
std::vector<uint32_t> Matches(const ProcessListElement& rule, const ProcessTable& table) {
  // The process IDs keep the order of the table. The expected lists are compared in order too, so
  // {a, b} also says that the shell started first is listed first.
  std::vector<uint32_t> pids;
  for (int32_t i = 0; i <= table.lastIndex(); ++i) {
    const ProcessInfo& p = table.record(i);
    if (rule.isEqual(p.base_name, p.full_name, p.command_line)) pids.push_back(p.pid);
  }
  return pids;
}

TEST(ProcessRuleTest, RulesAgainstTheProcessTable) {
  const std::string program = ProgramNamed("zqwidgetd");
  // The words after the -c script become $0 and the positional parameters: the shell does nothing
  // with "--port" or "-mode", they merely appear in its command line. Sleeping in the background
  // and waiting keeps the shell alive with exactly one child.
  qtest::ChildProcess main(
      {program, "-c", "/bin/sleep 300 & wait", "zqwidgetd", "--port=4711", "-mode", "fast"});
  // The ":" after the sleep gives the shell something left to do. Some shells replace themselves
  // with the last command, and the process would then no longer be named zqwidgetd.
  qtest::ChildProcess other({program, "-c", "/bin/sleep 300; :", "zqwidgetd", "--port=4712"});
  ASSERT_TRUE(main.started() && other.started());

  ProcessTable table;
  std::vector<uint32_t> children;
  // Between fork and exec a child still shows the program and command line of its parent, so
  // finding the process IDs is not enough. The loop waits until both command lines hold their port
  // and the sleep is listed as the shell's child, for 500 rounds of 10 ms at most. The last
  // listing stays in table and serves all the cases below.
  for (int i = 0; i < 500; ++i) {
    table.allocateProcessTable();
    table.GetProcessList();
    const ProcessInfo* a = Find(table, main.pid());
    const ProcessInfo* b = Find(table, other.pid());
    children.clear();
    for (int32_t r = 0; r <= table.lastIndex(); ++r)
      if (table.record(r).parent_pid == static_cast<uint32_t>(main.pid()) &&
          std::strcmp(table.record(r).base_name, "sleep") == 0)
        children.push_back(table.record(r).pid);
    if (a && b && std::strstr(a->command_line, "4711") && std::strstr(b->command_line, "4712") &&
        children.size() == 1)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Running out of rounds ends the test here, before children[0] is read further down.
  ASSERT_EQ(children.size(), 1u) << "the started shell's child";

  const uint32_t a = static_cast<uint32_t>(main.pid()), b = static_cast<uint32_t>(other.pid());
  // Just the name of the directory, without the path before it, so the "full path" case also shows
  // that a part from the middle of the path is enough.
  const std::string dir = fs::path(program).parent_path().filename().string();
  // "port=4711" is not a token of the line, which has "--port=4711", but the argument filter
  // searches the raw text and finds it in the first shell only. "--port" with the value 4712 picks
  // the second shell.
  struct Case {
    const char* what;
    ProcessRule rule;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"name", {"ZQWIDGETD"}, {a, b}},
      {"full path", {"zqwidgetd", dir.c_str(), true}, {a, b}},
      {"other path", {"zqwidgetd", "/usr/lib/", true}, {}},
      {"argument", {"zqwidgetd", nullptr, false, "port=4711", true}, {a}},
      {"argument=value", {"zqwidgetd", nullptr, false, "--port", false, false, "4712", true}, {b}},
      {"argument value", {"zqwidgetd", nullptr, false, "-MODE", false, false, "FAST", true}, {a}},
      {"whole argument", {"zqwidgetd", nullptr, false, "-mode", false, true}, {a}},
      {"no such program", {"zqgadgetd"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Matches(Build(c.rule), table), c.expected);
  }
  // The wildcard takes every process, its child and this test among them.
  std::vector<uint32_t> all = Matches(Build({"*"}), table);
  // The last index is inclusive, so the table holds one process more than its value.
  EXPECT_EQ(static_cast<int32_t>(all.size()), table.lastIndex() + 1);
  const ProcessInfo* child = Find(table, static_cast<pid_t>(children[0]));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->parent_pid, a);
}

// seen_after records what the call does to the caller's buffer. Looking for a part leaves the name
// in lower case whether it matches or not, while an exact comparison, or a part flag without its
// part, leaves it alone.
TEST(ServiceRuleTest, NameAndPartOfTheName) {
  struct Case {
    const char* what;
    const char* service;
    const char* fullname;
    bool matchfullname;
    const char* candidate;
    bool match;
    const char* seen_after;
  } cases[] = {
      {"exact, any case", "ZqSpooler", nullptr, false, "zqspooler", true, "zqspooler"},
      {"exact only", "ZqSpool", nullptr, false, "ZqSpooler", false, "ZqSpooler"},
      {"part", nullptr, "SQL", true, "ZQSQLSERVER", true, "zqsqlserver"},
      {"part, other case", nullptr, "SQL", true, "ZqSQLWriter", true, "zqsqlwriter"},
      {"part absent", nullptr, "SQL", true, "ZqSpooler", false, "zqspooler"},
      {"part flag without the part", "ZqSpooler", nullptr, true, "ZqSpooler", false, "ZqSpooler"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceListElement rule("zqdb", c.service, c.fullname, c.matchfullname, false, nullptr, false);
    // isEqual may write to the name, so each case gets a buffer of its own; the literal in the
    // table must not be passed.
    std::string buffer = c.candidate;
    EXPECT_EQ(rule.isEqual(buffer.data()), c.match);
    EXPECT_EQ(buffer, c.seen_after);
  }
  ServiceListElement rule("zqdb", "zqspooler", nullptr, false, true, "Helpers", true);
  EXPECT_FALSE(rule.getWasMatchFound());
  // isEqual does not set this mark. It starts as false, and whoever goes through the services has
  // to set it.
  rule.setWasMatchFound(true);
  EXPECT_TRUE(rule.getWasMatchFound());
  EXPECT_TRUE(rule.getFullnameIsDisplayname());
  EXPECT_TRUE(rule.getIncludeChildProcesses());
  EXPECT_STREQ(rule.getChildApplicationCompName(), "Helpers");
}

// Writes the values that ListServices is expected to read back for one service. The ASSERT inside
// requires a void function and, when it fails, leaves this helper but not the test that called it.
void RegisterService(const std::string& name, uint32_t state, uint32_t pid) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE,
                           ("SYSTEM\\CurrentControlSet\\Services\\" + name).c_str(), &key),
            0);
  const std::string display = "Zq " + name;
  // The size counts the terminating null, which is stored with the text.
  QREG_SetValue(key, "DisplayName", QREG_SZ, display.c_str(),
                static_cast<uint32_t>(display.size() + 1));
  QREG_SetValue(key, "ProcessId", QREG_DWORD, &pid, 4);
  QREG_SetValue(key, "State", QREG_DWORD, &state, 4);
  QREG_CloseKey(key);
}

TEST(ServiceRuleTest, RulesAgainstRegisteredStandInServices) {
  // The variable names a database file in the test's own directory and has to be set before the
  // first registry call below.
  setenv("QUENDAL_REGISTRY_DB", (qtest::NamedDirectory("registry", true) + "/registry.db").c_str(),
         1);
  // Two services record this one process, so a single kill later has to change the state of both.
  qtest::ChildProcess worker({"/bin/sleep", "300"});
  ASSERT_TRUE(worker.started());
  RegisterService("ZqSQLServer", qsvc::kRunning, static_cast<uint32_t>(worker.pid()));
  RegisterService("ZqSQLWriter", qsvc::kStopped, 0);
  RegisterService("ZqSpooler", qsvc::kRunning, static_cast<uint32_t>(worker.pid()));

  struct Case {
    const char* what;
    ServiceListElement rule;
    std::vector<std::string> expected;  // names as the caller sees them afterwards
  } cases[] = {
      {"exact", {"zqdb", "zqspooler", nullptr, false, false, nullptr, false}, {"ZqSpooler"}},
      {"part",
       {"zqdb", nullptr, "sql", true, false, nullptr, false},
       {"zqsqlserver", "zqsqlwriter"}},
      {"none", {"zqdb", "ZqMailer", nullptr, false, false, nullptr, false}, {}},
  };
  // Neither reference can be const: isEqual folds the rule's own part as well as the name it is
  // given.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> matched;
    // The services are listed anew for each case, so names folded to lower case by one rule do not
    // reach the next.
    for (qsvc::ServiceEntry& service : qsvc::ListServices()) {
      // The name is copied after the call, which is why the "part" case expects "zqsqlserver"
      // although "ZqSQLServer" was registered.
      if (c.rule.isEqual(service.name.data())) matched.push_back(service.name.c_str());
    }
    EXPECT_EQ(matched, c.expected);
  }

  // The running state holds only while the recorded process lives.
  auto stateOf = [](const char* name) {
    for (const qsvc::ServiceEntry& service : qsvc::ListServices())
      if (service.name == name) return service.state;
    return 0u;
  };
  EXPECT_EQ(stateOf("ZqSpooler"), qsvc::kRunning);
  worker.Signal(SIGKILL);
  // The signal takes effect asynchronously, so the state is polled for 200 rounds of 10 ms at
  // most, and the check after the loop decides.
  for (int i = 0; i < 200 && stateOf("ZqSpooler") == qsvc::kRunning; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A killed process keeps its process ID until its parent has waited for it, so the ID still
  // being in use is no proof that the service runs.
  EXPECT_EQ(stateOf("ZqSpooler"), qsvc::kStopped) << "killed, even before it is reaped";
  // This service recorded the same process ID and must have stopped along with the other.
  EXPECT_EQ(stateOf("ZqSQLServer"), qsvc::kStopped);
}

}  // namespace
}  // namespace gnxhost
