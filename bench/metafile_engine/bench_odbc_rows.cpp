// Rows per second of one collection of the older build's ODBC provider: 1,000 rows of ten
// columns from a private PostgreSQL through psqlodbc into the rows of a table, each row
// handed to a data-collector link that accepts it at once; against isql -b and psql -c of
// the same query in the same run. A collection pauses 50 ms every tenth of its row limit,
// which caps it near 2,000 rows per second at 1,000 rows; the pause is reported beside the
// rate (pause_ms), and BM_OdbcCollectionWithoutPauses shows the rate with the pauses taken
// out of the time (a figure of its own, beside the pairs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "qavengine/odbc.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtest/child_process.h"
#include "qtest/odbc_ini.h"
#include "qtest/postgres_peer.h"
#include "test_anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/entries.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/runtime_services.h"

namespace {

// Compares rows per second of an in-process ODBC collection with two command-line clients on one
// generated table. main starts the database, fills the table, compiles a metafile naming the same
// query, and connects once; the benchmarks then reuse that connection through g_source. The link
// callbacks count delivered rows in g_delivered, which each collection resets first. The clients
// are started anew for each iteration, and their output lines are counted instead.
constexpr int kRows = 1000;
constexpr const char* kUser = "benchodbc";
constexpr const char* kPassword = "Bench-Odbc-77";
constexpr const char* kQuery =
    "SELECT c1, c2, c3, c4, c5, c6, c7, c8, c9, c10 FROM bench ORDER BY c1";

qtest::PostgresPeer g_pg;
std::unique_ptr<xdpudp::testing::TestAnchor> g_anchor;
SourceEntry* g_source = nullptr;
long g_delivered = 0;

void InstallLink() {
  QAVP_RuntimeServices table{};
  table.ReleaseIOResources = [](DP_Anchor* anchor, IOEntry* entry) {
    if (entry != nullptr) xdpudp::FreeIOEntry(anchor, entry);
  };
  // Plays the collector's side within the call itself. A source in Register becomes Ready; one in
  // Output counts as a delivered row and goes back to Active. Other states are left untouched.
  table.QueueAndWaitDCHstatus = [](DP_Anchor*, ProcessEntry*, SourceEntry* source) {
    if (QAVP_CheckSourceState(source, QAVP_Register)) {
      QAVP_UpdateSourceEntryState(source, QAVP_Ready);
    } else if (QAVP_CheckSourceState(source, QAVP_Output)) {
      ++g_delivered;
      QAVP_UpdateSourceEntryState(source, QAVP_Active);
    }
  };
  QAVP_RegisterRuntimeServices(&table);
}

// Mirrors the provider's pause rule and must change with it: 1,000 rows pause every 100, so 10
// pauses of 50 ms make 500 ms. At 100 rows or fewer the step is 10, so 50 rows would give 250 ms.
double PauseMs() { return 50.0 * (kRows / (kRows > 100 ? kRows / 10 : 10)); }

void BM_OdbcCollection(benchmark::State& state) {
  long rows = 0;
  for (auto _ : state) {
    g_delivered = 0;
    int16_t rc = QAVP_GetODBCtableData(g_anchor->get(), nullptr, g_source);
    // 0 and 100 are the values of ODBC's SQL_SUCCESS and SQL_NO_DATA. Requiring a delivered row as
    // well keeps an empty collection from passing as a very fast one.
    if (!qbench::Require(state, (rc == 0 || rc == 100) && g_delivered > 0, "the collection failed"))
      break;
    rows += g_delivered;
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["pause_ms"] = PauseMs();
}

// The same collection with the pauses' time taken out: what the path itself costs.
void BM_OdbcCollectionWithoutPauses(benchmark::State& state) {
  long rows = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    g_delivered = 0;
    int16_t rc = QAVP_GetODBCtableData(g_anchor->get(), nullptr, g_source);
    if (!qbench::Require(state, (rc == 0 || rc == 100) && g_delivered > 0, "the collection failed"))
      break;
    rows += g_delivered;
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The floor of one microsecond keeps the reported time positive. A collection of 0.62 s is
    // recorded as 0.12 s, while one measured below 0.5 s would be recorded as 0.000001 s.
    state.SetIterationTime(took - PauseMs() / 1000.0 > 1e-6 ? took - PauseMs() / 1000.0 : 1e-6);
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// Process start, login and query all fall inside the timed iteration. The input is exchanged
// before the exit status is collected, and a nonzero status ends the run.
void RunPeer(benchmark::State& state, const std::vector<std::string>& command,
             const std::string& input, const std::vector<std::string>& environment) {
  long rows = 0;
  for (auto _ : state) {
    qtest::ChildProcess child(command, environment);
    std::string output;
    if (!child.started() || !child.Exchange(input, &output, 120) || child.Finish(60) != 0) {
      state.SkipWithError("the peer program failed");
      break;
    }
    // Every newline counts as a row, so the command's options must keep headers and footers out of
    // the output, and no column value may contain a line break.
    for (char c : output) rows += c == '\n';
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// isql reads its statement from standard input, a line at a time, hence the added newline. BenchPg
// is the data source that main defines.
void BM_Isql(benchmark::State& state) {
  RunPeer(state, {"isql", "-b", "-d|", "BenchPg", kUser, kPassword}, std::string(kQuery) + "\n",
          {});
}

// -X skips the user's startup file, and -A -t leave bare rows without header or row count. The
// password travels in the environment, so psql does not stop to prompt for it.
void BM_Psql(benchmark::State& state) {
  RunPeer(state,
          {"psql", "-X", "-q", "-A", "-t", "-h", "127.0.0.1", "-p", std::to_string(g_pg.port()),
           "-U", kUser, "-d", "postgres", "-c", kQuery},
          "", {std::string("PGPASSWORD=") + kPassword});
}

BENCHMARK(BM_OdbcCollection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// Manual timing makes the rate divide by the times given to SetIterationTime, not by the elapsed
// time.
BENCHMARK(BM_OdbcCollectionWithoutPauses)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_Isql)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Psql)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  std::string dir = qbench::ScratchDirectory("bench_odbc_rows");
  std::string why = g_pg.Start(dir + "/pg", kUser, kPassword);
  if (!why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  // All columns derive from g, so the content is the same on each run: g = 20 gives c4 60, c5
  // 'name 20', c7 6, c8 9, c9 'text 7' and c10 100.
  if (!g_pg.Psql("CREATE TABLE bench AS SELECT g AS c1, g + 1 AS c2, g + 2 AS c3, g * 3 AS c4, "
                 "'name ' || g AS c5, 'note ' || g AS c6, g % 7 AS c7, g % 11 AS c8, "
                 "'text ' || (g % 13) AS c9, g * 5 AS c10 FROM generate_series(1, " +
                 std::to_string(kRows) + ") g")) {
    std::fprintf(stderr, "cannot make the table\n");
    return 1;
  }
  // Written after the server has started, because the entry needs its port.
  why =
      qtest::WriteOdbcIni(dir, {{"BenchPg",
                                 "PostgreSQL",
                                 {"Servername = 127.0.0.1", "Port = " + std::to_string(g_pg.port()),
                                  "Database = postgres"}}});
  if (!why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  QAV0_InitializeProductSpec(nullptr, 1);
  InstallLink();
  g_anchor = std::make_unique<xdpudp::testing::TestAnchor>(QAVP_DP_ODBC);
  if (QAVP_InitializeOMB(g_anchor->get()) == nullptr) return 1;
  // MAXROWS equals the table's size, so the limit cuts off no row and PauseMs may use kRows as the
  // row limit.
  std::string text =
      std::string("&BENCH.mdl\n//APPL BENCH\n//NAME Rows P 60\n//SOURCE ODBC BenchPg USER=") +
      kUser + " PSWD=" + kPassword + " MAXROWS=" + std::to_string(kRows) + "\n//SQL " + kQuery +
      "\n//ATTRIBUTES\nc1 C 999999\nc2 C 999999\nc3 C 999999\nc4 C 999999\n"
      "c5 D 32\nc6 D 32\nc7 C 99\nc8 C 99\nc9 D 32\nc10 C 999999\n";
  int reason = 0;
  int defined = 0;
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(g_anchor->get(), text.c_str(), -1, 0, &reason, &defined, 1);
  if (application == nullptr || application->pTE == nullptr) {
    std::fprintf(stderr, "the metafile did not compile (%d)\n", reason);
    return 1;
  }
  g_source = application->pTE->pSE;
  // Connecting here keeps the provider's login out of its timings. The second call runs only if
  // the first returned 0.
  if (QAVP_SQLAllocConnect(g_anchor->get(), g_source) != 0 ||
      QAVP_SQLConnect(g_anchor->get(), g_source) != 0) {
    std::fprintf(stderr, "cannot connect: %s\n", g_source->ODBCmonitorEntry->lastSQLmessage);
    return 1;
  }
  int result = qbench::RunWithRatios(
      argc, argv,
      {{"rows/s of one collection (50-ms pause every 100th row): provider / isql -b",
        "BM_OdbcCollection", "BM_Isql", "rows_per_s"},
       {"rows/s of one collection (50-ms pause every 100th row): provider / psql -c",
        "BM_OdbcCollection", "BM_Psql", "rows_per_s"}});
  // ODBC requires this order: disconnect, free the connection, then free the environment. The
  // result is held in a variable so that the teardown runs before main returns.
  QAVP_SQLDisconnect(g_anchor->get(), g_source);
  QAVP_SQLFreeConnect(g_anchor->get(), g_source);
  QAVP_SQLFreeEnv(g_anchor->get());
  QAVP_ReleaseOMB(g_anchor->get(), g_anchor->get()->ODBCmanagementBlock);
  // Released explicitly while the server still runs, not left to static destruction. g_source must
  // not be used from here on.
  g_anchor.reset();
  g_pg.Stop();
  std::error_code error;
  // The server's files lie under this directory, so it is stopped first. With the error_code
  // overload a failed removal neither throws nor alters the exit code.
  std::filesystem::remove_all(dir, error);
  return result;
}
