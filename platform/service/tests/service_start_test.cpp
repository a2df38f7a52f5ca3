// A service's registration, and its start and stop over the probe program: the refusals,
// the environment a started program gets, and a stop that signals only the recorded
// process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qreg/registry.h"
#include "qsvc/service_control.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Drives registration, start and stop of services against the registry, with the probe as the
// program that runs. SetValue and SetNumber plant registry values; the latter also overwrites a
// service's recorded process id, state or start ticks to stage the cases under test. ProbeLines
// and Ended then wait, within a bound, for what the child does in its own time: write its file and
// end. Each test that reaches its end deletes the services it created, so that a later run can
// create them again.
void SetValue(const char* path, const char* name, uint32_t type, const std::string& text) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path, &key), 0);
  ASSERT_EQ(QREG_SetValue(key, name, type, text.c_str(), static_cast<uint32_t>(text.size() + 1)),
            0);
  QREG_CloseKey(key);
}

// Opens the service's key and does not create it, so qsvc::Create must have come first.
void SetNumber(const std::string& service, const char* name, uint32_t number) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE,
                         ("SYSTEM\\CurrentControlSet\\Services\\" + service).c_str(),
                         QREG_KEY_ALL_ACCESS, &key),
            0);
  ASSERT_EQ(QREG_SetValue(key, name, QREG_DWORD, &number, sizeof number), 0);
  QREG_CloseKey(key);
}

// The lines the probe wrote, once it has written them (within ten seconds).
std::set<std::string> ProbeLines(const fs::path& file) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::set<std::string> lines;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    std::string line;
    bool complete = false;
    // Each pass reads the file from its start, so lines cut short in an earlier pass must not stay
    // in the set.
    lines.clear();
    while (std::getline(in, line)) {
      lines.insert(line);
      // The start parameters' variable marks the output as written; without it the loop reads
      // again after 20 ms, and at the deadline the caller gets whatever the last pass found.
      if (line.rfind("env=QSVC_START_PARAMETERS=", 0) == 0) complete = true;
    }
    if (complete) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lines;
}

// Reaps the started child, waiting up to ten seconds; false when it does not end.
bool Ended(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // With WNOHANG the call gives 0 while the child still runs, so only the child's own id counts
    // as its end. This also reaps it, and a second wait for the same id would fail.
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Empty when the variable is not set; the tests that start the probe assert on that before
// anything else.
std::string Probe() {
  const char* probe = std::getenv("QSVC_TEST_PROBE");
  return probe != nullptr ? probe : "";
}

fs::path CaseRoot(const char* name) {
  fs::path root = fs::path(std::getenv("QUENDAL_TEST_ROOT")) / name;
  // Output of an earlier run would otherwise pass for that of the program about to start.
  fs::remove_all(root);
  fs::create_directories(root);
  return root;
}

TEST(QsvcServiceStart, CreateAndTheValuesOfTheRegistration) {
  EXPECT_EQ(
      qsvc::Create("zs_agent", "Zs agent", "\"/opt/q/bin/kntcma\" -service", qsvc::kStartDemand),
      0u);
  // Service names are compared without regard to case, so this is the service created just above.
  EXPECT_EQ(qsvc::Create("ZS_AGENT", "again", "/x", qsvc::kStartDemand), qsvc::kErrorServiceExists);
  EXPECT_EQ(qsvc::Create("zs_bad", "bad", "/x", 7), qsvc::kErrorInvalidParameter);
  // A backslash separates keys in a registry path, so it cannot be part of a service's name.
  EXPECT_EQ(qsvc::Create("zs\\bad", "bad", "/x", qsvc::kStartDemand), qsvc::kErrorInvalidParameter);
  std::optional<qsvc::ServiceInfo> info = qsvc::Lookup("zs_agent");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->display_name, "Zs agent");
  EXPECT_EQ(info->start_type, 3u);
  EXPECT_EQ(info->account, "LocalSystem");
  EXPECT_EQ(qsvc::ImagePath("zs_agent"), "\"/opt/q/bin/kntcma\" -service");  // as written
  EXPECT_FALSE(qsvc::ImagePath("zs_missing"));

  EXPECT_EQ(qsvc::Dependencies("zs_agent"), Names{});
  ASSERT_TRUE(qsvc::SetDependencies("zs_agent", {"Tcpip", "zs_hub"}));
  EXPECT_EQ(qsvc::Dependencies("zs_agent"), (Names{"Tcpip", "zs_hub"}));
  // One empty name refuses the whole list; the check after the next line shows the stored list
  // unchanged.
  EXPECT_FALSE(qsvc::SetDependencies("zs_agent", {"Tcpip", ""}));
  EXPECT_FALSE(qsvc::SetDependencies("zs_missing", {"Tcpip"}));
  EXPECT_EQ(qsvc::Dependencies("zs_agent"), (Names{"Tcpip", "zs_hub"})) << "kept";
  ASSERT_TRUE(qsvc::SetDependencies("zs_agent", {}));
  EXPECT_EQ(qsvc::Dependencies("zs_agent"), Names{});

  EXPECT_TRUE(qsvc::SetStartType("zs_agent", qsvc::kStartAutomatic));
  EXPECT_EQ(qsvc::Lookup("zs_agent")->start_type, 2u);
  EXPECT_FALSE(qsvc::SetStartType("zs_agent", 9));
  EXPECT_FALSE(qsvc::SetStartType("zs_missing", qsvc::kStartDemand));

  std::optional<qsvc::ServiceStatus> status = qsvc::QueryStatus("zs_agent");
  ASSERT_TRUE(status);
  // A service that was registered but never started reads as stopped, not as missing.
  EXPECT_EQ(status->current_state, qsvc::kStopped);
  EXPECT_FALSE(qsvc::QueryStatus("zs_missing"));
  qsvc::Delete("zs_agent");
}

