// The host program against the monitoring-server double on loopback: it registers, ends
// cleanly on SIGTERM and SIGINT, and ends with the statuses of its command-line table.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

constexpr const char* kDefinition = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"/>
</agent>
)";

std::string WriteDefinition(const std::string& dir, const char* text = kDefinition) {
  std::string path = dir + "/agent.xml";
  std::ofstream(path) << text;
  return path;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where the texts stand in the text, in their order; npos for one that is missing or out of
// order.
std::vector<size_t> InOrder(const std::string& text, const std::vector<std::string>& texts) {
  std::vector<size_t> at;
  size_t from = 0;
  for (const std::string& t : texts) {
    size_t found = from == std::string::npos ? std::string::npos : text.find(t, from);
    at.push_back(found);
    from = found == std::string::npos ? found : found + t.size();
  }
  return at;
}

struct Hosted {
  std::string port;
  std::string dir;
  std::unique_ptr<qtest::ChildProcess> hub;
  std::unique_ptr<qtest::ChildProcess> host;

  Hosted(const std::string& node, std::vector<std::string> args, std::string program = GNXHOST,
         std::vector<std::string> env = {}, const char* definition = kDefinition) {
    dir = qtest::NamedDirectory("gnxhost_peer_" + node, true);
    hub = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE}, {},
                                    qtest::NamedDirectory("gnxhost_hub_" + node, true), &port);
    if (hub == nullptr) {
      ADD_FAILURE() << "the double found no free port to serve on";
      hub = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{"true"});
    }
    args.insert(args.begin(), program);
    env.insert(env.end(), {"AGENT_REF_FILE=" + WriteDefinition(dir, definition),
                           "VEXO_HOSTNAME=" + node, "VEXO_IP_PORT=0", "VEXO_RECONNECT_WAIT=1",
                           "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]", "JQ_MALVODIRECT=Y"});
    host = std::make_unique<qtest::ChildProcess>(args, env, dir);
  }
};

struct StopCase {
  const char* node;
  std::vector<std::string> args;
  int signal;
  const char* registered;  // the node name at the double: instance, host, node type
};

class HostStops : public testing::TestWithParam<StopCase> {};

TEST_P(HostStops, RegistersAndEndsCleanlyOnTheSignal) {
  const StopCase& c = GetParam();
  Hosted h(c.node, c.args);
  std::string reg = h.hub->WaitFor("REGISTER", 30);
  ASSERT_NE("", reg) << h.hub->seen();
  EXPECT_EQ("\"" + std::string(c.registered) + "\"", qtest::Field(reg, "node"));
  ASSERT_NE("", h.hub->WaitFor("HEARTBEAT", 30)) << h.hub->seen();
  kill(h.host->pid(), c.signal);
  EXPECT_EQ(0, h.host->Finish(30));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, HostStops,
    testing::Values(StopCase{"GNXTERM", {"TEST"}, SIGTERM, "GNXTERM:XD"},
                    StopCase{"GNXINT", {"_test_data"}, SIGINT, "GNXINT:XD"},
                    StopCase{"GNXINST", {"inst1", "TEST"}, SIGTERM, "inst1:GNXINST:XD"},
                    StopCase{"GNXDATA", {"inst1", "_TEST_DATA"}, SIGTERM, "GNXDATA:XD"}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.node); });

// A definition that breaks off in its third line: the host says where, keeps what came
// before (the application), refuses the rest, and runs on.
TEST(HostDefinition, AMalformedDefinitionLeavesTheHostRunning) {
  const char* broken = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"/>
  <ping_list><node name="a"></ping_list>
</agent>
)";
  std::string trace = qtest::NamedDirectory("gnxhost_trace_GNXBAD", true) + "/trace.log";
  Hosted h("GNXBAD", {"TEST"}, GNXHOST, {"QFN_RAS1=ERROR", "QFN_TRACE_FILE=" + trace}, broken);
  std::string reg = h.hub->WaitFor("REGISTER", 30);
  ASSERT_NE("", reg) << h.hub->seen();
  EXPECT_EQ("\"GNXBAD:XD\"", qtest::Field(reg, "node"));
  ASSERT_NE("", h.hub->WaitFor("HEARTBEAT", 30)) << h.hub->seen();
  kill(h.host->pid(), SIGTERM);
  EXPECT_EQ(0, h.host->Finish(30));
  std::ifstream in(trace);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Fatal XML error: Mismatched end tag found: ping_list != node"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("/agent.xml is refused from line 3 on"), std::string::npos) << text;
}

struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  std::string definition;  // empty: none given
  int status;
};

TEST(HostExits, StatusesOfTheCommandLineAndTheDefinition) {
  std::string dir = qtest::NamedDirectory("gnxhost_exits", true);
  std::string good = WriteDefinition(dir);
  // A symbolic affinity needs an agent version of 1 to 12.
  std::string bad_version = dir + "/version13.xml";
  std::ofstream(bad_version)
      << "<agent><appl name=\"KXDAGENT\" nodeType=\"XD\" version=\"01\" "
         "service=\"svc\" affinity=\"%XD.SYMBOLIC\" internalAgentVersion=\"13\"/>"
         "</agent>\n";
  const ExitCase cases[] = {
      // A bad mode ends the program before the agent starts.
      {"bad mode", {"inst1", "other"}, good, 1},
      {"bad single mode", {"other"}, good, 1},
      // An unreadable definition ends it with -1.
      {"no definition", {"TEST"}, "", 255},
      {"missing definition", {"TEST"}, dir + "/absent.xml", 255},
      // An unsupported agent version ends it with -99.
      {"agent version 13", {"TEST"}, bad_version, 157},
  };
  for (const ExitCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), GNXHOST);
    std::vector<std::string> env = {"VEXO_IP_PORT=0", "JQ_MALVOLIST=ip.udp:127.0.0.1[1]"};
    env.push_back("AGENT_REF_FILE=" + c.definition);
    qtest::ChildProcess host(args, env, dir);
    EXPECT_EQ(c.status, host.Finish(20)) << c.name;
  }
}

