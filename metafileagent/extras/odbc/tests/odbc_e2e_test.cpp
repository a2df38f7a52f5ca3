// The older build as a stand-alone ODBC provider against the collector double over TCP/IP,
// with its tables on a private PostgreSQL server and a SQLite file: the rows at the
// double are those psql and sqlite3 give for the same statements, an invisible table's
// rows reach the collector only through the table they are routed to, a report request
// from the double makes the demand-driven table collect and reply, the server ending the
// provider's sessions takes the demand table offline and back, and no file the run wrote
// and no request the double received holds the password.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "odbc_fixture.h"
#include "qfn/bss1.h"
#include "qfn/bytes.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_messages.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/storage.h"

namespace qavengine::odbc::testing {
namespace {

using Bytes = std::vector<uint8_t>;

bool Holds(const Bytes& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

int CountOf(datacollector::StreamPeer& collector, uint16_t type, const std::string& text = "") {
  int count = 0;
  for (const Bytes& request : collector.Requests())
    if (datacollector::RequestType(request) == type && (text.empty() || Holds(request, text)))
      ++count;
  return count;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The rows of the dp_data requests whose first attribute is first, one line each with the
// values split by ";" as psql -F ';' gives them; the counters among them (2 or 4 bytes in
// network order, by the attribute's range) as decimal numbers.
std::vector<std::string> DataRows(datacollector::StreamPeer& collector, const std::string& first,
                                  const std::vector<std::string>& counters = {}) {
  std::vector<std::string> rows;
  for (const Bytes& request : collector.Requests()) {
    if (datacollector::RequestType(request) != datacollector::kDpData) continue;
    std::string name;
    std::string row;
    bool ofTable = false;
    bool empty = true;
    for (const auto& [field, value] : datacollector::Fields(request)) {
      if (field == 0x50) {
        name = Text(value);
        if (empty) ofTable = name == first;
      }
      if (field != 0x51 || name == "_LocalTimeStamp") continue;
      bool counter = std::find(counters.begin(), counters.end(), name) != counters.end();
      std::string text = Text(value);
      if (counter && value.size() == 4)
        text = std::to_string(static_cast<int32_t>(qfn::LoadBE32(value.data())));
      else if (counter && value.size() == 2)
        text = std::to_string(static_cast<int16_t>(qfn::LoadBE16(value.data())));
      row += (empty ? "" : ";") + text;
      empty = false;
    }
    if (ofTable) rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first count elements, or all of them when there are fewer.
std::vector<std::string> FirstOf(const std::vector<std::string>& rows, size_t count) {
  return std::vector<std::string>(rows.begin(), rows.begin() + std::min(count, rows.size()));
}

std::string ReadFrom(const std::string& path, std::streamoff offset) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(offset);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The times (seconds since the epoch) of the trace lines holding text; each line begins
// with its UTC time, as 2026-12-19T22:23:25.807614Z.
std::vector<double> TimesOf(const std::string& trace, const std::string& text) {
  std::vector<double> times;
  std::stringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(text) == std::string::npos) continue;
    tm parts{};
    double seconds = 0;
    if (sscanf(line.c_str(), "%d-%d-%dT%d:%d:%lf", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
               &parts.tm_hour, &parts.tm_min, &seconds) != 6)
      continue;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    times.push_back(static_cast<double>(timegm(&parts)) + seconds);
  }
  return times;
}

SourceEntry* SourceOfTable(DP_Anchor* anchor, const std::string& name) {
  for (ApplicationEntry* application = anchor->pFirstAE; application != nullptr;
       application = application->pNext)
    for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext)
      if (name == table->TableName) return table->pSE;
  return nullptr;
}

// Every regular file under root, but the PostgreSQL cluster's own data directory (see
// OdbcPeerTest::ExpectNoPassword); the number of files read.
int ExpectNoPasswordUnder(const std::string& root) {
  const std::filesystem::path serverData = OdbcPeers::Get().directory() + "/pg/data";
  int files = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!error && it->is_directory() && it->path() == serverData) {
      it.disable_recursion_pending();
      continue;
    }
    if (error || !it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    ++files;
    EXPECT_EQ(text.str().find(kPassword), std::string::npos) << it->path();
  }
  return files;
}

TEST(OdbcStandaloneProvider, PostgresAndSqliteTablesReportReconnectAndStop) {
  OdbcPeers& peers = OdbcPeers::Get();
  ASSERT_EQ(peers.failure(), "");
  const std::string items = "SELECT id, name FROM e2e_items ORDER BY id";
  const std::string asked = "SELECT k FROM e2e_asked";
  const std::string hidden = "SELECT h FROM e2e_hidden";
  const std::string lite = "SELECT v FROM lt";
  ASSERT_TRUE(peers.postgres()
                  .Psql("CREATE TABLE e2e_items(id int, name text);"
                        "INSERT INTO e2e_items VALUES (1,'alpha'),(2,'beta'),(3,'gamma');"
                        "CREATE TABLE e2e_asked(k text); INSERT INTO e2e_asked VALUES ('asked');"
                        "CREATE TABLE e2e_hidden(h text); INSERT INTO e2e_hidden VALUES "
                        "('inside');")
                  .has_value());
  qtest::ChildProcess sqlite({"sqlite3", peers.sqlite()});
  ASSERT_TRUE(sqlite.started()) << "sqlite3 is missing (package sqlite3)";
  std::string output;
  ASSERT_TRUE(sqlite.Exchange(
      "CREATE TABLE IF NOT EXISTS lt(v TEXT); DELETE FROM lt; INSERT INTO lt VALUES ('lite');\n" +
          lite + ";\n",
      &output, 60));
  ASSERT_EQ(sqlite.Finish(60), 0) << output;
  // What psql and sqlite3 give for the statements.
  auto psql = [&](const std::string& sql) {
    std::optional<std::string> rows = peers.postgres().Psql(sql, "postgres", ";");
    return rows.has_value() ? Lines(*rows) : std::vector<std::string>{"(psql failed)"};
  };
  const std::vector<std::string> itemRows = psql(items);
  ASSERT_EQ(itemRows, (std::vector<std::string>{"1;alpha", "2;beta", "3;gamma"}));
  const std::vector<std::string> askedRows = psql(asked);
  const std::vector<std::string> hiddenRows = psql(hidden);
  const std::vector<std::string> liteRows = Lines(output);
  ASSERT_EQ(liteRows, std::vector<std::string>{"lite"});

  datacollector::StreamPeer collector;
  ASSERT_TRUE(collector.ok());
  std::string work = qtest::NamedDirectory("work", true);
  ASSERT_TRUE(xdpudp::testing::UseProductProfile(work)) << "the profile writer did not run";
  BSS1_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str());
  // The automation server takes the collector's report requests to the sources.
  auto provider = std::make_unique<xdpudp::testing::StandaloneProviderRun>(
      collector.port(),
      xdpudp::testing::StandaloneOptions{
          .dpType = QAVP_DP_ODBC, .automationServer = true, .consoleServer = false});
  QAV0_PutEnv("QAVP_SCAN_DELAY_CYCLES=1");
  // Each table on a connection of its own, so that the server's end of the sessions
  // reaches the demand table's own connection. The demand table's rows live no longer
  // than its session (time to live 0): its offline reaches the collector at once, not
  // only once the rows expire.
  QAV0_PutEnv("QAVP_ODBC_REUSE_CONNECTIONS=N");
  // The run's trace, from where this run begins: the test's settings write it to a file.
  const char* traceDirectory = std::getenv("ODBC_TEST_TRACE_DIRECTORY");
  ASSERT_NE(traceDirectory, nullptr) << "ODBC_TEST_TRACE_DIRECTORY names no trace directory";
  const std::string tracePath = std::string(traceDirectory) + "/trace.log";
  std::error_code sizeError;
  const auto traceStart =
      static_cast<std::streamoff>(std::filesystem::file_size(tracePath, sizeError));
  provider->Start();
  ASSERT_TRUE(collector.WaitForConnections(1, 10000));
  ASSERT_TRUE(xdpudp::testing::WaitUntil(
      [] { return QAVP_GetMainDPanchor(QAVP_DP_ODBC) != nullptr; }, 10000));
  DP_Anchor* anchor = QAVP_GetMainDPanchor(QAVP_DP_ODBC);
  const std::string logon = std::string(" USER=") + kUser + " PSWD=" + kPassword + "\n";
  std::string metafile =
      "//APPL E2EODBC\n//NAME ITEMS P INTERVAL=30\n//SOURCE ODBC pg" + logon + "//SQL " + items +
      "\n//ATTRIBUTES\nId C 999\nName D 16\n" + "//NAME ASKED P 0\n//SOURCE ODBC pg" + logon +
      "//SQL " + asked + "\n//ATTRIBUTES\nK D 16\n" + "//NAME ~HIDDEN P\n//SOURCE ODBC pg" + logon +
      "//INTERNAL OUTPUT E2EROUTE\n//SQL " + hidden + "\n//ATTRIBUTES\nH D 16\n" +
      "//NAME ROUTED P 300\n//INTERNAL INPUT E2EROUTE\n//ATTRIBUTES\nH D 16\n" +
      "//NAME LITE P INTERVAL=30\n//SOURCE ODBC lite\n//SQL " + lite + "\n//ATTRIBUTES\nV D 16\n";
  DP_Anchor* held = anchor;
  ASSERT_EQ(QAVP_LoadMetafile(&held, metafile.c_str(), static_cast<int>(metafile.size() + 1)), 0);

