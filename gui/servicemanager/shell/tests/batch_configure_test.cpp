// The batch configuration over install trees of each case's own with the stand-in
// installer runtime: the hand-off and its answer, the settings the command line adds, the
// component and instance matching, the startup types, the call points around the run,
// and a parameter file that configures the agent and then becomes its defaults.
#include "svcshell/batch_configure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "batch_fixture.h"
#include "qsvc/service_control.h"
#include "svcbase/config_app.h"
#include "svccomponents/component_hooks_filler.h"
#include "svccomponents/service_clock.h"
#include "svcshell/agent_defaults.h"
#include "svcshell/batch_servers.h"
#include "svcshell/batch_services.h"
#include "svcshell/instance_option.h"

namespace {

namespace fs = std::filesystem;
using svcshell::BatchRequest;
using svcshell_testing::BatchCase;
using svcshell_testing::Contains;

TEST_F(BatchCase, TheHandedOnProductsAnswerWhatTheirConfigurationAnswered) {
  // A row without callbacks expects false from both entry points; a filled row expects whatever
  // its callback answers.
  struct Case {
    const char* code;
    bool filled;
    bool answer;
  } cases[] = {{"qhb", false, false}, {"qhb", true, false}, {"QHB", true, true},
               {"qjn", true, false},  {"QEB", true, true},  {"QEB", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + (c.filled ? " filled" : " empty"));
    int malvo = 0;
    int cindral = 0;
    // The callbacks hold references to this pass's counters and row, so the table is emptied
    // before each row. The last row fills nothing in, and so none of them outlives the loop.
    svcshell::TheHandOffs() = {};
    if (c.filled) {
      svcshell::TheHandOffs().configureMalvo = [&](bool autoStart, bool reconfigure) {
        ++malvo;
        EXPECT_TRUE(autoStart);
        EXPECT_FALSE(reconfigure);
        return c.answer;
      };
      svcshell::TheHandOffs().configureCindral = [&](const std::string& code, bool) {
        ++cindral;
        // The code arrives as the command line wrote it: "qjn" is handed on in lower case.
        EXPECT_EQ(code, c.code);
        return c.answer;
      };
    }
    BatchRequest request;
    request.productCode = c.code;
    request.autoStart = true;
    // Configure and ConfigureInstance both take the hand-off, which is why the counters below
    // reach 2 and not 1 for a filled row.
    EXPECT_EQ(Configure(request), c.filled && c.answer);
    EXPECT_EQ(ConfigureInstance(request), c.filled && c.answer);
    // The server's code is recognised in either case and goes to configureMalvo; the remaining
    // codes of the table go to configureCindral.
    const bool server = std::string(c.code) == "qhb" || std::string(c.code) == "QHB";
    EXPECT_EQ(malvo, c.filled && server ? 2 : 0);
    EXPECT_EQ(cindral, c.filled && !server ? 2 : 0);
  }
  EXPECT_TRUE(Contains(LogText(), "CQvrConfigApp::ConfigureMalvo not available yet\n"));
  EXPECT_TRUE(Contains(LogText(), "CQvrConfigApp::ConfigureAgent-Exit rc=false\n"));
}

TEST_F(BatchCase, ConfigurationStartupTypesAndCallPoints) {
  Agent("abcrzd.ini", "abc", "Primary", "abc");
  Agent("xyzrzd.ini", "xyz", "Primary", "xyz");
  // The rows build on each other and must keep their order. The first leaves qa_abc on demand
  // start (3), which the second finds and respects despite auto-start, and which the
  // reconfiguration restores. The last row looks at qa_xyz to see that a failed search left it at
  // 2.
  struct Case {
    const char* what;
    // Filled by position: product code, instance, auto-start, reconfigure, a flag that is true
    // throughout this file's lists, then user id, password and response file.
    BatchRequest request;
    bool result;
    const char* service;
    uint32_t startType;
    const char* line;
  } cases[] = {
      {"no auto-start sets demand start",
       {"abc", "", false, false, true, "", "", ""},
       true,
       "qa_abc",
       3,
       "Configured Agent: Agent abcrzd.ini\n"},
      {"a manual service stays manual with auto-start",
       {"ABC", "", true, false, true, "", "", ""},
       true,
       "qa_abc",
       3,
       "CQvrConfigApp::ConfigureAgent product code: ABC is currently set to Manual startup\n"},
      {"auto-start",
       {"xyz", "", true, false, true, "", "", ""},
       true,
       "qa_xyz",
       2,
       "Configured Agent: Agent xyzrzd.ini\n"},
      {"the descriptor's base name",
       {"xyzrzd", "", true, false, true, "", "", ""},
       true,
       "qa_xyz",
       2,
       "Configured Agent: Agent xyzrzd.ini\n"},
      {"reconfigure keeps the type",
       {"abc", "", true, true, true, "", "", ""},
       true,
       "qa_abc",
       3,
       "Reconfigured Agent: Agent abcrzd.ini\n"},
      {"no such product",
       {"nop", "", true, false, true, "", "", ""},
       false,
       "qa_xyz",
       2,
       "CQvrConfigApp::ConfigureAgent-Exit rc=false\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log grows through the whole test, so its length is noted and only the text after it is
    // searched. The call point record is removed for the same reason.
    size_t logged = LogText().size();
    fs::remove(root_ / "callpoints");
    EXPECT_EQ(Configure(c.request), c.result);
    const std::string log = LogText().substr(logged);
    EXPECT_EQ(StartType(c.service), c.startType);
    EXPECT_TRUE(Contains(log, c.line)) << log;
    // An unknown product fails before "preconfig", so its record stays empty; a configured one
    // runs both call points once and in this order.
    EXPECT_EQ(CallPoints(), c.result ? "preconfig\npostconfig\n" : "") << log;
  }

  // A failed configuration still sets the startup type, and no "postconfig" follows.
  setenv("QUENDAL_LIB_DIR", root_.c_str(), 1);  // no installer runtime there
  // The rows above configured this service, so it is deleted to let the failing run begin without
  // one.
  qsvc::Delete("qa_abc");
  size_t logged = LogText().size();
  fs::remove(root_ / "callpoints");
  EXPECT_FALSE(Configure({"abc", "", false, false, true, "", "", ""}));
  const std::string log = LogText().substr(logged);
  EXPECT_EQ(CallPoints(), "preconfig\n") << log;
  // This line is logged although the answer is false, so a caller has to go by the return value
  // and not by the text.
  EXPECT_TRUE(Contains(log, "Configured Agent: Agent abcrzd.ini\n")) << log;
}

TEST_F(BatchCase, TheUserIdPasswordAndResponseFileGoIntoTheSettings) {
  Agent("abcrzd.ini", "abc", "Primary", "abc");
  // A password counts only together with a user id: the second row has "s3cret" alone and neither
  // value is added, while the third adds both. The response file is stored in all three.
  struct Case {
    const char* user;
    const char* password;
    bool userAdded;
    bool passwordAdded;
  } cases[] = {
      {"operator", "", true, false}, {"", "s3cret", false, false}, {"op", "pw", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    size_t logged = LogText().size();
    EXPECT_TRUE(Configure({"abc", "", true, false, true, c.user, c.password, "/r/resp.txt"}));
    const std::string log = LogText().substr(logged);
    EXPECT_EQ(Contains(log, "SetValue added UserID"), c.userAdded) << log;
    EXPECT_EQ(Contains(log, "SetValue added Password"), c.passwordAdded) << log;
    EXPECT_TRUE(Contains(log, "storing AGENT_RESPONSEFILE: /r/resp.txt\n")) << log;
    EXPECT_FALSE(Contains(log, "s3cret")) << log;
  }
}

TEST_F(BatchCase, InstancesAreFoundByTheirUpperCasedFileNames) {
  // The WEST descriptor is written before the Primary one, so the Primary row cannot pass merely
  // because its descriptor was written first.
  Agent("abcrzd_WEST.ini", "abc", "WEST", "west");
  Agent("abcrzd.ini", "abc", "Primary", "primary");
  Agent("abcrzd_east.ini", "abc", "east", "east");
  // The instance is compared as given with the upper-cased file name. "EAST" is found in
  // ABCRZD_EAST.INI, made from abcrzd_east.ini, while "east" is not, although the descriptor
  // itself spells it that way.
  struct Case {
    const char* instance;
    bool result;
    const char* service;  // the one configured
  } cases[] = {
      {"WEST", true, "qa_west"},
      {"EAST", true, "qa_east"},        // the file name is upper-cased first
      {"east", false, ""},              // so a lower-case name matches none
      {"Primary", true, "qa_primary"},  // the first of the product in list order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance);
    // With all three services gone before each row, those found afterwards are the work of this
    // row alone.
    for (const char* service : {"qa_west", "qa_primary", "qa_east"}) qsvc::Delete(service);
    EXPECT_EQ(ConfigureInstance({"abc", c.instance, true, false, true, "", "", ""}), c.result);
    // All three are looked up, so configuring a second instance by mistake fails too. The row
    // without a match has an empty service name, which equals none of them and so expects all to
    // be absent.
    for (const char* service : {"qa_west", "qa_primary", "qa_east"})
      EXPECT_EQ(qsvc::Lookup(service).has_value(), std::string(service) == c.service) << service;
  }
  // Reconfiguring an instance that is not configured leaves no type to restore.
  for (const char* service : {"qa_west", "qa_primary", "qa_east"}) qsvc::Delete(service);
  size_t logged = LogText().size();
  EXPECT_TRUE(ConfigureInstance({"abc", "WEST", false, true, true, "", "", ""}));
  EXPECT_TRUE(Contains(LogText().substr(logged), "Reconfigured Agent: Agent abcrzd_WEST.ini\n\n"));
}

TEST_F(BatchCase, AParameterFileConfiguresTheAgentAndBecomesItsDefaults) {
  Agent("abcrzd.ini", "abc", "Primary", "abc");
  const std::string parameters = (root_ / "abc.txt").string();
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before ReadParmFile opens it.
  std::ofstream(parameters) << "[Prompts]\nHOST=alpha\n";
  // A file that cannot be found answers false and configures nothing.
  EXPECT_FALSE(svcshell::ReadParmFile(app_, "ABC", (root_ / "missing.txt").string(), "", true, ""));
  EXPECT_TRUE(Contains(LogText(), "CQvrConfigApp::ReadParmFile-Exit rc=false\n"));
  // Two blanks follow the path and the file is still found, so trailing blanks do not count. The
  // code "ABC" reaches the agent whose descriptor says "abc".
  EXPECT_TRUE(svcshell::ReadParmFile(app_, "ABC", parameters + "  ", "", true, ""));
  EXPECT_TRUE(qsvc::Lookup("qa_abc").has_value()) << LogText();
  std::string name;
  std::string value;
  // Index 0 asks for the first stored default, and a result of 0 means that name and value were
  // filled in. It is an ASSERT because the comparison below needs both.
  ASSERT_EQ(svcshell::GetDefault("ABC", &name, &value, 0), 0);
  EXPECT_EQ(name + "=" + value, "HOST=alpha");
  EXPECT_TRUE(Contains(LogText(), "CQvrConfigApp::ReadParmFile-Exit rc=true\n"));
}

// The service waits' clock: each sleep passes at once on the clock the deadlines read. In
// real time it lasts while a watched service is start or stop pending (at most the sleep's
// length), so that a double slowed by a busy machine still reports its state before the
// wait gives up, and a little real time otherwise.
class QuickClock : public svccomponents::ServiceClock {
 public:
  // The list is referred to and not copied: names added after construction are watched as well,
  // and the list must live at least as long as the clock.
  explicit QuickClock(const std::vector<std::string>& watched) : watched_(watched) {}
  std::chrono::steady_clock::time_point Now() override { return now_; }
  // For a sleep of 1000 ms the reported time jumps ahead 1000 ms at once. The real wait is one
  // step of 20 ms when nothing is pending, and otherwise repeats such steps until the state
  // settles or a real second has passed.
  void Sleep(std::chrono::milliseconds duration) override {
    now_ += duration;
    // The limit is taken from the real clock. Now() cannot serve, because it has already moved and
    // stands still while the loop runs.
    const auto end = std::chrono::steady_clock::now() + duration;
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (AnyPending() && std::chrono::steady_clock::now() < end);
  }

 private:
  // A service that cannot be queried counts as not pending, so a deleted name does not lengthen
  // the wait.
  bool AnyPending() const {
    for (const std::string& name : watched_) {
      std::optional<qsvc::ServiceStatus> status = qsvc::QueryStatus(name);
      if (status && (status->current_state == qsvc::kStartPending ||
                     status->current_state == qsvc::kStopPending))
        return true;
    }
    return false;
  }

  const std::vector<std::string>& watched_;
  // Starts at the clock's epoch. Deadlines are differences between two readings, so the starting
  // point does not matter.
  std::chrono::steady_clock::time_point now_{};
};

// Start and stop over services whose program is the recording service double.
class ServicesBatchCase : public BatchCase {
 protected:
  // The base case goes first because the services need its tree and registry. A failing ASSERT
  // skips the test body but not TearDown, which then finds services_ empty.
  void SetUp() override {
    BatchCase::SetUp();
    const char* double_ = std::getenv("TEST_SERVICE");
    ASSERT_TRUE(double_ != nullptr && fs::exists(double_)) << "TEST_SERVICE names no program";
    service_ = double_;
    svccomponents::SetServiceClock(&clock_);
  }
  void TearDown() override {
    for (const std::string& name : services_) {
      // The doubles are processes of their own, so those not yet stopped are told to stop before
      // the tree is taken down.
      std::optional<qsvc::ServiceStatus> status = qsvc::QueryStatus(name);
      if (status && status->current_state != qsvc::kStopped)
        qsvc::Control(name, qsvc::kControlStop);
    }
    svcbase::TheComponentHooks() = svcbase::ComponentHooks();
    // The clock is a member of this case, so the pointer handed out in SetUp has to be withdrawn
    // before the case is destroyed.
    svccomponents::SetServiceClock(nullptr);
    BatchCase::TearDown();
  }
  // The agent's descriptor and its service qa_<service> running the double.
  void Served(const std::string& file, const std::string& pc, const std::string& task,
              const std::string& service) {
    Agent(file, pc, task, service);
    const std::string name = "qa_" + service;
    // A service left under this name would make Create fail, so it is removed first.
    qsvc::Delete(name);
    // The program, the service name and a path below root_ are each put in single quotes, so a
    // blank in a path does not split an argument. For "abc" the double gets qa_abc and the path of
    // qa_abc below root_. A failure here leaves Served, not the calling test.
    ASSERT_EQ(qsvc::Create(name, name,
                           "'" + service_ + "' '" + name + "' '" + (root_ / name).string() + "'",
                           qsvc::kStartDemand),
              0u);
    // From here on the clock, StopAll and TearDown know the service.
    services_.push_back(name);
  }
  static bool Running(const std::string& name) {
    std::optional<qsvc::ServiceStatus> status = qsvc::QueryStatus(name);
    return status && status->current_state == qsvc::kRunning;
  }
  // A stop is only a request, so each service is polled every 50 ms until it reports stopped, for
  // at most 30 real seconds. Without the wait, the next row could still see a service of the row
  // before as running.
  void StopAll() {
    for (const std::string& name : services_) {
      if (!Running(name)) continue;
      qsvc::Control(name, qsvc::kControlStop);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (qsvc::QueryStatus(name)->current_state != qsvc::kStopped &&
             std::chrono::steady_clock::now() < deadline)
        usleep(50000);
    }
  }

  std::string service_;
  std::vector<std::string> services_;
  // Must stay below services_: members are built in order of declaration and destroyed in reverse,
  // so the list exists for the whole life of the clock that refers to it.
  QuickClock clock_{services_};
};

// Only an exact "XRY" is held to the Primary task; "Primary" of an instance start names the
// descriptor without instance suffix.
TEST_F(ServicesBatchCase, WhichComponentsAStartActsOn) {
  Served("xryrzd.ini", "XRY", "Primary", "xryprimary");
  Served("xryrzd_B.ini", "XRY", "B", "xryb");
  Served("abcrzd.ini", "ABC", "Primary", "abc");
  // The exact code "XRY" starts qa_xryprimary alone, while "xry" also starts qa_xryb. The instance
  // decides which function is called: nullptr takes StartStopProduct, a name takes
  // LaunchProbeInstance.
  struct Case {
    const char* what;
    const char* code;
    const char* instance;  // nullptr: by product code
    bool result;
    std::vector<std::string> started;
  } cases[] = {
      {"XRY", "XRY", nullptr, true, {"qa_xryprimary"}},
      {"xry in lower case", "xry", nullptr, true, {"qa_xryprimary", "qa_xryb"}},
      {"the descriptor's base name", "abcrzd", nullptr, true, {"qa_abc"}},
      {"no such product", "QZZ", nullptr, false, {}},
      {"Primary", "xry", "Primary", true, {"qa_xryprimary"}},
      {"an instance without case", "xry", "b", true, {"qa_xryb"}},
      {"no such instance", "ABC", "WEST", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The row before leaves its services running, and they would be counted as started by this
    // one.
    StopAll();
    const bool result = c.instance == nullptr
                            ? svcshell::StartStopProduct(app_, c.code, true, true)
                            : svcshell::LaunchProbeInstance(app_, c.code, c.instance, true, true);
    EXPECT_EQ(result, c.result) << LogText();
    for (const std::string& name : services_) {
      // Each service is checked for both outcomes, so one started beyond the expected list fails
      // the row as well.
      bool expected = false;
      for (const std::string& started : c.started) expected = expected || started == name;
      EXPECT_EQ(Running(name), expected) << name;
    }
  }
  // The stop of every component of the product.
  StopAll();
  // The lower-case code is needed here, since "XRY" would leave qa_xryb out. The ASSERT makes sure
  // that the stop below has two running services to act on.
  ASSERT_TRUE(svcshell::StartStopProduct(app_, "xry", true, true));
  EXPECT_TRUE(svcshell::StartStopProduct(app_, "xry", false, true));
  EXPECT_FALSE(Running("qa_xryprimary"));
  EXPECT_FALSE(Running("qa_xryb"));
  EXPECT_TRUE(Contains(LogText(), "Stopped Agent:Agent xryrzd_B.ini\n\n"));
}

// Start and stop search the full directory set, the monitoring server's directory first.
TEST_F(ServicesBatchCase, TheMonitoringServerStartsAndStopsByItsCode) {
  // The descriptor is written to the directory agents_ names at that moment, so it is switched for
  // one call and put back. The server can then be found only through directories.malvo.
  const fs::path agents = agents_;
  agents_ = root_ / "MALVO";
  fs::create_directories(agents_);
  Served("qhbmalvo.ini", "QHB", "Primary", "malvo");
  agents_ = agents;
  app_.directories.malvo = (root_ / "MALVO").string();
  EXPECT_TRUE(svcshell::StartStopProduct(app_, "QHB", true, true)) << LogText();
  EXPECT_TRUE(Running("qa_malvo"));
  EXPECT_TRUE(svcshell::StartStopProduct(app_, "qhb", false, true));
  EXPECT_FALSE(Running("qa_malvo"));
}

// Unconfiguration of configured and unconfigured agents and instances; instance codes are
// matched with case.
TEST_F(BatchCase, UnconfigureProductsAndInstances) {
  Agent("abcrzd.ini", "abc", "Primary", "abc");
  Agent("abcrzd_WEST.ini", "abc", "WEST", "west");
  // Both services have to exist first, since the rows take them away one after the other.
  ASSERT_TRUE(Configure({"abc", "", false, false, true, "", "", ""}));
  ASSERT_TRUE(ConfigureInstance({"abc", "WEST", false, false, true, "", "", ""}));
  ASSERT_TRUE(qsvc::Lookup("qa_abc").has_value());
  ASSERT_TRUE(qsvc::Lookup("qa_west").has_value());
  // Each row starts from what the one before left. The third removes the instance, so the fourth,
  // which covers the whole product, finds just abc configured and reports WEST as not configured.
  struct Case {
    const char* what;
    const char* code;
    const char* instance;  // nullptr: the product
    std::vector<std::string> logged;
    bool abcLeft;
    bool westLeft;
  } cases[] = {
      {"a lower-case instance code", "abc", "WEST", {"Product not found\n"}, true, true},
      {"a lower-case instance name", "ABC", "west", {"Product not found\n"}, true, true},
      {"the instance",
       "ABC",
       "WEST",
       {"Unconfigured product:Agent abcrzd_WEST.ini\n\n"},
       true,
       false},
      {"the product, without case",
       "aBc",
       nullptr,
       {"Unconfigured product:Agent abcrzd.ini\n\n",
        "Product:Agent abcrzd_WEST.ini was not configured.\n\n"},
       false,
       false},
      {"no such product", "QZZ", nullptr, {"Product not found\n"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t logged = LogText().size();
    if (c.instance == nullptr)
      svcshell::UnconfigureProduct(app_, c.code);
    else
      svcshell::UnconfigureProductInstance(app_, c.code, c.instance);
    const std::string log = LogText().substr(logged);
    for (const std::string& line : c.logged) EXPECT_TRUE(Contains(log, line)) << line << log;
    // Both services are looked up in each row, so removing the wrong one shows even when the
    // expected text was logged.
    EXPECT_EQ(qsvc::Lookup("qa_abc").has_value(), c.abcLeft) << log;
    EXPECT_EQ(qsvc::Lookup("qa_west").has_value(), c.westLeft) << log;
  }
}

// The monitoring server's batch configuration: its answer, the call points and the
// startup type by the flags.
TEST_F(BatchCase, TheMonitoringServersConfiguration) {
  const fs::path server = root_ / "malvo";
  app_.directories.malvo = server.string();
  EXPECT_FALSE(svcshell::ConfigureMalvo(app_, true, false)) << "no server descriptor";
  MonitoringServer(server);
  // The first row must stay first: with startBefore 0 it writes no type and its configuration
  // creates qa_malvo, whose Start value the later rows set beforehand.
  struct Case {
    const char* what;
    bool autoStart;
    bool reconfigure;
    uint32_t startBefore;  // 0: as the configuration leaves it
    uint32_t startAfter;
  } cases[] = {
      {"auto-start", true, false, 0, 2},
      {"a manual service stays manual", true, false, 3, 3},
      {"neither flag leaves the type", false, false, 2, 2},
      {"neither flag leaves a manual type", false, false, 3, 3},
      {"reconfiguration restores the type", false, true, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The type is written as the four bytes of the integer straight into the service's key, past
    // the service functions, to imitate a change made between two configurations.
    if (c.startBefore != 0)
      SetRaw("SYSTEM\\CurrentControlSet\\Services\\qa_malvo", "Start",
             std::string(reinterpret_cast<const char*>(&c.startBefore), 4), QREG_DWORD);
    fs::remove(root_ / "callpoints");
    size_t logged = LogText().size();
    EXPECT_TRUE(svcshell::ConfigureMalvo(app_, c.autoStart, c.reconfigure)) << LogText();
    const std::string log = LogText().substr(logged);
    EXPECT_EQ(CallPoints(), "preconfig\npostconfig\n") << log;
    EXPECT_TRUE(
        Contains(log, c.reconfigure ? "Reconfigured HALVEX as: " : "Configured HALVEX as: "))
        << log;
    EXPECT_EQ(StartType("qa_malvo"), c.startAfter) << log;
  }
  // A failed configuration answers false: no "postconfig", no "Configured" text, and the
  // batch configuration of QHB answers the same.
  setenv("QUENDAL_LIB_DIR", root_.c_str(), 1);  // no installer runtime there
  fs::remove(root_ / "callpoints");
  size_t logged = LogText().size();
  EXPECT_FALSE(svcshell::ConfigureMalvo(app_, true, false));
  std::string log = LogText().substr(logged);
  EXPECT_EQ(CallPoints(), "preconfig\n") << log;
  EXPECT_TRUE(Contains(log, "Configuration of HALVEX failed")) << log;
  EXPECT_FALSE(Contains(log, "Configured HALVEX as:")) << log;
  // QHB reaches the server's configuration through the hand-off, so one is filled in that passes
  // on the real function's answer.
  svcshell::TheHandOffs().configureMalvo = [this](bool autoStart, bool reconfigure) {
    return svcshell::ConfigureMalvo(app_, autoStart, reconfigure);
  };
  EXPECT_FALSE(Configure({"QHB", "", true, false, true, "", "", ""}));
  EXPECT_TRUE(Contains(LogText(), "CQvrConfigApp::ConfigureAgent-Exit rc=false\n"));
}

// The portal server's version and startup type and the desktop client's launch, over
// directories of descriptors: an empty path, an empty directory, one and two components.
TEST_F(BatchCase, PortalServerAndDesktopClient) {
  // The directories exist but hold no descriptors, so the version is 0 and both other operations
  // log that there is no data.
  app_.directories.cindrax = (root_ / "cindrax").string();
  app_.directories.cindral = (root_ / "cindral").string();
  fs::create_directories(root_ / "cindrax");
  fs::create_directories(root_ / "cindral");
  EXPECT_EQ(svcshell::GetCindraxVersion(app_), 0);
  size_t logged = LogText().size();
  svcshell::SetCindraxManualStartup(app_);
  EXPECT_TRUE(Contains(LogText().substr(logged),
                       "No Sarvik Enterprise Portal Server data exists on this machine."));
  logged = LogText().size();
  EXPECT_FALSE(svcshell::LaunchCindral(app_));
  EXPECT_TRUE(Contains(LogText().substr(logged),
                       "No Sarvik Enterprise Portal data exists on this machine."));

  // Another component before the portal server's.
  agents_ = root_ / "cindrax";
  Agent("abcrzd.ini", "ABC", "Primary", "abc");
  Agent("qpsrzd.ini", "QPS", "Primary", "portal");
  // Appended to the descriptor just written; the version is the number after the V, so "V630" is
  // reported as 630.
  std::ofstream(agents_ / "qpsrzd.ini", std::ios::app) << "[Identity]\nQvrVers=V630\n";
  // Created with automatic start so that the change to manual (3) can be seen. The version comes
  // from QPS, but the startup type is set on ABC, which stands first.
  ASSERT_TRUE(qsvc::Create("qa_abc", "abc", "/bin/true", qsvc::kStartAutomatic) == 0u);
  EXPECT_EQ(svcshell::GetCindraxVersion(app_), 630) << LogText();
  svcshell::SetCindraxManualStartup(app_);
  EXPECT_EQ(StartType("qa_abc"), 3u) << "the first component of the directory";

  // One desktop client of another code: logged, nothing started; two: the command line
  // goes on.
  agents_ = root_ / "cindral";
  Agent("xyzrzd.ini", "XYZ", "Primary", "xyz");
  logged = LogText().size();
  EXPECT_FALSE(svcshell::LaunchCindral(app_));
  EXPECT_TRUE(Contains(LogText().substr(logged), "Launch QEB Desktop (XYZ)")) << LogText();
  Agent("uvwrzd.ini", "UVW", "Primary", "uvw");
  EXPECT_TRUE(svcshell::LaunchCindral(app_));

  // The descriptors are still on disk, but an empty path is not searched and gives 0.
  app_.directories.cindrax.clear();
  EXPECT_EQ(svcshell::GetCindraxVersion(app_), 0);
}

TEST(BatchServers, TheQueueManagerNameOfAnInstance) {
  // Within a line, the text from the first parenthesis after MGRNAME to its closing one is
  // replaced and the rest kept, whereas SET MANAGER NAME drops what follows. Without a closing
  // parenthesis the name replaces the rest of the line and none is added. A last line without a
  // line end gets one.
  const std::pair<const char*, const char*> cases[] = {
      {"A MGRNAME(OLD) B\n", "A MGRNAME(QM1) B\n"},
      {"SET MANAGER NAME(OLD) EXTRA\n", "SET MANAGER NAME(QM1)\n"},
      {"MGRNAME(OLD\n", "MGRNAME(QM1\n"},
      {"other\n\nlast", "other\n\nlast\n"},
      {"x MGRNAME() y MGRNAME(z)\n", "x MGRNAME(QM1) y MGRNAME(z)\n"},
  };
  for (const auto& [before, after] : cases)
    EXPECT_EQ(svcshell::RenameQueueManager(before, "QM1"), after) << before;
}

// The child run in the service manager's place: a shell double that records its arguments.
TEST_F(BatchCase, AnInstanceIsConfiguredByAChildRun) {
  const fs::path child = root_ / "InstallMovanta" / "svcpanel";
  // Each argument is written in its own brackets, so [-ciXRYQM1] shows that option, code and
  // instance arrive as one word. Appending keeps the runs in order.
  std::ofstream(child) << "#!/bin/sh\nfor word in \"$@\"; do echo \"[$word]\"; done >> \"" +
                              (root_ / "child").string() + "\"\n";
  // The script needs the execute right to be run as a child.
  fs::permissions(child, fs::perms::owner_all);
  app_.directories.mudarn6 = agents_.string();
  const fs::path cfg = agents_ / "ry_QM1.cfg";
  std::ofstream(cfg) << "DEFINE X MGRNAME(OLD) TRIGGER\nSET MANAGER NAME(OLD) KEEP\nplain\n";
  // Read and write for the owner and read for the group: a mode worth checking afterwards, because
  // rewriting the file must keep it.
  fs::permissions(cfg, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  svcshell::OptionCreateInstance(app_, "xry", "QM1");
  svcshell::OptionCreateInstance(app_, "abc", "two");
  // A name with a path and an option in it is refused before a child is started, so the record
  // below has two lines and not three.
  svcshell::OptionCreateInstance(app_, "XRY", "../QM1 -L/tmp/x");
  EXPECT_EQ(FileText(root_ / "child"), "[-ciXRYQM1]\n[-ciABCtwo]\n");
  EXPECT_EQ(FileText(cfg), "DEFINE X MGRNAME(QM1) TRIGGER\nSET MANAGER NAME(QM1)\nplain\n");
  EXPECT_EQ(fs::status(cfg).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(Contains(LogText(), "OptionCreateInstance( xry, QM1)\n"));
  EXPECT_TRUE(Contains(LogText(), "Instance name refused")) << "no child for it";
}

// One letter in either case chooses the size: s is 0, m is 1, l is 2. Other text falls back to 1,
// including "sl", so it is not the first letter that decides.
TEST(BatchServers, WaitSizes) {
  const std::pair<const char*, int> cases[] = {{"s", 0}, {"S", 0}, {"m", 1}, {"l", 2},
                                               {"L", 2}, {"x", 1}, {"", 1},  {"sl", 1}};
  for (const auto& [letter, size] : cases) EXPECT_EQ(svcshell::WaitSize(letter), size) << letter;
}

}  // namespace
