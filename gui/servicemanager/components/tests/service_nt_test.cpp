// One service's start and stop waits on an injected clock, over the service stand-in and a
// probe program that ignores the stop: each sleep of the clock plays the next step of a
// script that writes the state the service would report. Then the configuration calls and
// the account change, whose boxes are read back as the core shows them.
#include "svccomponents/service_nt.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "message_boxes.h"
#include "qreg/registry.h"
#include "qsvc/service_control.h"
#include "qtest/case_directory.h"
#include "qtest/zombie_children.h"
#include "service_key_values.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svccomponents/service_clock.h"
#include "svccomponents/service_operations.h"

namespace {

using svccomponents_testing::Boxes;

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// One scripted reading of a service. Checkpoint and wait hint default to 0, so a report such as
// {qsvc::kRunning} also clears what an earlier report left in the key.
struct Report {
  uint32_t state;
  uint32_t checkpoint = 0;
  uint32_t waitHint = 0;
};

// A clock that moves only when slept on; each sleep writes the script's next report.
class ScriptClock : public svccomponents::ServiceClock {
 public:
  std::chrono::steady_clock::time_point Now() override {
    // The hook runs before the time is returned, so a test can change the registry between the
    // moment a wait asks for the time and its next reading of the state.
    if (onNow) onNow();
    return now_;
  }
  void Sleep(milliseconds duration) override {
    // The sleep is counted before the hook runs, so onSleep receives 1 for the first sleep. No
    // real time passes: the call moves now_ on and returns, which lets a ten-minute limit be
    // tested at once.
    sleeps.push_back(duration.count());
    now_ += duration;
    if (onSleep) onSleep(sleeps.size());
  }
  // Lengths in milliseconds, in the order slept. Tests clear the list before a wait, since its
  // size also selects the script's report.
  std::vector<long> sleeps;
  std::function<void(size_t sleeps)> onSleep;
  std::function<void()> onNow;

