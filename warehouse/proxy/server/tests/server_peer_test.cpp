// The proxy server as its host program runs it: the console server waiting for the
// warehouse and loading once it answers, a stop during that wait, and the service with
// its recorded states and its trace file. The warehouse is SQLite or a PostgreSQL of the
// test's own; the connection parameters are cipher tags in the test's registry.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qreg/registry.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/peer_on_free_port.h"
#include "warehouse_peer.h"

namespace {

using whpeer::Engine;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <typename F>
bool WaitUntil(F done, int seconds = 30) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class ProxyServer : public whpeer::WarehousePeer {
 protected:
  // The host program under one of its names, with the test's settings.
  std::unique_ptr<qtest::ChildProcess> StartHost(const std::string& name,
                                                 const std::vector<std::string>& arguments,
                                                 std::vector<std::string> environment = {}) {
    std::vector<std::string> argv{std::string(QYS_HOST_DIR) + "/" + name};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const char* keep[] = {"KEYFILE_DIR",          "QUENDAL_REGISTRY_DB",
                          "QUENDAL_EVENTLOG_DIR", "QUENDAL_EVENTLOG_SYSLOG",
                          "ODBCSYSINI",           "ODBCINI"};
    for (const char* n : keep)
      if (const char* v = getenv(n)) environment.push_back(std::string(n) + "=" + v);
    environment.push_back("QUENDAL_LIB_DIR=" + std::string(QYS_LIB_DIR));
    environment.push_back("QFN_RAS1=ERROR (COMP:QSVC ALL)");
    environment.push_back("QFN_TRACE_FILE=" + trace_);
    // A sanitizer report lands in a file of the test's, which must stay absent.
    environment.push_back("ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:log_path=" + dir_ +
                          "/sanitizer");
    environment.push_back("UBSAN_OPTIONS=print_stacktrace=1:log_path=" + dir_ + "/sanitizer");
    environment.push_back("LSAN_OPTIONS=suppressions=" + std::string(QYS_LSAN_SUPPRESSIONS));
    return std::make_unique<qtest::ChildProcess>(argv, environment, dir_);
  }
  bool Traced(const std::string& text) { return ReadAll(trace_).find(text) != std::string::npos; }
  void InstallService() {
    QREG_HKEY key = nullptr;
    ASSERT_EQ(QREG_SUCCESS,
              QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE,
                             "SYSTEM\\CurrentControlSet\\Services\\QUENDAL_EXPORTER", &key));
    QREG_CloseKey(key);
  }
  // The states the service reported, in order, as the service control's trace has them.
  std::vector<std::string> States() {
    std::vector<std::string> states;
    std::istringstream lines(ReadAll(trace_));
    for (std::string line; std::getline(lines, line);) {
      size_t at = line.find("Service QUENDAL_EXPORTER status: state ");
      if (at != std::string::npos) states.push_back(line.substr(at + 39, 1));
    }
    return states;
  }
  std::vector<std::string> SanitizerReports() {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename().string().rfind("sanitizer", 0) == 0) {
        // A list of the suppressions used is no report.
        std::string text = ReadAll(e.path());
        if (text.find("ERROR:") != std::string::npos ||
            text.find("runtime error") != std::string::npos)
          found.push_back(text);
      }
    return found;
  }

  std::string trace_ = qtest::FreshDirectory("qys_server_trace") + "/proxy.trc";
};

// The warehouse is not there at first: the start-up tests again at once (the wait is off)
// until it answers, then loads.
class OnSQLite : public ProxyServer {};
class OnEitherEngine : public ProxyServer {};