  // The interval tables' first collections come at once, the invisible one's through the
  // table it routes to.
  EXPECT_TRUE(xdpudp::testing::WaitUntil(
      [&] {
        return DataRows(collector, "Id", {"Id"}).size() >= itemRows.size() &&
               !DataRows(collector, "V").empty() && !DataRows(collector, "H").empty();
      },
      30000))
      << "rows of ITEMS, LITE and ROUTED";
  EXPECT_EQ(FirstOf(DataRows(collector, "Id", {"Id"}), itemRows.size()), itemRows);
  EXPECT_EQ(FirstOf(DataRows(collector, "V"), 1), liteRows);
  EXPECT_EQ(FirstOf(DataRows(collector, "H"), 1), hiddenRows);
  EXPECT_TRUE(DataRows(collector, "K").empty()) << "demand-driven";

  // A collector asks for a report only on a table that is online with it: a request that
  // comes before the table's dp_online finds no source and ends with status 8.
  EXPECT_TRUE(xdpudp::testing::WaitUntil(
      [&] { return CountOf(collector, datacollector::kDpOnline, "ASKED") >= 1; }, 30000))
      << "the demand table online";

  // A report request on the demand table: it collects and replies.
  SourceEntry* demand = SourceOfTable(anchor, "ASKED");
  ASSERT_NE(demand, nullptr);
  std::string node = std::string(demand->pSourceNodeName) + ":E2EODBCASKED00";
  uint32_t nextID = 70;
  auto report = [&] {
    datacollector::ActionRequest request;
    request.actionType = QAVP_ACTION_REPORT;
    request.actionID = nextID++;
    request.owner = "REPORT1";
    request.name = "REPORT";
    request.parm = "";
    request.node = node.c_str();
    return collector.Push(datacollector::ProvideAction(request));
  };
  ASSERT_TRUE(report());
  EXPECT_TRUE(xdpudp::testing::WaitUntil(
      [&] {
        return !DataRows(collector, "K").empty() && CountOf(collector, QAVP_DP_REDRIVE_REPORT) >= 1;
      },
      20000))
      << "the report request's row and reply";
  EXPECT_EQ(DataRows(collector, "K"), askedRows);

