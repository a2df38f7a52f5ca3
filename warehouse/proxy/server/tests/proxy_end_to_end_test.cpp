// The warehouse proxy end to end: the monitoring-server double hosting the location
// brokers, the proxy started by its host program as "qysxprto SERVER" over a warehouse of
// the test's own (PostgreSQL or SQLite), and a real agent whose history situation uploads
// its short-term history. The agent finds the proxy through the brokers; the warehouse
// holds each uploaded row once, WAREHOUSELOG one row per export; the proxy's own tables
// report through the double as those of an agent of node type "Warehouse".
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/monitor_report.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"
#include "warehouse_peer.h"

namespace {

using qtest::Field;
using whpeer::Engine;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <typename F>
bool WaitUntil(F done, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return true;
}

// A column of a short-term history header ("NAME(type,offset,length)" entries): its offset
// and length, and where the last column ends (the record length).
struct Column {
  size_t offset = 0, length = 0;
};
Column FindColumn(const std::string& header, const std::string& name, size_t* record) {
  Column found;
  *record = 0;
  for (size_t open = header.find('('); open != std::string::npos;
       open = header.find('(', open + 1)) {
    size_t close = header.find(')', open);
    size_t start = header.find_last_of("\t\n ", open);
    start = start == std::string::npos ? 0 : start + 1;
    std::string fields = header.substr(open + 1, close - open - 1);
    size_t first = fields.find(','), second = fields.rfind(',');
    if (close == std::string::npos || first == std::string::npos || second == first) continue;
    Column c{std::stoul(fields.substr(first + 1, second - first - 1)),
             std::stoul(fields.substr(second + 1))};
    *record = std::max(*record, c.offset + c.length);
    if (header.compare(start, open - start, name) == 0) found = c;
  }
  return found;
}

class ProxyEndToEnd : public whpeer::WarehousePeer {
 protected:
  std::vector<std::string> Environment(const std::vector<std::string>& more) {
    std::vector<std::string> env{"QRP_LLBLIST=" + site_, "QRP_GLBLIST=" + site_};
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
  std::unique_ptr<qtest::ChildProcess> StartProxy(bool batch) {
    // The reserved port of the moved well-known port is one the system just gave out.
    uint32_t reserved = qtest::FreeLoopbackPort(SOCK_DGRAM);
    uint32_t wellKnown = (reserved & 0x0FFF) | ((((reserved >> 12) & 0xF) + 1) & 0xF) << 12;
    std::vector<std::string> env = Environment(
        {"QRP_PORTS=(2 1918 " + std::to_string(wellKnown) + ")",
         "JQ_MALVOLIST=ip.udp:127.0.0.1[" + hubPort_ + "]", "JQ_MALVODIRECT=Y", "VEXO_IP_PORT=0",
         "VEXO_HOSTNAME=QYSPROXY", "VEXO_LOG_PATH=" + dir_,
         "QYS_BATCH_USE=" + std::string(batch ? "Y" : "N"),
         "QUENDAL_LIB_DIR=" + std::string(QYS_LIB_DIR), "QFN_RAS1=ERROR (COMP:QYS ALL)",
         "QFN_TRACE_FILE=" + dir_ + "/proxy.trc",
         "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:log_path=" + dir_ + "/sanitizer",
         "UBSAN_OPTIONS=print_stacktrace=1:log_path=" + dir_ + "/sanitizer",
         "LSAN_OPTIONS=suppressions=" + std::string(QYS_LSAN_SUPPRESSIONS)});
    for (const char* n : {"KEYFILE_DIR", "QUENDAL_REGISTRY_DB", "QUENDAL_EVENTLOG_DIR",
                          "QUENDAL_EVENTLOG_SYSLOG", "ODBCSYSINI", "ODBCINI"})
      if (const char* v = getenv(n)) env.push_back(std::string(n) + "=" + v);
    return std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{std::string(QYS_HOST_DIR) + "/qysxprto", "SERVER"}, env, dir_);
  }
  int Count(const std::string& table) {
    std::string out = Sql("SELECT count(*) FROM \"" + table + "\";");
    return out.empty() ? -1 : std::atoi(out.c_str());
  }
  std::vector<std::string> SanitizerReports() {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      if (e.path().filename().string().rfind("sanitizer", 0) != 0) continue;
      std::string text = ReadAll(e.path());
      if (text.find("ERROR:") != std::string::npos ||
          text.find("runtime error") != std::string::npos)
        found.push_back(text);
    }
    return found;
  }

