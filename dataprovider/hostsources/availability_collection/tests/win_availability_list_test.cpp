/*
 * Runs real child processes under invented names and compares the rows of a collection with what
 * the kernel says about them. A case copies a shell or sleep program, starts it, waits through
 * /proc until the copy has really been executed, and only then collects. Rows flattens the generic
 * result rows into plain structs, which RowsOf filters by component. The service case also writes
 * entries into a registry database of its own, naming the started processes by pid. Later
 * collections on the same list, after a kill, show that no state of the earlier cycle is left.
 */
#include "gnxhost_win_availability/win_availability_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_perfmon/perfmon_globals.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/return_code_list_element.h"
#include "gnxhost_runtime/utf8_string.h"
#include "procfs/procfs.h"
#include "qreg/registry.h"
#include "qsvc/service_dispatcher.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"

namespace gnxhost {
namespace {

namespace fs = std::filesystem;

// A copy of a system program under an invented name, so that the base name and image
// path are the test's own.
std::string ProgramNamed(const std::string& name, const std::string& from,
                         const std::string& where = "opt-zq") {
  // Two programs can share a base name if they are put in different directories through where, as
  // the twins case needs.
  fs::path path = fs::path(qtest::NamedDirectory(where, false)) / name;
  // A copy left running by an earlier run keeps its image; this run gets a new file.
  fs::remove(path);
  fs::copy_file(from, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

// The kernel gives the resolved path of the executable, so callers compare with a canonical one.
// For a process that has gone the error code keeps this from throwing, and the empty result equals
// no program path.
std::string ImageOf(pid_t pid) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

// Waits until process pid runs program (its exec is done).
bool Runs(pid_t pid, const std::string& program) {
  // Up to 500 looks, 10 ms apart, so about five seconds. Before its exec a forked child still
  // shows the image of the test program.
  for (int i = 0; i < 500; ++i) {
    if (ImageOf(pid) == program) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The first child of parent that runs program, once there is one; 0 when none came.
pid_t ChildRunning(pid_t parent, const std::string& program) {
  // Each round reads the process list anew, since the child may be forked after the parent was
  // seen running. Only direct children count, as in the collection itself.
  for (int i = 0; i < 500; ++i) {
    // Processes come and go while the table is read: one that has gone is passed over.
    for (int pid : procfs::ListProcessIds()) {
      const std::optional<procfs::ProcessStat> stat = procfs::ReadProcessStat(pid);
      if (stat && stat->ppid == parent && ImageOf(pid) == program) return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// Megabytes of virtual memory of a process, as the kernel counts them now.
int64_t VirtualMegabytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  // The first field of statm is the total size in pages: 16384 pages of 4096 bytes give 64. If the
  // file cannot be read, -1 stays and the division cuts -4096 / 1048576 to 0, which fails the
  // check for 64 megabytes.
  int64_t pages = -1;
  statm >> pages;
  return pages * sysconf(_SC_PAGESIZE) / 1048576;
}

// Texts come first and then the numbers, both in the order in which they stand in a result row.
// Rows fills this struct by position, so a moved field would silently take another column's value.
struct Row {
  std::string component, name, full_name, command_line, test_message;
  int32_t status, type, virtual_mb, page_faults, working_set_mb, threads, pid, privileged, user,
      processor, test_status;
};

std::vector<Row> Rows(const AvailabilityList& list) {
  std::vector<Row> rows;
  for (ListCursor c = list.getResultInstanceCursor(); c.hasMoreElements(); c.setToNext()) {
    std::vector<std::string> texts;
    std::vector<int32_t> numbers;
    auto* row = static_cast<ResultInstance*>(c.getCurrentElement());
    for (ListCursor m = row->getMetricCursor(); m.hasMoreElements(); m.setToNext()) {
      auto* value = static_cast<ResultMetric*>(m.getCurrentElement());
      if (value->isUTF8String())
        texts.push_back(value->getUTF8StringData()->getUTF8Value());
      else
        numbers.push_back(value->getMetricValue());
    }
    EXPECT_EQ(texts.size(), 5u);
    EXPECT_EQ(numbers.size(), 11u);
    // The checks above have already failed the test; skipping the row keeps the indexing below
    // within bounds.
    if (texts.size() != 5 || numbers.size() != 11) continue;
    rows.push_back({texts[0], texts[1], texts[2], texts[3], texts[4], numbers[0], numbers[1],
                    numbers[2], numbers[3], numbers[4], numbers[5], numbers[6], numbers[7],
                    numbers[8], numbers[9], numbers[10]});
  }
  return rows;
}

std::vector<Row> RowsOf(const std::vector<Row>& rows, const std::string& component) {
  std::vector<Row> found;
  for (const Row& row : rows)
    if (row.component == component) found.push_back(row);
  return found;
}

std::string Shown(const std::vector<Row>& rows) {
  std::string text;
  for (const Row& row : rows)
    text += row.component + " | " + row.name + " | status " + std::to_string(row.status) +
            " | pid " + std::to_string(row.pid) + " | " + row.full_name + " | " + row.command_line +
            "\n";
  return text;
}

// The rows are copied out as plain values, so those of one collection stay usable after the list
// has collected again.
std::vector<Row> Collect(AvailabilityList& list) {
  list.collectData(nullptr);
  return Rows(list);
}

TEST(WinAvailabilityListTest, ProcessRulesByNamePathArgumentAndValueWithChildren) {
  const std::string shop = ProgramNamed("zqshopd", "/bin/sh");
  const std::string helper = ProgramNamed("zqhelper", "/bin/sleep");
  // What follows the script in the arguments becomes the shell's $0 and its parameters: it shows
  // in the command line without being run. The wait keeps the shell alive as the parent of its
  // background sleeper; without it the script would end at once and leave the helper to another
  // parent.
  qtest::ChildProcess main(
      {shop, "-c", helper + " 300 & wait", "zqshopd", "--port=4711", "-mode", "fast"});
  ASSERT_TRUE(main.started());
  ASSERT_TRUE(Runs(main.pid(), shop));
  const pid_t child = ChildRunning(main.pid(), helper);
  ASSERT_NE(child, 0) << "the shop's helper";

  WinAvailabilityList list("zqapp", &localIndexDictionary());
  // Just the name of the directory, so that the path rule has to match on a part of the full path.
  const std::string dir = fs::path(shop).parent_path().filename().string();
  // Upper case against a program named in lower case: the comparison ignores case. This rule also
  // follows children, under the default component.
  list.addProcess("byname", "ZQSHOPD", nullptr, false, nullptr, false, false, nullptr, false, true,
                  nullptr);
  list.addProcess("bypath", "zqshopd", dir.c_str(), true, nullptr, false, false, nullptr, false,
                  false, nullptr);
  // The text lacks the leading dashes of --port=4711, so it can match only as part of an argument.
  list.addProcess("byarg", "zqshopd", nullptr, false, "port=4711", true, false, nullptr, false,
                  false, nullptr);
  // Here the value is an argument of its own, the one after -mode.
  list.addProcess("byvalue", "zqshopd", nullptr, false, "-mode", false, false, "fast", true, false,
                  nullptr);
  list.addProcess("wholearg", "zqshopd", nullptr, false, "-mode", false, true, nullptr, false, true,
                  "Helpers of zqshop");
  list.addProcess("otherpath", "zqshopd", "/usr/lib/", true, nullptr, false, false, nullptr, false,
                  false, nullptr);
  // Differs from the running process in the value alone, 4712 against 4711, and must be down.
  list.addProcess("othervalue", "zqshopd", nullptr, false, "--port", false, false, "4712", true,
                  false, nullptr);
  list.addProcess("absent", "zqgadgetd", nullptr, false, nullptr, false, false, nullptr, false,
                  false, nullptr);
  const std::vector<Row> rows = Collect(list);

  struct Case {
    const char* component;
    int32_t status;
  } cases[] = {{"byname", 1},   {"bypath", 1},    {"byarg", 1},      {"byvalue", 1},
               {"wholearg", 1}, {"otherpath", 0}, {"othervalue", 0}, {"absent", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    const std::vector<Row> found = RowsOf(rows, c.component);
    // One row in either case: a rule with a match reports its one process, and a rule without a
    // match reports a down row.
    ASSERT_EQ(found.size(), 1u) << Shown(rows);
    const Row& row = found[0];
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.type, 0);
    EXPECT_EQ(row.test_status, 1);
    EXPECT_EQ(row.test_message, "N/A");
    if (c.status == 1) {
      EXPECT_EQ(row.pid, main.pid());
      EXPECT_EQ(row.full_name, shop);
      EXPECT_NE(row.command_line.find("zqshopd --port=4711 -mode fast"), std::string::npos);
      EXPECT_EQ(row.threads, 1);
      EXPECT_GT(row.virtual_mb, 0);
    } else {
      EXPECT_EQ(row.pid, 0);
      EXPECT_EQ(row.full_name, "N/A");
      EXPECT_EQ(row.command_line, "N/A");
      EXPECT_EQ(row.virtual_mb, 0);
    }
  }
  // The rule's name stands in the Name column, as the rule gives it.
  EXPECT_EQ(RowsOf(rows, "byname")[0].name, "ZQSHOPD");

  // Two rules take the shop's children; the later rule's component stands, and the
  // helper is reported once, under its own name.
  const std::vector<Row> children = RowsOf(rows, "Helpers of zqshop");
  ASSERT_EQ(children.size(), 1u) << Shown(rows);
  EXPECT_EQ(children[0].name, "zqhelper");
  EXPECT_EQ(children[0].pid, child);
  EXPECT_EQ(children[0].status, 1);
  EXPECT_EQ(children[0].full_name, helper);
  EXPECT_EQ(children[0].command_line, helper + " 300");
  EXPECT_TRUE(RowsOf(rows, "Subprocess of byname").empty()) << Shown(rows);
  // Process rows of the rules in definition order, then the child rows.
  ASSERT_EQ(rows.size(), 9u) << Shown(rows);
  // Eight rules with a row each and one child make nine, so the rules fill positions 0 to 7.
  EXPECT_EQ(rows[0].component, "byname");
  EXPECT_EQ(rows[7].component, "absent");
  EXPECT_EQ(rows[8].component, "Helpers of zqshop");

  // Once the shop has ended its rules report it down, and it has no children to follow.
  // The whole group, so that no sleeper outlives the test.
  kill(-main.pid(), SIGKILL);
  // Waits for the shell to be reaped; until then a killed process keeps its entry in the process
  // table.
  main.Finish(10);
  // The same list collects again, so a parent pid left over from the first cycle would show here.
  const std::vector<Row> after = Collect(list);
  EXPECT_EQ(RowsOf(after, "byname")[0].status, 0) << Shown(after);
  EXPECT_TRUE(RowsOf(after, "Helpers of zqshop").empty()) << Shown(after);
}

TEST(WinAvailabilityListTest, DefaultChildComponentNamesTheRule) {
  const std::string shop = ProgramNamed("zqwebd", "/bin/sh");
  const std::string helper = ProgramNamed("zqworker", "/bin/sleep");
  qtest::ChildProcess main({shop, "-c", helper + " 300 & " + helper + " 301 & wait"});
  ASSERT_TRUE(main.started());
  ASSERT_TRUE(Runs(main.pid(), shop));
  // This sees the first worker only; the second may not have been started yet, hence the repeated
  // collections below.
  ASSERT_NE(ChildRunning(main.pid(), helper), 0);
  WinAvailabilityList list("zqapp", &localIndexDictionary());
  list.addProcess("web", "zqwebd", nullptr, false, nullptr, false, false, nullptr, false, true,
                  nullptr);
  std::vector<Row> rows;
  // Both workers, once the second has started too.
  for (int i = 0; i < 100 && RowsOf(rows, "Subprocess of web").size() < 2; ++i) {
    // At most 100 rounds of 20 ms, about two seconds besides the collections. The first round runs
    // in any case, because rows starts out empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rows = Collect(list);
  }
  const std::vector<Row> children = RowsOf(rows, "Subprocess of web");
  ASSERT_EQ(children.size(), 2u) << Shown(rows);
  for (const Row& row : children) {
    EXPECT_EQ(row.name, "zqworker");
    EXPECT_EQ(row.status, 1);
    EXPECT_NE(row.pid, main.pid());
  }
  EXPECT_NE(children[0].pid, children[1].pid);
}

TEST(WinAvailabilityListTest, SameNamedProcessesKeepTheirOwnFigures) {
  // Two processes named zqtwin from two directories; one holds 64 MB more memory.
  const std::string small = ProgramNamed("zqtwin", "/bin/sh", "twin-a");
  const std::string large = ProgramNamed("zqtwin", "/bin/sh", "twin-b");
  qtest::ChildProcess a({small, "-c", "/bin/sleep 300 & wait"});
  // 67108864 bytes are 64 MB. The zeros are turned into letters because a shell variable cannot
  // hold NUL bytes. The sleeper starts after the assignment is done, so its presence proves that
  // the shell holds the text.
  qtest::ChildProcess b(
      {large, "-c", "x=$(head -c 67108864 /dev/zero | tr '\\0' a); /bin/sleep 300 & wait"});
  ASSERT_TRUE(a.started() && b.started());
  ASSERT_TRUE(Runs(a.pid(), small) && Runs(b.pid(), large));
  // Each shell's sleeper has left the shell's image, and the large one holds its text.
  const std::string sleep = fs::canonical("/bin/sleep").string();
  // Compared with the canonical path, because /bin/sleep may be a link and the kernel reports its
  // target.
  ASSERT_NE(ChildRunning(a.pid(), sleep), 0);
  ASSERT_NE(ChildRunning(b.pid(), sleep), 0);
  ASSERT_GE(VirtualMegabytes(b.pid()), 64);

  WinAvailabilityList list("zqapp", &localIndexDictionary());
  list.addProcess("twins", "zqtwin", nullptr, false, nullptr, false, false, nullptr, false, false,
                  nullptr);
  const std::vector<Row> rows = Collect(list);
  const std::vector<Row> twins = RowsOf(rows, "twins");
  ASSERT_EQ(twins.size(), 2u) << Shown(rows);
  std::map<pid_t, Row> by_pid;
  for (const Row& row : twins) by_pid.emplace(row.pid, row);
  // Both pids must be there before the lookups below, where operator[] would otherwise insert an
  // empty row.
  ASSERT_EQ(by_pid.count(a.pid()), 1u) << Shown(rows);
  ASSERT_EQ(by_pid.count(b.pid()), 1u) << Shown(rows);
  for (const auto& [pid, row] : by_pid) {
    SCOPED_TRACE(pid);
    EXPECT_EQ(row.status, 1);
    // Both sides are whole megabytes taken at slightly different moments, so one may be off by 1.
    EXPECT_NEAR(row.virtual_mb, VirtualMegabytes(pid), 1);
  }
  // Asks for 60 of the 64 MB, which leaves room for rounding and small differences between the
  // shells.
  EXPECT_GE(by_pid[b.pid()].virtual_mb - by_pid[a.pid()].virtual_mb, 60) << Shown(rows);
  EXPECT_EQ(by_pid[a.pid()].full_name, small);
  EXPECT_EQ(by_pid[b.pid()].full_name, large);
}

// A collection whose process table is read after a process started: that process has
// no counter sample yet.
class LateStartList : public WinAvailabilityList {
 public:
  explicit LateStartList(const std::string& program)
      : WinAvailabilityList("zqapp", &localIndexDictionary()), program_(program) {}
  std::unique_ptr<qtest::ChildProcess> late;

 protected:
  // The collection calls this after the counter sample, so the process started here is certain to
  // miss it, without any race on timing.
  void takeProcessTable() override {
    late = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{program_, "300"});
    // Until its exec the new process would stand in the table under the test's own image, and the
    // rule would not match it.
    EXPECT_TRUE(Runs(late->pid(), program_));
    WinAvailabilityList::takeProcessTable();
  }

 private:
  std::string program_;
};

TEST(WinAvailabilityListTest, ProcessWithoutCounterSampleIsUpWithoutFigures) {
  const std::string program = ProgramNamed("zqlatecomer", "/bin/sleep");
  LateStartList list(program);
  list.addProcess("late", "zqlatecomer", nullptr, false, nullptr, false, false, nullptr, false,
                  false, nullptr);
  const std::vector<Row> rows = Collect(list);
  // Shows that the override ran: the process rule above is what makes the collection take the
  // table.
  ASSERT_NE(list.late, nullptr);
  const std::vector<Row> late = RowsOf(rows, "late");
  ASSERT_EQ(late.size(), 1u) << Shown(rows);
  // 6 is kSampleIncomplete: SampleOf finds no row, FiguresOf refuses the null, and the row goes
  // out with the pid and texts of the table but zero figures.
  EXPECT_EQ(late[0].status, 6);
  EXPECT_EQ(late[0].pid, list.late->pid());
  EXPECT_EQ(late[0].full_name, program);
  EXPECT_EQ(late[0].command_line, program + " 300");
  EXPECT_EQ(late[0].virtual_mb + late[0].working_set_mb + late[0].threads + late[0].page_faults +
                late[0].processor,
            0);
}

// Returns nothing because ASSERT_EQ leaves the function with a plain return. A failed assertion
// therefore ends this helper, not the calling test.
void RegisterService(const std::string& name, const std::string& display, uint32_t state,
                     uint32_t pid) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE,
                           ("SYSTEM\\CurrentControlSet\\Services\\" + name).c_str(), &key),
            0);
  // The length counts the terminating NUL, hence the added 1.
  QREG_SetValue(key, "DisplayName", QREG_SZ, display.c_str(),
                static_cast<uint32_t>(display.size() + 1));
  QREG_SetValue(key, "ProcessId", QREG_DWORD, &pid, 4);
  QREG_SetValue(key, "State", QREG_DWORD, &state, 4);
  QREG_CloseKey(key);
}

TEST(WinAvailabilityListTest, ServiceRulesAgainstRegisteredStandInServices) {
  // Set before the first registration, so that the entries go to this test's own database.
  setenv("QUENDAL_REGISTRY_DB", (qtest::NamedDirectory("registry", true) + "/registry.db").c_str(),
         1);
  const std::string spooler = ProgramNamed("zqspoold", "/bin/sh");
  const std::string helper = ProgramNamed("zqprinter", "/bin/sleep");
  qtest::ChildProcess worker({spooler, "-c", helper + " 300 & wait", "zqspoold", "-q"});
  ASSERT_TRUE(worker.started());
  ASSERT_TRUE(Runs(worker.pid(), spooler));
  const pid_t child = ChildRunning(worker.pid(), helper);
  ASSERT_NE(child, 0);
  RegisterService("ZqSpooler", "Zq Print Spooler", qsvc::kRunning,
                  static_cast<uint32_t>(worker.pid()));
  RegisterService("ZqMailer", "Zq Mail Relay", qsvc::kStopped, 0);
  qtest::ChildProcess writer({"/bin/sleep", "300"});
  ASSERT_TRUE(writer.started());
  // The expected full name below is read from this process's image, which is right only after its
  // exec.
  ASSERT_TRUE(Runs(writer.pid(), fs::canonical("/bin/sleep").string()));
  RegisterService("ZqSQLWriter", "Zq SQL Writer", qsvc::kRunning,
                  static_cast<uint32_t>(writer.pid()));

  WinAvailabilityList list("zqapp", &localIndexDictionary());
  // The name differs in case from the registered ZqSpooler, and the row shows the registered
  // spelling. This rule also follows children and reports the display name as the full name.
  list.addService("spool", "zqspooler", false, nullptr, true, nullptr, true);
  list.addService("spoolpath", "ZqSpooler", false, nullptr, false, nullptr, false);
  list.addService("mail", "ZqMailer", false, nullptr, false, nullptr, true);
  // A rule by part of the name: "sqlw" lies within ZqSQLWriter once case is ignored.
  list.addService("sql", nullptr, true, "sqlw", false, nullptr, false);
  list.addService("absent", "ZqFaxer", false, nullptr, false, nullptr, false);
  auto test = std::make_unique<ApplicationPingListElement>("probe", "/bin/true");
  test->addReturnCode(std::make_unique<ReturnCodeListElement>("0", "fine", "SUCCESS"));
  list.addFunctionalityTest(std::move(test));
  std::vector<Row> rows = Collect(list);

  struct Case {
    const char* component;
    const char* name;
    int32_t status;
    int32_t pid;
    std::string full_name;
  } cases[] = {
      {"spool", "ZqSpooler", 1, worker.pid(), "Zq Print Spooler"},
      // The first matching rule takes the service: the second reports none found.
      {"spoolpath", "ZqSpooler", 3, 0, "N/A"},
      {"mail", "ZqMailer", 0, 0, "Zq Mail Relay"},
      {"sql", "zqsqlwriter", 1, writer.pid(), ImageOf(writer.pid())},
      {"absent", "ZqFaxer", 3, 0, "N/A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    const std::vector<Row> found = RowsOf(rows, c.component);
    ASSERT_EQ(found.size(), 1u) << Shown(rows);
    EXPECT_EQ(found[0].name, c.name);
    EXPECT_EQ(found[0].status, c.status);
    EXPECT_EQ(found[0].pid, c.pid);
    EXPECT_EQ(found[0].full_name, c.full_name);
    EXPECT_EQ(found[0].type, 1);
    EXPECT_EQ(found[0].test_message, "N/A");
  }
  // The figures come from the sample of the pid in the registry, here the shell, and not from its
  // sleeper.
  const Row spool = RowsOf(rows, "spool")[0];
  EXPECT_NE(spool.command_line.find("zqspoold -q"), std::string::npos);
  EXPECT_EQ(spool.threads, 1) << "the service process's own sample";
  const std::vector<Row> children = RowsOf(rows, "Subprocess of spool");
  ASSERT_EQ(children.size(), 1u) << Shown(rows);
  EXPECT_EQ(children[0].name, "zqprinter");
  EXPECT_EQ(children[0].pid, child);
  // The child of a service is an ordinary process row, type 0, though its parent's row has type 1.
  EXPECT_EQ(children[0].type, 0);

  // Services in enumeration order, rules without a service, child rows, tests.
  std::vector<std::string> order;
  for (const Row& row : rows) order.push_back(row.component);
  // Five service rules with a row each, one child and one functionality test.
  ASSERT_EQ(order.size(), 7u) << Shown(rows);
  // The order in which services are listed is left open, so the three rows of found services are
  // sorted by component; the positions after them are fixed.
  std::sort(order.begin(), order.begin() + 3);
  EXPECT_EQ(order, (std::vector<std::string>{"mail", "spool", "sql", "spoolpath", "absent",
                                             "Subprocess of spool", "probe"}));
  EXPECT_EQ(rows.back().status, 4);
  EXPECT_EQ(rows.back().type, 2);

  // A killed service process leaves its service stopped, and no children are followed.
  kill(-worker.pid(), SIGKILL);
  worker.Finish(10);
  rows = Collect(list);
  // The registry still says running and names the old pid, since nothing rewrote the entry. The
  // stopped state and pid 0 therefore come from listing the services, which takes the dead process
  // into account.
  EXPECT_EQ(RowsOf(rows, "spool")[0].status, 0) << Shown(rows);
  EXPECT_EQ(RowsOf(rows, "spool")[0].pid, 0);
  EXPECT_TRUE(RowsOf(rows, "Subprocess of spool").empty()) << Shown(rows);
}

TEST(WinAvailabilityListTest, ElementsMakeThisHostsSource) {
  // Replaces the factory for the whole program, so later calls of createAvailabilityList in this
  // process get this class too.
  WinAvailabilityList::install();
  AvailabilityList* source = createAvailabilityList("zqapp");
  ASSERT_NE(source, nullptr);
  EXPECT_NE(dynamic_cast<WinAvailabilityList*>(source), nullptr);
}

}  // namespace
}  // namespace gnxhost