 private:
  std::chrono::steady_clock::time_point now_{};
};

// Because the state goes in last, a reader that already sees the new state also finds the
// checkpoint and wait hint that belong to it. The service's key must exist, as SetServiceNumber
// opens it and does not create it.
void Record(const std::string& service, const Report& report) {
  svccomponents_testing::SetServiceNumber(service, "CheckPoint", report.checkpoint);
  svccomponents_testing::SetServiceNumber(service, "WaitHint", report.waitHint);
  svccomponents_testing::SetServiceNumber(service, "State", report.state);  // the state last
}

class ServiceNtTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* probe = std::getenv("QSVC_TEST_PROBE");
    // A fatal failure in SetUp keeps the test body from running, so the tests may rely on probe_
    // being set.
    ASSERT_NE(probe, nullptr) << "QSVC_TEST_PROBE names no probe program";
    probe_ = probe;
    root_ = qtest::TestCaseRoot();
    // Files of an earlier run would mislead the tests: a left-over .out file, for one, would look
    // like a probe that is already up.
    fs::remove_all(root_);
    fs::create_directories(root_);
    setenv("QUENDAL_REGISTRY_DB", (root_ / "registry.db").c_str(), 1);
    setenv("QSVC_LOGON_RIGHTS", (root_ / "rights").c_str(), 1);
    setenv("QSVC_ACCOUNTS", (root_ / "accounts").c_str(), 1);
    std::ofstream(root_ / "accounts") << "EXAMPLE\\svcuser\n";
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
    // The clock is a member of the fixture but is installed for the whole program, so TearDown has
    // to take it out again before the fixture is destroyed.
    svccomponents::SetServiceClock(&clock_);
    svcbase::TheConfigApp().silentMode = true;
  }
  void TearDown() override {
    svccomponents::SetServiceClock(nullptr);
    svcbase::TheConfigApp().silentMode = false;
    for (pid_t pid : started_) {
      // SIGKILL is needed because these probes were told to ignore the stop. The waitpid that
      // follows collects the child if nothing else has; its result is ignored, as the child may
      // already be reaped.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  // A service whose program is the probe, ignoring the stop.
  void AddService(const std::string& name) {
    // This registers the service without starting it. The single quotes keep the probe's path and
    // the output path whole in the command line even when a directory name holds a blank.
    ASSERT_EQ(
        qsvc::Create(name, "Display " + name,
                     "'" + probe_ + "' '" + (root_ / (name + ".out")).string() + "' ignore-stop",
                     qsvc::kStartDemand),
        0u);
  }
  // Starts it for a stop test, running, once the probe ignores the stop signal (it writes
  // its file after that): a stop sent sooner, on a loaded machine, ended it for real.
  void StartRunning(const std::string& name) {
    AddService(name);
    ASSERT_EQ(qsvc::Start(name, {}), 0u);
    // The process id is noted before the wait below, so TearDown still ends the probe if that wait
    // fails.
    started_.push_back(static_cast<pid_t>(svccomponents_testing::ServiceNumber(name, "ProcessId")));
    // This wait uses the real clock and not clock_, because a real process has to come up; a sleep
    // on clock_ would return at once and also play a step of the script.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(root_ / (name + ".out")) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(10));
    ASSERT_TRUE(fs::exists(root_ / (name + ".out"))) << name << " did not start within 30 s";
    // The key is set to a plain running report with checkpoint 0, so every stop test starts from
    // the same reading, whatever was recorded during the start.
    Record(name, {qsvc::kRunning});
  }
  // The script: report i is written at sleep i + 1 (the last one stays).
  void Play(const std::string& name, std::vector<Report> reports) {
    // The count picks the report and is held at the last one: with two reports, sleep 1 writes
    // reports[0], sleep 2 writes reports[1], and so does sleep 7. The list must not be empty,
    // since the index is its size minus one at most. Name and reports are captured by value, as
    // the lambda outlives this call.
    clock_.onSleep = [this, name, reports](size_t sleeps) {
      Record(name, reports[std::min(sleeps, reports.size()) - 1]);
    };
  }
  std::string LogText() const {
    // The file is opened afresh at each call, so the text includes lines logged since the last
    // one.
    std::ifstream in(root_ / "svcpanel.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string probe_;
  fs::path root_;
  ScriptClock clock_;
  std::vector<pid_t> started_;
};

// The cases separate two meanings of "stopped". Before the service was seen pending, a stopped
// reading is tolerated for a while, here through eleven sleeps or 55 s. After a pending reading it
// is final, and the start fails at that look, after two sleeps.
TEST_F(ServiceNtTest, StartWaitsByTheStatesItReads) {
  const Report stopped{qsvc::kStopped}, pending{qsvc::kStartPending}, running{qsvc::kRunning};
  struct Case {
    const char* what;
    std::vector<Report> script;
    bool started;
    // The sleeps the wait must make, in milliseconds. Even a service that is running at the first
    // look costs one sleep of 5000.
    std::vector<long> sleeps;
    bool stoppedAtOnce = false;  // the first reading, before any sleep, is stopped too
  };
  const Case cases[] = {
      {"running at the first look", {running}, true, {5000}},
      {"pending, then running", {pending, pending, running}, true, {5000, 5000, 5000}},
      {"six stopped readings",
       {stopped},
       false,
       {5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000},
       true},
      {"pending, then stopped", {pending, stopped}, false, {5000, 5000}},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A service of its own for each case keeps the state and process of one case out of the next.
    const std::string name = "zn_start" + std::to_string(number++);
    AddService(name);
    // The start's first look at the clock comes before its first reading.
    bool first = true;
    // The hook refers to first and c, which end with this loop pass, so it is taken out again
    // right after the start. It writes the stopped state at the first look alone; later looks
    // leave the key to the script.
    clock_.onNow = [&, name] {
      if (c.stoppedAtOnce && first) Record(name, stopped);
      first = false;
    };
    // Play's script counts by the size of this list. Sleeps left from the case before would make
    // it begin past its first report.
    clock_.sleeps.clear();
    Play(name, c.script);
    svccomponents::CServiceNT service("", name, "Stopped", "Display " + name);
    EXPECT_EQ(service.StartNTService({"-a", "b"}), c.started);
    // The scripted "stopped" is just a number in the key: the probe itself still runs and has to
    // be ended in TearDown.
    started_.push_back(static_cast<pid_t>(svccomponents_testing::ServiceNumber(name, "ProcessId")));
    clock_.onNow = nullptr;
    EXPECT_EQ(clock_.sleeps, c.sleeps);
    // A start that failed shows the state it ended in, not the pending it went through.
    EXPECT_EQ(service.GetStatus(), c.started ? "Started" : "Stopped");
  }
}

TEST_F(ServiceNtTest, AStartStillPendingEndsAtTheSetting) {
  // The setting is read as seconds. It is unset further down because the environment is shared by
  // the tests that run later in this program.
  setenv("SVCPANEL_SERVICE_START_TIMEOUT", "60", 1);
  AddService("zn_slow");
  // A script of one report repeats it at each sleep, so the service stays pending until the limit
  // ends the wait.
  Play("zn_slow", {{qsvc::kStartPending}});
  svccomponents::CServiceNT service("", "zn_slow", "Stopped", "Slow");
  EXPECT_FALSE(service.StartNTService({}));
  started_.push_back(
      static_cast<pid_t>(svccomponents_testing::ServiceNumber("zn_slow", "ProcessId")));
  EXPECT_EQ(clock_.sleeps.size(), 12u);  // 60 s in 5-s looks
  EXPECT_EQ(service.GetStatus(), "Start Pending");
  EXPECT_NE(LogText().find("zn_slow still start pending after 60 s"), std::string::npos);
  unsetenv("SVCPANEL_SERVICE_START_TIMEOUT");

  // A refused start: its system text is logged.
  AddService("zn_off");
  // A disabled service cannot be started, so this start fails in the service control call itself
  // and not in the wait.
  ASSERT_TRUE(qsvc::SetStartType("zn_off", qsvc::kStartDisabled));
  svccomponents::CServiceNT off("", "zn_off", "Stopped", "Off");
  EXPECT_FALSE(off.StartNTService({}));
  EXPECT_NE(LogText().find("zn_off: The service cannot be started"), std::string::npos);
}

// A service's program is a child of the service manager: it is reaped as it ends, by
// itself or stopped, and never stays a zombie while the program runs.
TEST_F(ServiceNtTest, AStartedProgramIsReapedWhenItEnds) {
  // Two ways to end are covered: /bin/true exits by itself, while the probe is registered here
  // without ignore-stop, so the stop below really ends it.
  ASSERT_EQ(qsvc::Create("zn_ends", "Ends", "/bin/true", qsvc::kStartDemand), 0u);
  ASSERT_EQ(qsvc::Create("zn_stopped", "Stopped",
                         "'" + probe_ + "' '" + (root_ / "zn_stopped.out").string() + "'",
                         qsvc::kStartDemand),
            0u);
  svccomponents::CServiceNT ends("", "zn_ends", "Stopped", "Ends");
  // Starting without the wait leaves the scripted clock out of it, and the process id can be read
  // from the key straight away. Neither id goes into started_, since reaping these children is
  // what the test expects of the service manager.
  ASSERT_TRUE(ends.StartServiceNoWait({}));
  const auto endedByItself =
      static_cast<pid_t>(svccomponents_testing::ServiceNumber("zn_ends", "ProcessId"));
  svccomponents::CServiceNT stopped("", "zn_stopped", "Stopped", "Stopped");
  ASSERT_TRUE(stopped.StartServiceNoWait({}));
  const auto endedByStop =
      static_cast<pid_t>(svccomponents_testing::ServiceNumber("zn_stopped", "ProcessId"));
  ASSERT_GT(endedByItself, 0);
  ASSERT_GT(endedByStop, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The stop is sent after the probe has written its file, that is, once the program is known to
  // be up.
  while (!fs::exists(root_ / "zn_stopped.out") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(10));
  ASSERT_EQ(qsvc::Control("zn_stopped", qsvc::kControlStop), 0u);
  EXPECT_TRUE(qtest::GoneWithin({endedByItself, endedByStop}, milliseconds(10000)))
      << "a program that ended is still a zombie of the service manager";
  // This looks beyond the two ids: no other child of this program may be left unreaped either.
  EXPECT_TRUE(qtest::ZombieChildren().empty());
}

// Traced for the second case: the first sleep is 1000 ms and writes a wait hint of 300000; the
// next sleep is held to 10000 ms and writes stopped, so the result is 1. With a hint of 0 the next
// sleep is 1000 ms again. A checkpoint that drops from 5 to 4 while still stop pending ends the
// wait with 0; a drop from 5 to 1 that comes with a change of state does not.
TEST_F(ServiceNtTest, StopWaitsByCheckpointsAndWaitHints) {
  const uint32_t stopPending = qsvc::kStopPending;
  struct Case {
    const char* what;
    std::vector<Report> script;
    // 1 when the service was seen to stop, 0 when the wait gave up on it.
    uint32_t result;
    std::vector<long> sleeps;
  };
  const Case cases[] = {
      {"stopped after two looks", {{stopPending, 1, 0}, {qsvc::kStopped}}, 1, {1000, 1000}},
      {"a wait hint of 300,000 ms sleeps 10 s",
       {{stopPending, 1, 300000}, {qsvc::kStopped}},
       1,
       {1000, 10000}},
      {"the checkpoint falls within a state",
       {{stopPending, 5, 0}, {stopPending, 4, 0}},
       0,
       {1000, 1000}},
      {"the checkpoint falls across states",
       {{stopPending, 5, 0}, {qsvc::kRunning, 1, 0}, {qsvc::kStopped}},
       1,
       {1000, 1000, 1000}},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "zn_stop" + std::to_string(number++);
    // StartRunning comes before Play, because it records a running state that the script then
    // replaces from the first sleep on.
    StartRunning(name);
    clock_.sleeps.clear();
    Play(name, c.script);
    EXPECT_EQ(svccomponents::StopService("", name, "Display"), c.result);
    EXPECT_EQ(clock_.sleeps, c.sleeps);
  }
}

// The limit depends on the service's name: 90 s for zn_agent, 600 s for HALVEX1.
TEST_F(ServiceNtTest, StopLimitsOf90AndOf600Seconds) {
  for (const auto& [name, limit] :
       {std::pair<std::string, long>{"zn_agent", 90000}, {"HALVEX1", 600000}}) {
    SCOPED_TRACE(name);
    StartRunning(name);
    clock_.sleeps.clear();
    // The checkpoint stays at 1 and does not fall, so what ends this wait is the time limit and
    // not the checkpoint rule.
    Play(name, {{qsvc::kStopPending, 1, 100000}});
    svccomponents::CServiceNT service("", name, "Started", "Display");
    EXPECT_FALSE(service.Stop());
    EXPECT_EQ(service.GetStatus(), "Stop Pending");
    long slept = 0;
    for (long sleep : clock_.sleeps) slept += sleep;
    // The wait stops at the first look past its limit. A single sleep is at most 10 s, so zn_agent
    // sleeps more than 90000 ms and at most 100000 ms in total.
    EXPECT_GT(slept, limit);
    EXPECT_LE(slept, limit + 10000);
  }
  // The service still reports stop pending from the loop above, and the script keeps repeating it.
  // For this name the timeout comes back as 1460 and not as 0.
  EXPECT_EQ(svccomponents::StopService("", "HALVEX1", "x"), 1460u);
  EXPECT_NE(LogText().find("HALVEX service is still pending stop."), std::string::npos);

  // Not running: stopped at once, the status read afresh.
  AddService("zn_idle");
  // The handle is built with "Started", which is untrue, as the service was never started. Stop
  // has to go by the state in the registry and correct the handle's status, without a single
  // sleep.
  svccomponents::CServiceNT idle("", "zn_idle", "Started", "Idle");
  clock_.sleeps.clear();
  EXPECT_TRUE(idle.Stop());
  EXPECT_TRUE(clock_.sleeps.empty());
  EXPECT_EQ(idle.GetStatus(), "Stopped");
  EXPECT_EQ(svccomponents::StopService("", "zn_missing", "x"), 0u);
  // zn_idle does exist on this machine, so the 0 comes from the machine name.
  EXPECT_EQ(svccomponents::StopService("elsewhere", "zn_idle", "x"), 0u);
}

TEST_F(ServiceNtTest, ConfigurationThroughTheHandle) {
  // The quotes hold a path with a blank, followed by arguments. The path getter returns what is
  // between the quotes; the name getter takes the last part, drops .exe and puts it in capitals.
  ASSERT_EQ(qsvc::Create("zn_cfg", "Config agent", "\"/opt/q/bin dir/kntcma.exe\" -service -x",
                         qsvc::kStartAutomatic),
            0u);
  svccomponents::CServiceNT service("", "zn_cfg", "Stopped", "Config agent");
  EXPECT_EQ(service.GetExecutableName(), "KNTCMA");
  EXPECT_EQ(service.GetExecutablePath(), "/opt/q/bin dir/kntcma.exe");
  EXPECT_EQ(service.GetStartTypeText(), "Auto");
  EXPECT_TRUE(service.SetStartType(qsvc::kStartDemand));
  EXPECT_EQ(service.GetStartTypeText(), "Manual");
  EXPECT_EQ(service.GetStateName(), "SERVICE_STOPPED");

  // A list with no usable name is refused, whether it is empty or made up of empty strings. In the
  // mixed list below the empty entry is dropped and the two names are stored.
  EXPECT_FALSE(service.SetDependencies({}));
  EXPECT_FALSE(service.SetDependencies({"", ""}));
  EXPECT_TRUE(service.SetDependencies({"Tcpip", "", "zn_hub"}));
  // The entry put in beforehand shows that the call appends to the caller's vector and does not
  // clear it.
  std::vector<std::string> dependencies{"kept"};
  EXPECT_TRUE(service.GetDependencies(&dependencies));
  EXPECT_EQ(dependencies, (std::vector<std::string>{"kept", "Tcpip", "zn_hub"}));

  // zn_cfg exists on this machine, so the empty answers show that a handle for another machine
  // does not fall back on the local service of that name.
  svccomponents::CServiceNT remote("otherhost", "zn_cfg", "Stopped", "Config agent");
  EXPECT_EQ(remote.GetExecutableName(), "");
  EXPECT_EQ(remote.GetStartTypeText(), "");

  std::vector<std::unique_ptr<svccomponents::CServiceNT>> services;
  // The count goes in as the most services wanted and comes back as the number given. Two services
  // are registered by the time of the call, and one is returned.
  size_t count = 1;
  ASSERT_EQ(qsvc::Create("zn_cfg2", "Second", "/bin/true", qsvc::kStartDemand), 0u);
  EXPECT_TRUE(svccomponents::ObtainServices("", &services, &count));
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0]->GetStatus(), "Stopped");
  EXPECT_NE(svccomponents::ObtainService("", "zn_cfg2"), nullptr);
  EXPECT_EQ(svccomponents::ObtainService("", "zn_missing"), nullptr);
  EXPECT_EQ(svccomponents::ServiceStateText(9), "Unknown");
}

TEST_F(ServiceNtTest, TheAccountChangeAndItsPassword) {
  AddService("zn_account");
  svccomponents::CServiceNT service("", "zn_account", "Stopped", "Account agent");
  // Collects the boxes shown by the account changes; their order is checked at the end of the
  // test.
  Boxes boxes;

  const std::string typed = "s3cret-pass";
  // What the log shows for the password depends on the call: <xxx> for a real one, <empty> for
  // LocalSystem, and <NULL> when the pointer is null. The checks below look for these three forms.
  EXPECT_TRUE(service.SetStartupAccount("EXAMPLE\\svcuser", &typed));
  EXPECT_TRUE(service.SetStartupAccount("LocalSystem", &typed));
  // The dialog's placeholder untouched is no password; typed by the user it is one.
  const std::string placeholder = svccomponents::kUnchangedPassword;
  // The second argument tells whether the user typed the text. Untouched, the placeholder turns
  // into a null pointer, so it cannot be set as a password by mistake; typed, the same characters
  // count as one.
  EXPECT_EQ(svccomponents::DialogPassword(placeholder, false), nullptr);
  ASSERT_NE(svccomponents::DialogPassword(placeholder, true), nullptr);
  EXPECT_TRUE(service.SetStartupAccount("EXAMPLE\\svcuser",
                                        svccomponents::DialogPassword(placeholder, false)));
  EXPECT_TRUE(service.SetStartupAccount("EXAMPLE\\svcuser",
                                        svccomponents::DialogPassword(placeholder, true)));
  std::string account;
  EXPECT_TRUE(service.GetStartupAccount(&account));
  EXPECT_EQ(account, "EXAMPLE\\svcuser");

  svccomponents::CServiceNT missing("", "zn_gone", "Stopped", "Gone agent");
  // No such service is registered, so the change fails and leaves the error line and the fifth
  // box.
  EXPECT_FALSE(missing.SetStartupAccount("LocalSystem", nullptr));

  std::string log = LogText();
  EXPECT_EQ(log.find(typed), std::string::npos) << "never logged";
  EXPECT_EQ(log.find(placeholder), std::string::npos);
  for (const char* line :
       {"user=EXAMPLE\\svcuser password=<xxx>", "user=LocalSystem password=<empty>",
        "user=EXAMPLE\\svcuser password=<NULL>"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_TRUE(qsvc::HasLogonRight("EXAMPLE\\svcuser"));
  EXPECT_NE(log.find("EXAMPLE\\svcuser has been granted the right to log on as a service."),
            std::string::npos);
  EXPECT_NE(log.find("Service Log On Change: QMXCF5107E Error in changing log on account for Gone"),
            std::string::npos);
  // Silent mode keeps the grant box away, never the account-change boxes.
  ASSERT_EQ(boxes.shown.size(), 5u);
  EXPECT_EQ(boxes.shown[0],
            "Service Log On Change|Account agent\nwill now log on as EXAMPLE\\svcuser.\n");
  EXPECT_EQ(boxes.shown[1],
            "Service Log On Change|Account agent\nwill now log on as LocalSystem.\n");
  EXPECT_EQ(boxes.shown[4],
            "Service Log On Change|QMXCF5107E Error in changing log on account for Gone agent.");
}

TEST(ServiceGroupsTest, GroupsFromTheSettings) {
  // With a group that does not exist and an empty guest list, no membership can come from these
  // two settings; the administrators flag then rests on the effective user being root.
  setenv("QSVC_ADMIN_GROUPS", "no-such-group-here", 1);
  setenv("QSVC_GUEST_GROUPS", "", 1);
  EXPECT_TRUE(svccomponents::IsUserAdministrator());
  const svccomponents::UserGroups& groups = svccomponents::TheUserGroups();
  EXPECT_TRUE(groups.users);
  EXPECT_EQ(groups.administrators, geteuid() == 0);
  EXPECT_FALSE(groups.guests);
  // A group the user is in.
  gid_t own = getegid();
  // The group's name is looked up at run time, so the test works under whichever account runs it.
  std::string name;
  if (const group* entry = getgrgid(own)) name = entry->gr_name;
  ASSERT_FALSE(name.empty());
  // The setting is a list separated by commas. The user's group stands second, so a reader that
  // stopped at the first entry would miss it.
  setenv("QSVC_POWER_USER_GROUPS", ("other," + name).c_str(), 1);
  // Asked again after the setting has changed: the answer and the groups read next have to follow
  // the new value and not the one from the first call.
  EXPECT_TRUE(svccomponents::IsUserAdministrator());
  EXPECT_TRUE(svccomponents::TheUserGroups().powerUsers);
  unsetenv("QSVC_POWER_USER_GROUPS");
  unsetenv("QSVC_ADMIN_GROUPS");
  unsetenv("QSVC_GUEST_GROUPS");
  // Both helpers give true for code 0 and false for the error codes tried, so a caller can return
  // their result directly.
  EXPECT_TRUE(svccomponents::LogSystemError("x", 0));
  EXPECT_FALSE(svccomponents::LogSystemError("x", 5));
  EXPECT_TRUE(svccomponents::CheckLsaStatus("x", 0));
  EXPECT_FALSE(svccomponents::CheckLsaStatus("x", 87));
}

}  // namespace

namespace {

using ServiceList = std::vector<std::unique_ptr<svccomponents::CServiceNT>>;

// New handles with the same machine, name, status and display name. They let one set be refreshed
// in one pass and the other one by one from the same starting point, without either changing the
// other.
ServiceList Twins(const ServiceList& services) {
  ServiceList twins;
  for (const auto& service : services)
    twins.push_back(std::make_unique<svccomponents::CServiceNT>(
        service->GetMachine(), service->GetName(), service->GetStatus(),
        service->GetDisplayName()));
  return twins;
}

}  // namespace

// The statuses of one read of all services are those a refresh of each gives: a process
// gone reads stopped, a name in another case or a service no longer there is refreshed
// alone, another machine's is left to its own refresh.
TEST_F(ServiceNtTest, StatusesRefreshedInOnePassAreThoseOfARefreshOfEach) {
  StartRunning("zn_live");
  StartRunning("zn_pending");
  // Recorded after StartRunning, which had left the service running; its process is alive, so the
  // pending state is believed.
  Record("zn_pending", {qsvc::kStartPending, 3, 2000});
  AddService("zn_dead");
  svccomponents_testing::SetServiceNumber("zn_dead", "State", qsvc::kRunning);
  // 0x7ffffffe lies above the highest process id Linux gives out, so no live process can have it.
  // The key says running, but the refresh must report stopped.
  svccomponents_testing::SetServiceNumber("zn_dead", "ProcessId", 0x7ffffffe);
  AddService("zn_plain");
  ServiceList services;
  // Large enough for the four services registered here, where a smaller count would cut the list.
  size_t count = 100;
  ASSERT_TRUE(svccomponents::ObtainServices("", &services, &count));
  auto add = [&](const char* machine, const char* name) {
    services.push_back(std::make_unique<svccomponents::CServiceNT>(machine, name, "Paused",
                                                                   "Added " + std::string(name)));
  };
  // The three added handles are the awkward ones: the name of a live service in capitals, a name
  // that is not registered, and a local service's name on another machine.
  add("", "ZN_LIVE");
  add("", "zn_gone");
  add("otherhost", "zn_plain");
  // None of the services reports "Paused", so a handle that still shows it afterwards was not
  // given a new status. The twins are made after this loop and therefore start out equally stale.
  for (auto& service : services) service->SetStatus("Paused");  // stale, before the refresh
  ServiceList each = Twins(services);

  // The processes change their report after the list was made.
  Record("zn_live", {qsvc::kStopPending, 1, 1000});
  svccomponents::RefreshStatuses(services);
  for (auto& service : each) service->RefreshStatus();
  ASSERT_EQ(services.size(), each.size());
  std::vector<std::string> ours;
  for (size_t i = 0; i < services.size(); ++i) {
    SCOPED_TRACE(services[i]->GetMachine() + " " + services[i]->GetName());
    EXPECT_EQ(services[i]->GetStatus(), each[i]->GetStatus());
    // The comparison with the twins covers the whole list; the literal one below takes just the
    // names this test made, so other services in the list would not upset it.
    if (services[i]->GetName().rfind("zn_", 0) == 0 || services[i]->GetName() == "ZN_LIVE")
      ours.push_back(services[i]->GetName() + " " + services[i]->GetStatus());
  }
  // The services from the list come in name order, although zn_dead was registered third; the
  // added handles keep their places at the end. zn_plain appears twice: stopped here, and still
  // "Paused" on the other machine.
  EXPECT_EQ(ours,
            (std::vector<std::string>{
                "zn_dead Stopped", "zn_live Stop Pending", "zn_pending Start Pending",
                "zn_plain Stopped", "ZN_LIVE Stop Pending", "zn_gone Paused", "zn_plain Paused"}));
}