  void RunUploads(bool batch);

  std::string site_, hubPort_;
};

void ProxyEndToEnd::RunUploads(bool batch) {
  std::filesystem::create_directories(dir_ + "/hist");
  std::filesystem::create_directories(dir_ + "/agent");
  uint16_t sitePort = 0;
  auto hub = qtest::StartOnFreeUdpPortAndSite(
      {QGN_MONITOR_DOUBLE, "-broker", "-name", "QYSHUB", "-attributes", QYS_ATTRIBUTES},
      [&](uint16_t port) {
        site_ = "ip.udp:127.0.0.1[" + std::to_string(port) + "]";
        return Environment({});
      },
      dir_, &hubPort_, &sitePort);
  ASSERT_NE(nullptr, hub);
  auto proxy = StartProxy(batch);
  EXPECT_EQ("rpc interface registration successful", proxy->WaitFor("rpc interface", 60))
      << proxy->seen();
  std::string registered = hub->WaitFor("REGISTER", 60);
  ASSERT_NE("", registered) << hub->seen();
  EXPECT_NE(std::string::npos, registered.find("QYSPROXY")) << registered;

  qtest::ChildProcess agent(
      {QGN_AGENT},
      Environment({"VEXO_HOSTNAME=WHNODE", "VEXO_IP_PORT=0", "JQ_MALVODIRECT=Y",
                   "JQ_MALVOLIST=ip.udp:127.0.0.1[" + hubPort_ + "]",
                   "VEXO_HIST_DIR=" + dir_ + "/hist", "VEXO_LOG_PATH=" + dir_ + "/agent"}),
      dir_ + "/agent");
  std::string agentRegistered;
  for (int i = 0; i < 5 && agentRegistered.find("WHNODE") == std::string::npos; ++i)
    agentRegistered = hub->WaitFor("REGISTER", 60);
  ASSERT_NE(std::string::npos, agentRegistered.find("WHNODE")) << hub->seen();
  std::string started = qtest::StartSituation(
      *hub, "start WHNODE Upload QRM LOCALTIME 1000 \"HIST(RETAIN(24)) WAREHOUSE(TRIGGER(1))\"");
  ASSERT_EQ("0x00000000", Field(started, "status")) << hub->seen();
  // Twelve upload passes, each a create and its sends on the agent's runtime.
  ASSERT_TRUE(WaitUntil([&] { return Count("WAREHOUSELOG") >= 12; }, 120))
      << proxy->seen() << hub->seen();
  hub->Send("stop " + Field(started, "proxy"));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  agent.Signal(SIGTERM);
  agent.Finish(30);

  // Every row the agent's history file holds was uploaded once, in the file's order.
  std::size_t record = 0;
  const std::string header = ReadAll(dir_ + "/hist/LOCALTIME.hdr");
  Column writeTime = FindColumn(header, "WRITETIME", &record);
  ASSERT_GT(record, 0u) << header;
  ASSERT_EQ(16u, writeTime.length) << header;
  const std::string file = ReadAll(dir_ + "/hist/LOCALTIME");
  std::vector<std::string> written;
  for (size_t at = 0; at + record <= file.size(); at += record)
    written.push_back(file.substr(at + writeTime.offset, 16));
  // Two samples within one second carry one write time; the client uploads only rows newer
  // than the last it exported, so such a second row stays on the agent.
  written.erase(std::unique(written.begin(), written.end()), written.end());
  std::string table = Sql("SELECT rtrim(\"OBJECT\") FROM \"WAREHOUSELOG\" LIMIT 1;");
  table.erase(table.find_last_not_of("\n ") + 1);
  std::istringstream stored(
      Sql("SELECT \"WRITETIME\" FROM \"" + table + "\" ORDER BY \"WRITETIME\";"));
  std::vector<std::string> landed;
  for (std::string line; std::getline(stored, line);) landed.push_back(line.substr(0, 16));
  ASSERT_GE(landed.size(), 3u);
  ASSERT_LE(landed.size(), written.size());
  EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + landed.size()), landed)
      << "each uploaded row once, in the file's order";
  EXPECT_LE(written.size() - landed.size(), 3u) << "only the samples after the last upload wait";

  // One WAREHOUSELOG row per export, from the agent's node, all rows inserted.
  std::istringstream logRows(
      Sql("SELECT rtrim(\"ORIGINNODE\"), \"ROWSINSERTED\", \"ROWSRECEIVED\", "
          "rtrim(\"WPSYSNAME\") FROM \"WAREHOUSELOG\";"));
  int exports = 0;
  for (std::string line; std::getline(logRows, line); ++exports) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string v; std::getline(fields, v, '|');) f.push_back(v);
    ASSERT_EQ(4u, f.size()) << line;
    EXPECT_NE(std::string::npos, f[0].find("WHNODE")) << line;
    EXPECT_EQ(f[1], f[2]) << line;
    EXPECT_NE(std::string::npos, f[3].find("QYSPROXY")) << line;
  }
  EXPECT_GE(exports, 12);
  // The proxy took every call of each export as its creator's.
  EXPECT_EQ(std::string::npos, ReadAll(dir_ + "/proxy.trc").find("Refused"));
  // Each export's final status reached the agent: its history client logged no failure.
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/agent")) {
    if (e.path().extension() != ".LG0") continue;
    EXPECT_EQ(std::string::npos, ReadAll(e.path()).find("QGNHEX000")) << ReadAll(e.path());
  }

  // The proxy as an agent: its load statistics and database, decoded by our attribute file.
  const std::string node = Field(registered, "node");
  // The first decoded row of one report on a table of the proxy.
  auto firstDecoded = [&](const std::string& table) {
    const std::string command =
        "report " + node.substr(1, node.size() - 2) + " QYS " + table + " -";
    for (const std::string& row : qtest::SendReport(*hub, command).rows)
      if (row.rfind("DECODED ", 0) == 0) return row;
    return std::string();
  };
  std::string dbinfo = firstDecoded("QYSDBINFO");
  EXPECT_NE(std::string::npos,
            dbinfo.find(GetParam() == Engine::PostgreSQL ? "PostgreSQL" : "SQLite"))
      << dbinfo << "\n"
      << hub->seen();
  std::string load = firstDecoded("QYSLOADST");
  EXPECT_EQ(std::to_string(landed.size()), Field(load, "ROWS_INS")) << load << "\n" << hub->seen();

  proxy->Signal(SIGTERM);
  EXPECT_EQ(3, proxy->Finish(60));
  EXPECT_EQ(std::vector<std::string>{}, SanitizerReports());
  // The warehouse password never lands in a file of the run or a row of the warehouse.
  EXPECT_EQ(std::vector<std::string>{}, FilesHolding(whpeer::kPassword));
  for (const std::string& t : {std::string("WAREHOUSELOG"), std::string("WAREHOUSEID"), table})
    EXPECT_EQ(std::string::npos, Sql("SELECT * FROM \"" + t + "\";").find(whpeer::kPassword)) << t;
  hub->Send("quit");
}

TEST_P(ProxyEndToEnd, HistoryUploadsThroughTheProxyLandOnceEach) { RunUploads(true); }

// The same with the database exporter's row-by-row inserts.
class RowByRow : public ProxyEndToEnd {};
TEST_P(RowByRow, HistoryUploadsThroughTheProxyLandOnceEach) { RunUploads(false); }

std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}
INSTANTIATE_TEST_SUITE_P(Proxy, ProxyEndToEnd,
                         ::testing::Values(Engine::PostgreSQL, Engine::SQLite), EngineName);
INSTANTIATE_TEST_SUITE_P(Proxy, RowByRow, ::testing::Values(Engine::PostgreSQL), EngineName);

}  // namespace