TEST(QsvcServiceStart, StartsThatAreRefused) {
  ASSERT_FALSE(Probe().empty()) << "QSVC_TEST_PROBE names no probe program";
  EXPECT_EQ(qsvc::Start("zs_missing", {}), qsvc::kErrorServiceDoesNotExist);
  ASSERT_EQ(qsvc::Create("zs_disabled", "d", Probe(), qsvc::kStartDisabled), 0u);
  EXPECT_EQ(qsvc::Start("zs_disabled", {}), qsvc::kErrorServiceDisabled);
  ASSERT_EQ(qsvc::Create("zs_running", "r", Probe(), qsvc::kStartDemand), 0u);
  // The test's own process id stands for a live one, so the record describes a running service
  // without a program having been started.
  SetNumber("zs_running", "ProcessId", static_cast<uint32_t>(getpid()));
  SetNumber("zs_running", "State", qsvc::kRunning);
  EXPECT_EQ(qsvc::Start("zs_running", {}), qsvc::kErrorServiceAlreadyRunning);
  // The opening quote is never closed, which Create stores as it is; the refusal comes from Start,
  // which has to take the command line apart.
  ASSERT_EQ(qsvc::Create("zs_unquoted", "u", "\"/opt/q/bin/kntcma -service", qsvc::kStartDemand),
            0u);
  EXPECT_EQ(qsvc::Start("zs_unquoted", {}), qsvc::kErrorInvalidParameter);
  ASSERT_EQ(qsvc::Create("zs_bare", "b", "kntcma -service", qsvc::kStartDemand), 0u);
  EXPECT_EQ(qsvc::Start("zs_bare", {}), qsvc::kErrorFileNotFound) << "no search of PATH";
  ASSERT_EQ(qsvc::Create("zs_absent", "a", "/no/such/program", qsvc::kStartDemand), 0u);
  EXPECT_EQ(qsvc::Start("zs_absent", {}), qsvc::kErrorFileNotFound);
  for (const char* name : {"zs_disabled", "zs_running", "zs_unquoted", "zs_bare", "zs_absent"})
    qsvc::Delete(name);
  for (uint32_t code : {2u, 5u, 87u, 1053u, 1056u, 1058u, 1060u, 1062u, 1069u, 1460u, 1722u})
    EXPECT_FALSE(qsvc::SystemMessage(code).empty()) << code;
}