TEST_P(OnSQLite, ConsoleServerWaitsForTheWarehouseThenLoads) {
  StoreParameters("QysLiteGone", whpeer::kPassword);
  auto host = StartHost("qysxport", {"SERVER"}, {"QYS_CNX_WAIT_ENABLE=N"});
  EXPECT_EQ("Using Datasource:     \"QysLiteGone\"", host->ReadLine(30))
      << "the first line names the configured data source";
  ASSERT_TRUE(WaitUntil([&] { return Traced("testDatabaseConnection failed"); }))
      << ReadAll(trace_);
  ASSERT_EQ(0, mkdir((dir_ + "/no").c_str(), 0700));
  ASSERT_EQ(0, mkdir((dir_ + "/no/such").c_str(), 0700));
  ASSERT_TRUE(WaitUntil([&] {
    auto out = qtest::RunProgram({"sqlite3", dir_ + "/no/such/wh.db",
                                  "SELECT name FROM sqlite_master WHERE name='WAREHOUSELOG';"},
                                 "", 10);
    return out && out->find("WAREHOUSELOG") != std::string::npos;
  })) << "sqlite3 (package sqlite3)";
  host->Signal(SIGTERM);
  EXPECT_EQ(3, host->Finish(30));
  EXPECT_EQ(std::vector<std::string>{}, SanitizerReports());
  EXPECT_TRUE(FilesHolding(whpeer::kPassword).empty()) << "the password stays enciphered";
}

// A stop while the start-up waits for the warehouse ends the wait at once.
TEST_P(OnEitherEngine, StopDuringTheDatabaseWaitEndsPromptly) {
  if (GetParam() == Engine::PostgreSQL)
    pg_.Stop();
  else
    StoreParameters("QysLiteGone", whpeer::kPassword);
  auto host = StartHost("qysxport", {"SERVER"});
  ASSERT_TRUE(WaitUntil([&] { return Traced("A retry will be attempted in 10 minute(s)."); }))
      << ReadAll(trace_);
  auto stopped = std::chrono::steady_clock::now();
  host->Signal(SIGTERM);
  EXPECT_EQ(3, host->Finish(30));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
  EXPECT_EQ(std::vector<std::string>{}, SanitizerReports());
}

// An export server whose location brokers take every datagram and never answer: SIGTERM
// while it registers ends it within seconds, with the exit code of an interrupt.
TEST_P(OnSQLite, SigtermWithSilentBrokersEndsWithinSeconds) {
  qtest::LoopbackSocket silent = qtest::BindLoopback(SOCK_DGRAM);
  ASSERT_GE(silent.fd, 0);
  const std::string site = "ip.udp:127.0.0.1[" + std::to_string(silent.port) + "]";
  uint32_t reserved = qtest::FreeLoopbackPort(SOCK_DGRAM);
  uint32_t wellKnown = (reserved & 0x0FFF) | ((((reserved >> 12) & 0xF) + 1) & 0xF) << 12;
  auto host = StartHost("qysxprto", {"SERVER"},
                        {"QRP_LLBLIST=" + site, "QRP_GLBLIST=" + site,
                         "QRP_PORTS=(2 1918 " + std::to_string(wellKnown) + ")", "VEXO_IP_PORT=0",
                         "VEXO_HOSTNAME=QYSSILENT", "VEXO_LOG_PATH=" + dir_});
  EXPECT_EQ("rpc interface registration successful", host->WaitFor("rpc interface", 60));
  pollfd asked{silent.fd, POLLIN, 0};
  ASSERT_EQ(1, poll(&asked, 1, 60000)) << "the proxy calls its brokers";
  auto stopped = std::chrono::steady_clock::now();
  host->Signal(SIGTERM);
  EXPECT_EQ(3, host->Finish(60));
  // The stop first ends the call under way to a silent broker, about four seconds in this
  // build; the bound leaves room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
  EXPECT_EQ(std::vector<std::string>{}, SanitizerReports());
  close(silent.fd);
}