  // The server ends every session of the provider: the demand table's next collections
  // see the end of the session and then the lost connection, go offline and come back
  // with rows.
  int offline = CountOf(collector, datacollector::kDpOffline);
  int online = CountOf(collector, datacollector::kDpOnline);
  ASSERT_TRUE(peers.postgres()
                  .Psql(std::string("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                    "WHERE usename = '") +
                        kUser + "' AND pid <> pg_backend_pid()")
                  .has_value());
  size_t rows = DataRows(collector, "K").size();
  auto back = [&] {
    return CountOf(collector, datacollector::kDpOffline) > offline &&
           CountOf(collector, datacollector::kDpOnline) > online &&
           DataRows(collector, "K").size() > rows;
  };
  for (int attempt = 0; attempt < 10 && !back(); ++attempt) {
    ASSERT_TRUE(report());
    xdpudp::testing::WaitUntil(back, 3000);
  }
  EXPECT_TRUE(back()) << "offline, reconnected and rows again";
  EXPECT_EQ(DataRows(collector, "K").back(), askedRows.front());
  {
    std::string trace = ReadFrom(tracePath, traceStart);
    size_t ended = trace.find("terminating connection due to administrator command");
    size_t lost = trace.find("SQLState = 08S01", ended == std::string::npos ? 0 : ended);
    EXPECT_NE(ended, std::string::npos) << "the server's end of the session";
    EXPECT_NE(lost, std::string::npos) << "then the lost connection";
    EXPECT_NE(trace.find(">>>>> Waiting for reconnection to ODBC source <pg> table <ASKED>"),
              std::string::npos);
  }
  EXPECT_TRUE(DataRows(collector, "H").size() >= 1);
  for (const Bytes& request : collector.Requests())
    EXPECT_FALSE(datacollector::RequestType(request) == datacollector::kDpOnline &&
                 Holds(request, "~HIDDEN"))
        << "an invisible table does not go online with the collector";

  // The stop ends every server task at once, whatever wait it is in: well before the
  // shortest of those waits (the 30 s interval) would have ended by itself. The bound is
  // that, not the moment a task takes on a quiet machine: under load, with every trace
  // written to the file, a task may take seconds to see the stop.
  constexpr double kShortestWait = 30.0;
  const double stopped =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(provider->Stop(30000)) << "the provider did not end";
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            kShortestWait / 3);
  provider.reset();
  {
    std::vector<double> ends =
        TimesOf(ReadFrom(tracePath, traceStart), ">>>>> ODBC server process ended");
    EXPECT_EQ(ends.size(), 4u) << "a task per table with a data source";
    for (double end : ends) EXPECT_LT(end - stopped, kShortestWait / 3);
  }
  QAV0_PutEnv("QAVP_ODBC_REUSE_CONNECTIONS=");

  for (const Bytes& request : collector.Requests()) EXPECT_FALSE(Holds(request, kPassword));
  int files = ExpectNoPasswordUnder(work) + ExpectNoPasswordUnder(peers.directory()) +
              ExpectNoPasswordUnder(traceDirectory);
  EXPECT_GT(files, 3);
}

}  // namespace
}  // namespace qavengine::odbc::testing