TEST(QsvcServiceStart, AStartedProgramGetsItsOwnEnvironmentAndStopsOnControl) {
  ASSERT_FALSE(Probe().empty()) << "QSVC_TEST_PROBE names no probe program";
  fs::path root = CaseRoot("started");
  fs::path out = root / "probe out";
  // The output file's name holds a blank, so both paths stand in single quotes. The probe sees the
  // file as argv[1] and "second" as argv[2], which it writes as "arg=second".
  ASSERT_EQ(qsvc::Create("zs_probe", "p", "'" + Probe() + "' '" + out.string() + "' second",
                         qsvc::kStartDemand),
            0u);
  const char* environment = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
  SetValue(environment, "ZS_SYSTEM", QREG_SZ, "from the system");
  // The reference is resolved when the service starts, from the starter's environment set below:
  // %ZS_STARTER%/lib becomes /opt/starter/lib.
  SetValue(environment, "ZS_EXPANDED", QREG_EXPAND_SZ, "%ZS_STARTER%/lib");
  // The value is named after the program's file name, without its directory, and reaches the
  // program as QFN_ENVFILE.
  SetValue("SOFTWARE\\Quendal\\QFN_ENVPATH", fs::path(Probe()).filename().c_str(), QREG_SZ,
           "/opt/q/config/probe.env");
  setenv("ZS_STARTER", "/opt/starter", 1);
  setenv("LC_TIME", "C", 1);

  ASSERT_EQ(qsvc::Start("zs_probe", {"-one", "two"}), 0u);
  std::optional<qsvc::ServiceStatus> status = qsvc::QueryStatus("zs_probe");
  ASSERT_TRUE(status);
  // The probe never reports a state, so the record still says that the start is pending.
  EXPECT_EQ(status->current_state, qsvc::kStartPending);
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\zs_probe",
                         QREG_KEY_READ, &key),
            0);
  uint32_t pid = 0, length = sizeof pid;
  ASSERT_EQ(QREG_QueryValue(key, "ProcessId", nullptr, &pid, &length), 0);
  QREG_CloseKey(key);
  ASSERT_GT(pid, 0u);
  EXPECT_EQ(getsid(static_cast<pid_t>(pid)), static_cast<pid_t>(pid)) << "a session of its own";

  std::set<std::string> lines = ProbeLines(out);
  // The program starts in its own directory, not in that of the starter.
  EXPECT_TRUE(lines.count("cwd=" + fs::path(Probe()).parent_path().string()));
  EXPECT_TRUE(lines.count("arg=second"));
  EXPECT_TRUE(lines.count("env=ZS_SYSTEM=from the system"));
  EXPECT_TRUE(lines.count("env=ZS_EXPANDED=/opt/starter/lib"));
  EXPECT_TRUE(lines.count("env=QFN_ENVFILE=/opt/q/config/probe.env"));
  // The parameters given to Start arrive joined by a blank in one variable, not as arguments.
  EXPECT_TRUE(lines.count("env=QSVC_START_PARAMETERS=-one two"));
  EXPECT_TRUE(lines.count("env=LC_TIME=C"));
  EXPECT_TRUE(
      lines.count(std::string("env=QUENDAL_REGISTRY_DB=") + std::getenv("QUENDAL_REGISTRY_DB")));
  std::set<std::string> names;
  // Cuts the name out between "env=" and the next equals sign: in "env=LC_TIME=C" that sign is at
  // 11, so the 7 characters from 4 on give LC_TIME.
  for (const std::string& line : lines)
    if (line.rfind("env=", 0) == 0) names.insert(line.substr(4, line.find('=', 4) - 4));
  // ZS_STARTER was used to expand a value above, yet the variable itself is not handed on.
  EXPECT_EQ(names.count("ZS_STARTER"), 0u) << "nothing else of the starter";
  EXPECT_EQ(names.count("QUENDAL_TEST_ROOT"), 0u);
  EXPECT_EQ(names.count("QSVC_ACCOUNTS"), 0u);

  EXPECT_EQ(qsvc::Start("zs_probe", {}), qsvc::kErrorServiceAlreadyRunning);
  // Control refuses interrogate even for a running service, and the process goes on.
  EXPECT_EQ(qsvc::Control("zs_probe", qsvc::kControlInterrogate), qsvc::kErrorInvalidParameter);
  EXPECT_EQ(qsvc::Control("zs_probe", qsvc::kControlStop), 0u);
  // The started program is a child of this test, so it has to be reaped here; until then it would
  // remain as a zombie under its id.
  EXPECT_TRUE(Ended(static_cast<pid_t>(pid)));
  EXPECT_EQ(qsvc::QueryStatus("zs_probe")->current_state, qsvc::kStopped);
  EXPECT_EQ(qsvc::Control("zs_probe", qsvc::kControlStop), qsvc::kErrorServiceNotActive);
  EXPECT_EQ(qsvc::Control("zs_missing", qsvc::kControlStop), qsvc::kErrorServiceDoesNotExist);
  qsvc::Delete("zs_probe");
}