// The service's states as the service control records them, in order, and its "TRACE"
// file, made owner-only.
TEST_P(OnSQLite, ServiceRecordsItsStatesAndWritesItsTraceFile) {
  InstallService();
  std::string file = dir_ + "/service.trc";
  auto host = StartHost("qysxprto", {}, {"QSVC_START_PARAMETERS=TRACE " + file});
  ASSERT_TRUE(WaitUntil([&] { return Traced("Service Stopped") || Traced("state 4,"); }))
      << ReadAll(trace_);
  ASSERT_TRUE(WaitUntil([&] {
    return ReadAll(file).find("Service Status Set to 4") != std::string::npos;
  })) << ReadAll(file);
  host->Signal(SIGTERM);
  EXPECT_EQ(0, host->Finish(30));
  EXPECT_EQ((std::vector<std::string>{"2", "4", "3", "1"}), States()) << ReadAll(trace_);
  std::string traced = ReadAll(file);
  EXPECT_NE(std::string::npos, traced.find("Service Handler Registered")) << traced;
  EXPECT_NE(std::string::npos, traced.find("Stopping Service")) << traced;
  struct stat info {};
  ASSERT_EQ(0, stat(file.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  EXPECT_EQ(std::vector<std::string>{}, SanitizerReports());
}

// Started as "qysxprto" the service is an export server: it listens, registers with the
// brokers and runs as an agent of the monitoring server, and still stops cleanly.
TEST_P(OnSQLite, ServiceAsExportServerRecordsItsStates) {
  InstallService();
  std::string hubPort;
  uint16_t sitePort = 0;
  auto hub = qtest::StartOnFreeUdpPortAndSite(
      {QGN_MONITOR_DOUBLE, "-broker"},
      [](uint16_t port) {
        std::string site = "ip.udp:127.0.0.1[" + std::to_string(port) + "]";
        return std::vector<std::string>{"QRP_LLBLIST=" + site, "QRP_GLBLIST=" + site};
      },
      dir_, &hubPort, &sitePort);
  ASSERT_NE(nullptr, hub);
  const std::string site = "ip.udp:127.0.0.1[" + std::to_string(sitePort) + "]";
  uint32_t reserved = qtest::FreeLoopbackPort(SOCK_DGRAM);
  uint32_t wellKnown = (reserved & 0x0FFF) | ((((reserved >> 12) & 0xF) + 1) & 0xF) << 12;
  auto host =
      StartHost("qysxprto", {},
                {"QSVC_START_PARAMETERS=qysxprto", "QRP_LLBLIST=" + site, "QRP_GLBLIST=" + site,
                 "QRP_PORTS=(2 1918 " + std::to_string(wellKnown) + ")",
                 "JQ_MALVOLIST=ip.udp:127.0.0.1[" + hubPort + "]", "JQ_MALVODIRECT=Y",
                 "VEXO_IP_PORT=0", "VEXO_HOSTNAME=QYSSERVICE", "VEXO_LOG_PATH=" + dir_});
  std::string registered = hub->WaitFor("REGISTER", 60);
  EXPECT_NE(std::string::npos, registered.find("QYSSERVICE")) << hub->seen();
  EXPECT_EQ("rpc interface registration successful", host->WaitFor("rpc interface", 30));
  host->Signal(SIGTERM);
  EXPECT_EQ(0, host->Finish(60));
  EXPECT_EQ((std::vector<std::string>{"2", "4", "3", "1"}), States()) << ReadAll(trace_);
  EXPECT_EQ(std::vector<std::string>{}, SanitizerReports());
  hub->Send("quit");
}

// The Java database access is not part of this installation: a name holding QYSXPRTJ
// fails at once.
TEST_P(OnSQLite, JdbcNamesFailClearly) {
  std::string link = dir_ + "/QYSXPRTJ";
  ASSERT_EQ(0, symlink((std::string(QYS_HOST_DIR) + "/qysxprto").c_str(), link.c_str()));
  qtest::ChildProcess host({link, "SERVER"});
  EXPECT_EQ(1, host.Finish(30));
}

std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}
INSTANTIATE_TEST_SUITE_P(Proxy, OnSQLite, ::testing::Values(Engine::SQLite), EngineName);
INSTANTIATE_TEST_SUITE_P(Proxy, OnEitherEngine,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL), EngineName);

}  // namespace