// The registry the service records its status in, private to one test.
class ServiceRegistry {
 public:
  explicit ServiceRegistry(const std::string& dir) : db_(dir + "/registry.db") {
    setenv("QUENDAL_REGISTRY_DB", db_.c_str(), 1);
  }
  std::string Setting() const { return "QUENDAL_REGISTRY_DB=" + db_; }
  bool Install(const std::string& service) {
    QREG_HKEY key = nullptr;
    if (QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, Path(service).c_str(), &key) != QREG_SUCCESS)
      return false;
    QREG_CloseKey(key);
    return true;
  }
  bool SetText(const std::string& path, const char* name, uint32_t type, const std::string& text) {
    QREG_HKEY key = nullptr;
    if (QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), &key) != QREG_SUCCESS) return false;
    bool set = QREG_SetValue(key, name, type, text.c_str(),
                             static_cast<uint32_t>(text.size() + 1)) == QREG_SUCCESS;
    QREG_CloseKey(key);
    return set;
  }
  // The number the service recorded, -1 when there is none.
  long long Number(const std::string& service, const char* value) {
    QREG_HKEY key = nullptr;
    if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, Path(service).c_str(), QREG_KEY_READ, &key) !=
        QREG_SUCCESS)
      return -1;
    uint32_t number = 0, length = sizeof number, type = 0;
    int32_t status = QREG_QueryValue(key, value, &type, &number, &length);
    QREG_CloseKey(key);
    return status == QREG_SUCCESS ? number : -1;
  }
  // Polls until the service records the state.
  bool WaitForState(const std::string& service, long long state, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (Number(service, "State") == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  static std::string Path(const std::string& service) {
    return "SYSTEM\\CurrentControlSet\\Services\\" + service;
  }
  std::string db_;
};

TEST(HostEnvironment, RegistryValuesReachTheFrameworkSettings) {
  std::string dir = qtest::NamedDirectory("gnxhost_environment", true);
  ServiceRegistry registry(dir);
  // The instance's key: an expandable value naming the node after a variable of the
  // process and a value read before it (index order is name order).
  ASSERT_TRUE(registry.SetText("SOFTWARE\\Quendal\\KXDAGENT\\01\\inst1\\Environment",
                               "VEXO_HOSTNAME", QREG_EXPAND_SZ, "%GNX_NODE_BASE%_%GNX_SUFFIX%"));
  ASSERT_TRUE(registry.SetText("SOFTWARE\\Quendal\\KXDAGENT\\01\\inst1\\Environment",
                               "GNX_NODE_BASE", QREG_SZ, "REGNODE"));
  // Another instance's key is not read.
  ASSERT_TRUE(registry.SetText("SOFTWARE\\Quendal\\KXDAGENT\\01\\Primary\\Environment",
                               "VEXO_HOSTNAME", QREG_SZ, "WRONG"));
  Hosted h("GNXENV", {"inst1", "TEST"}, GNXHOST,
           {registry.Setting(), "GNX_NODE_BASE=PROCNODE", "GNX_SUFFIX=X"});
  std::string reg = h.hub->WaitFor("REGISTER", 30);
  ASSERT_NE("", reg) << h.hub->seen();
  EXPECT_EQ("\"inst1:REGNODE_X:XD\"", qtest::Field(reg, "node"));
  kill(h.host->pid(), SIGTERM);
  EXPECT_EQ(0, h.host->Finish(30));
}

constexpr long long kStopped = 1, kRunning = 4;

struct ServiceCase {
  const char* node;
  const char* program_name;  // the name the program is started under
  const char* service;       // the service name it runs as
  const char* registered;    // its node name at the double
};

class HostAsService : public testing::TestWithParam<ServiceCase> {};

TEST_P(HostAsService, RecordsItsStatesAndStopsOnSigterm) {
  const ServiceCase& c = GetParam();
  std::string dir = qtest::NamedDirectory(std::string("gnxhost_service_") + c.node, true);
  ServiceRegistry registry(dir);
  ASSERT_TRUE(registry.Install(c.service));
  std::string program = dir + "/" + c.program_name;
  std::filesystem::create_symlink(GNXHOST, program);

  std::string trace = dir + "/trace.log";
  Hosted h(c.node, {}, program,
           {registry.Setting(), "QFN_RAS1=ERROR (COMP:QSVC ALL)", "QFN_TRACE_FILE=" + trace});
  std::string reg = h.hub->WaitFor("REGISTER", 30);
  ASSERT_NE("", reg) << h.hub->seen();
  EXPECT_EQ("\"" + std::string(c.registered) + "\"", qtest::Field(reg, "node"));
  ASSERT_TRUE(registry.WaitForState(c.service, kRunning, 30));
  EXPECT_EQ(h.host->pid(), registry.Number(c.service, "ProcessId"));
  EXPECT_EQ(0, registry.Number(c.service, "CheckPoint"));
  EXPECT_EQ(5, registry.Number(c.service, "ControlsAccepted"));
  ASSERT_NE("", h.hub->WaitFor("HEARTBEAT", 30)) << h.hub->seen();

  kill(h.host->pid(), SIGTERM);
  EXPECT_EQ(0, h.host->Finish(30));
  EXPECT_EQ(kStopped, registry.Number(c.service, "State"));
  EXPECT_EQ(0, registry.Number(c.service, "Win32ExitCode"));
  EXPECT_EQ(0, registry.Number(c.service, "CheckPoint"));
  EXPECT_EQ(0, registry.Number(c.service, "ControlsAccepted"));
  // Every report the host made, in order: start pending with checkpoints 1 and 2, running,
  // stop pending with checkpoints 1 and 2, stopped.
  const std::string prefix = "Service " + std::string(c.service) + " status: ";
  const std::vector<std::string> reports = {
      prefix + "state 2, checkpoint 1, wait hint 1000, exit code 0",
      prefix + "state 2, checkpoint 2, wait hint 5000, exit code 0",
      prefix + "state 4, checkpoint 0, wait hint 0, exit code 0",
      prefix + "state 3, checkpoint 1, wait hint 1000, exit code 0",
      prefix + "state 3, checkpoint 2, wait hint 0, exit code 0",
      prefix + "state 1, checkpoint 0, wait hint 0, exit code 0"};
  std::string text = FileText(trace);
  std::vector<size_t> at = InOrder(text, reports);
  for (size_t i = 0; i < reports.size(); ++i)
    EXPECT_NE(std::string::npos, at[i])
        << "report " << i << " (" << reports[i] << ") missing or out of order:\n"
        << text;
  size_t count = 0;
  for (size_t p = text.find(prefix); p != std::string::npos; p = text.find(prefix, p + 1)) ++count;
  EXPECT_EQ(reports.size(), count) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostAsService,
    testing::Values(ServiceCase{"GNXSVC", "gnxhost", "svc", "GNXSVC:XD"},
                    // The program's file names the instance.
                    ServiceCase{"GNXPROD", "agent_Prod1", "svc_Prod1", "Prod1:GNXPROD:XD"}),
    [](const testing::TestParamInfo<ServiceCase>& info) { return std::string(info.param.node); });

// The host reads the environment file of its component, "windows_dp", not one named after the
// program file: here the file that names its trace file.
TEST(HostEnvironment, TheComponentsEnvironmentFileIsRead) {
  std::string dir = qtest::NamedDirectory("gnxhost_envfile", true);
  std::filesystem::create_directories(dir + "/config");
  std::ofstream(dir + "/config/windows_dp.env") << "QFN_RAS1=ERROR (COMP:GNX ALL)\n"
                                                << "QFN_TRACE_FILE=" << dir << "/component.log\n";
  std::ofstream(dir + "/config/gnxhost.env") << "QFN_RAS1=ERROR (COMP:GNX ALL)\n"
                                             << "QFN_TRACE_FILE=" << dir << "/program.log\n";
  Hosted h("GNXENVF", {"TEST"}, GNXHOST, {"QUENDAL_HOME=" + dir});
  ASSERT_NE("", h.hub->WaitFor("REGISTER", 30)) << h.hub->seen();
  kill(h.host->pid(), SIGTERM);
  EXPECT_EQ(0, h.host->Finish(30));
  EXPECT_NE(std::string::npos, FileText(dir + "/component.log").find("AGENT_REF_FILE = "));
  EXPECT_FALSE(std::filesystem::exists(dir + "/program.log"));
}

// The threads a child may have in the tests below: the two its own threads take, and under
// ThreadSanitizer the background thread its run-time starts with the first thread.
#if defined(__SANITIZE_THREAD__)
const std::string kThreadLimit = "--nproc=3";
#else
const std::string kThreadLimit = "--nproc=2";
#endif

// A service thread that cannot be started: one line on the standard error stream, and the
// console run ends with 0 without starting the agent. The child runs as a user of its own
// that may have two threads: the main thread and the signal thread take them, so the
// service thread is the first that cannot start (and the leak check, which needs a thread
// of its own, is off).
TEST(HostStartUp, AServiceThreadThatCannotStartEndsTheRun) {
  namespace fs = std::filesystem;
  std::string dir = qtest::NamedDirectory("gnxhost_nothread", true);
  std::string definition = WriteDefinition(dir);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(definition, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
  qtest::ChildProcess host({"/bin/sh", "-c",
                            "setpriv --reuid=54321 --regid=54321 --clear-groups prlimit " +
                                kThreadLimit + " \"$0\" TEST 2>&1; echo \"EXIT $?\"",
                            GNXHOST},
                           {"AGENT_REF_FILE=" + definition, "VEXO_IP_PORT=0",
                            "JQ_MALVOLIST=ip.udp:127.0.0.1[1]", "ASAN_OPTIONS=detect_leaks=0"},
                           dir);
  std::string line = host.WaitFor("InitService:", 30);
  EXPECT_EQ("InitService: _beginthread failed too many threads, cannot start service", line)
      << host.seen();
  EXPECT_EQ("EXIT 0", host.WaitFor("EXIT", 30)) << host.seen();
  EXPECT_EQ(0, host.Finish(30));
}

// The same failure in service mode: after the two start-pending reports the host writes the
// line, reports stopped with the thread start's error number as its exit code and ends with
// 0, never reporting running. The main thread and the dispatcher's thread take the two
// threads the user may have. The user differs from the console case's so that the two can
// run at once.
TEST(HostAsService, AServiceThreadThatCannotStartReportsStoppedWithTheError) {
  namespace fs = std::filesystem;
  std::string dir = qtest::NamedDirectory("gnxhost_service_nothread", true);
  ServiceRegistry registry(dir);
  ASSERT_TRUE(registry.Install("svc"));
  std::string definition = WriteDefinition(dir);
  std::string program = dir + "/gnxhost";
  fs::create_symlink(GNXHOST, program);
  std::string trace = dir + "/trace.log";
  // The service's user writes the registry, its journal and the trace.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
    ASSERT_EQ(0, lchown(entry.path().c_str(), 54322, 54322)) << entry.path();
  ASSERT_EQ(0, chown(dir.c_str(), 54322, 54322));
  qtest::ChildProcess host({"/bin/sh", "-c",
                            "setpriv --reuid=54322 --regid=54322 --clear-groups prlimit " +
                                kThreadLimit + " \"$0\" 2>&1; echo \"EXIT $?\"",
                            program},
                           {registry.Setting(), "AGENT_REF_FILE=" + definition, "VEXO_IP_PORT=0",
                            "JQ_MALVOLIST=ip.udp:127.0.0.1[1]", "QFN_RAS1=ERROR (COMP:QSVC ALL)",
                            "QFN_TRACE_FILE=" + trace, "ASAN_OPTIONS=detect_leaks=0"},
                           dir);
  // The usage text holds an empty line, so the lines are read to the end of the output.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!host.OutputEnded() && std::chrono::steady_clock::now() < until) host.ReadLine(1);
  EXPECT_EQ(0, host.Finish(30));
  const std::vector<std::string> lines = {
      "StartServiceCtrlDispatcher being called.\n",
      "InitService: _beginthread failed too many threads, cannot start service\n", "EXIT 0\n"};
  std::vector<size_t> said = InOrder(host.seen(), lines);
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_NE(std::string::npos, said[i]) << lines[i] << "missing or out of order:\n"
                                          << host.seen();

  EXPECT_EQ(kStopped, registry.Number("svc", "State"));
  EXPECT_EQ(EAGAIN, registry.Number("svc", "Win32ExitCode"));
  EXPECT_EQ(0, registry.Number("svc", "CheckPoint"));
  EXPECT_EQ(0, registry.Number("svc", "ControlsAccepted"));
  const std::string prefix = "Service svc status: ";
  const std::vector<std::string> reports = {
      prefix + "state 2, checkpoint 1, wait hint 1000, exit code 0",
      prefix + "state 2, checkpoint 2, wait hint 5000, exit code 0",
      prefix + "state 1, checkpoint 0, wait hint 0, exit code " + std::to_string(EAGAIN)};
  std::string text = FileText(trace);
  std::vector<size_t> at = InOrder(text, reports);
  for (size_t i = 0; i < reports.size(); ++i)
    EXPECT_NE(std::string::npos, at[i])
        << "report " << i << " (" << reports[i] << ") missing or out of order:\n"
        << text;
  size_t count = 0;
  for (size_t p = text.find(prefix); p != std::string::npos; p = text.find(prefix, p + 1)) ++count;
  EXPECT_EQ(reports.size(), count) << text;
}

TEST(HostAsService, UnregisteredStartPrintsTheSystemTextAndEnds39) {
  std::string dir = qtest::NamedDirectory("gnxhost_service_absent", true);
  ServiceRegistry registry(dir);
  qtest::ChildProcess host({GNXHOST},
                           {registry.Setting(), "AGENT_REF_FILE=" + WriteDefinition(dir)}, dir);
  std::string line = host.ReadLine(20);
  EXPECT_EQ("The service process could not connect to the service controller.", line);
  EXPECT_EQ(39, host.Finish(20));
  EXPECT_EQ(-1, registry.Number("svc", "State"));
}

}  // namespace