TEST(QsvcServiceStart, AnotherProcessUnderTheRecordedIdIsNeverSignalled) {
  ASSERT_FALSE(Probe().empty()) << "QSVC_TEST_PROBE names no probe program";
  fs::path root = CaseRoot("foreign");
  ASSERT_EQ(qsvc::Create("zs_foreign", "f", "'" + Probe() + "' '" + (root / "out").string() + "'",
                         qsvc::kStartDemand),
            0u);
  // A process of another program under the recorded id.
  pid_t other = fork();
  if (other == 0) {
    // Ends by itself after about thirty seconds, so a test that stops early leaves no lasting
    // process.
    for (int second = 0; second < 30; ++second) sleep(1);
    _exit(0);
  }
  SetNumber("zs_foreign", "ProcessId", static_cast<uint32_t>(other));
  SetNumber("zs_foreign", "State", qsvc::kRunning);
  EXPECT_EQ(qsvc::Control("zs_foreign", qsvc::kControlStop), qsvc::kErrorServiceNotActive);
  // Gives a signal sent by mistake time to take effect before the child is looked at.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // 0 means the child has not ended; had it been killed, its id would come back.
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0) << "still running";
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);

  // The service's own program, but started at another time than recorded.
  ASSERT_EQ(qsvc::Start("zs_foreign", {}), 0u);
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\zs_foreign",
                         QREG_KEY_READ, &key),
            0);
  uint32_t pid = 0, ticks = 0, length = sizeof pid;
  ASSERT_EQ(QREG_QueryValue(key, "ProcessId", nullptr, &pid, &length), 0);
  // The length is both the buffer's size going in and the value's size coming out, so it is set
  // again before each query.
  length = sizeof ticks;
  ASSERT_EQ(QREG_QueryValue(key, "StartTicks", nullptr, &ticks, &length), 0);
  QREG_CloseKey(key);
  // Process id and program now match while the start time is one tick off, which is how an id
  // taken over by a later process would look.
  SetNumber("zs_foreign", "StartTicks", ticks + 1);
  EXPECT_EQ(qsvc::Control("zs_foreign", qsvc::kControlStop), qsvc::kErrorServiceNotActive);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), 0) << "still running";
  // With the true ticks back the same stop succeeds, which shows that the start time alone caused
  // the refusal.
  SetNumber("zs_foreign", "StartTicks", ticks);
  EXPECT_EQ(qsvc::Control("zs_foreign", qsvc::kControlStop), 0u);
  EXPECT_TRUE(Ended(static_cast<pid_t>(pid)));
  qsvc::Delete("zs_foreign");
}

}  // namespace
