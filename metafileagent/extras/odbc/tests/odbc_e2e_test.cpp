// The older build as a stand-alone ODBC provider against the collector double over TCP/IP,
// with its tables on a private PostgreSQL server and a SQLite file: the rows at the
// double are those psql gives for the same statements, a report request from the double
// makes the demand-driven table collect and reply, the server ending the provider's
// sessions takes the demand table offline and back, and no file the run wrote and no
// request the double received holds the password.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "odbc_fixture.h"
#include "qfn/bss1.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/anchor.h"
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
      "CREATE TABLE IF NOT EXISTS lt(v TEXT); DELETE FROM lt; INSERT INTO lt VALUES ('lite');\n",
      &output, 60));
  ASSERT_EQ(sqlite.Finish(60), 0) << output;
  // What psql gives for the statements, field by field.
  std::optional<std::string> expected = peers.postgres().Psql(items + "; " + asked);
  ASSERT_TRUE(expected.has_value());
  std::vector<std::string> fields;
  {
    std::stringstream lines(*expected);
    for (std::string line; std::getline(lines, line);) {
      std::stringstream parts(line);
      for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
    }
  }
  ASSERT_EQ(fields, (std::vector<std::string>{"1", "alpha", "2", "beta", "3", "gamma", "asked"}));

  datacollector::StreamPeer collector;
  ASSERT_TRUE(collector.ok());
  std::string work = qtest::NamedDirectory("work", true);
  ASSERT_TRUE(xdpudp::testing::UseProductProfile(work)) << "the profile writer did not run";
  BSS1_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str());
  auto provider = std::make_unique<xdpudp::testing::StandaloneProviderRun>(
      collector.port(),
      xdpudp::testing::StandaloneOptions{.dpType = QAVP_DP_ODBC, .consoleServer = false});
  QAV0_PutEnv("QAVP_SCAN_DELAY_CYCLES=1");
  // Each table on a connection of its own, so that the server's end of the sessions
  // reaches the demand table's own connection.
  QAV0_PutEnv("QAVP_ODBC_REUSE_CONNECTIONS=N");
  provider->Start();
  ASSERT_TRUE(collector.WaitForConnections(1, 10000));
  ASSERT_TRUE(xdpudp::testing::WaitUntil(
      [] { return QAVP_GetMainDPanchor(QAVP_DP_ODBC) != nullptr; }, 10000));
  DP_Anchor* anchor = QAVP_GetMainDPanchor(QAVP_DP_ODBC);
  const std::string logon = std::string(" USER=") + kUser + " PSWD=" + kPassword + "\n";
  std::string metafile = "//APPL E2EODBC\n//NAME ITEMS P INTERVAL=30\n//SOURCE ODBC pg" + logon +
                         "//SQL " + items + "\n//ATTRIBUTES\nId C 999\nName D 16\n" +
                         "//NAME ASKED P\n//SOURCE ODBC pg" + logon + "//SQL " + asked +
                         "\n//ATTRIBUTES\nK D 16\n" + "//NAME ~HIDDEN P\n//SOURCE ODBC pg" +
                         logon + "//SQL " + hidden + "\n//ATTRIBUTES\nH D 16\n" +
                         "//NAME LITE P INTERVAL=30\n//SOURCE ODBC lite\n//SQL SELECT v FROM lt\n"
                         "//ATTRIBUTES\nV D 16\n";
  DP_Anchor* held = anchor;
  ASSERT_EQ(QAVP_LoadMetafile(&held, metafile.c_str(), static_cast<int>(metafile.size() + 1)), 0);

  // The interval tables' first collections, at once.
  EXPECT_TRUE(xdpudp::testing::WaitUntil(
      [&] {
        for (const std::string& field : fields)
          if (field != "asked" && CountOf(collector, datacollector::kDpData, field) == 0)
            return false;
        return CountOf(collector, datacollector::kDpData, "lite") > 0;
      },
      30000))
      << "rows of ITEMS and LITE";
  EXPECT_EQ(CountOf(collector, datacollector::kDpData, "asked"), 0) << "demand-driven";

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
      [&] { return CountOf(collector, datacollector::kDpData, "asked") >= 1; }, 20000))
      << "the report request's row";

  // The server ends every session of the provider: the demand table's next collections
  // see 57P01 and then 08S01, go offline and come back with rows.
  int offline = CountOf(collector, datacollector::kDpOffline);
  int online = CountOf(collector, datacollector::kDpOnline);
  ASSERT_TRUE(peers.postgres()
                  .Psql(std::string("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                    "WHERE usename = '") +
                        kUser + "' AND pid <> pg_backend_pid()")
                  .has_value());
  int rows = CountOf(collector, datacollector::kDpData, "asked");
  auto back = [&] {
    return CountOf(collector, datacollector::kDpOffline) > offline &&
           CountOf(collector, datacollector::kDpOnline) > online &&
           CountOf(collector, datacollector::kDpData, "asked") > rows;
  };
  for (int attempt = 0; attempt < 10 && !back(); ++attempt) {
    ASSERT_TRUE(report());
    xdpudp::testing::WaitUntil(back, 3000);
  }
  EXPECT_TRUE(back()) << "offline, reconnected and rows again";
  EXPECT_EQ(CountOf(collector, datacollector::kDpData, "inside"), 0)
      << "an invisible table sends nothing to the collector";

  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(provider->Stop(30000)) << "the provider did not end";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  provider.reset();
  QAV0_PutEnv("QAVP_ODBC_REUSE_CONNECTIONS=");

  for (const Bytes& request : collector.Requests()) EXPECT_FALSE(Holds(request, kPassword));
  int files = ExpectNoPasswordUnder(work) + ExpectNoPasswordUnder(peers.directory());
  if (const char* trace = std::getenv("ODBC_TEST_TRACE_DIRECTORY"))
    files += ExpectNoPasswordUnder(trace);
  EXPECT_GT(files, 3);
}

}  // namespace
}  // namespace qavengine::odbc::testing
