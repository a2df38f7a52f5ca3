// 256 services: the service manager's list (ObtainServices) and a status refresh of each
// (RefreshStatuses, one pass over them), against one SQLite query over the registry rows the list
// reads. The start poll (5 s) and the stop sleep (at least 1 s) are fixed waits of the routines,
// printed as floors.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qsvc/service_control.h"
#include "svcbase/log.h"
#include "svccomponents/service_operations.h"

namespace {

constexpr size_t kServices = 256;

struct Registry {
  Registry() {
    root = qbench::ScratchDirectory("bench_service_list");
    database = (root / "registry.db").string();
    setenv("QUENDAL_REGISTRY_DB", database.c_str(), 1);
    svcbase::TheServiceLog().Open((root / "svcpanel.log").string());
    for (size_t i = 0; i < kServices; ++i) {
      std::string name = "bench_service_" + std::to_string(i);
      qsvc::Create(name, "Bench service " + std::to_string(i), "/opt/q/bin/agent -service",
                   qsvc::kStartDemand);
    }
    std::printf("floors of the waits: start poll 5000 ms, stop sleep 1000 ms\n");
  }
  ~Registry() { std::filesystem::remove_all(root); }
  std::filesystem::path root;
  std::string database;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

void BM_ObtainAndRefresh(benchmark::State& state) {
  TheRegistry();
  for (auto _ : state) {
    std::vector<std::unique_ptr<svccomponents::CServiceNT>> services;
    size_t count = kServices;
    svccomponents::ObtainServices("", &services, &count);
    svccomponents::RefreshStatuses(services);
    benchmark::DoNotOptimize(services.data());
    if (count != kServices) state.SkipWithError("not every service was listed");
  }
}

void BM_SqliteOneQuery(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(TheRegistry().database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    state.SkipWithError("cannot open the registry database");
    return;
  }
  const char* query =
      "SELECT path, name, data FROM reg_value WHERE root = 2147483650 AND path LIKE "
      "'SYSTEM\\CurrentControlSet\\Services\\%' AND name IN ('DisplayName', 'State', "
      "'ProcessId', 'CheckPoint', 'WaitHint', 'Win32ExitCode')";
  for (auto _ : state) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, query, -1, &statement, nullptr);
    size_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_blob(statement, 2));
      ++rows;
    }
    sqlite3_finalize(statement);
    if (rows < kServices) state.SkipWithError("the rows are missing");
  }
  sqlite3_close(db);
}

BENCHMARK(BM_ObtainAndRefresh)->UseRealTime();
BENCHMARK(BM_SqliteOneQuery)->UseRealTime();

}  // namespace

QBENCH_MAIN(
    {{"time per list of 256 services: ObtainServices and RefreshStatuses / one sqlite3 query",
      "BM_ObtainAndRefresh/real_time", "BM_SqliteOneQuery/real_time"}})
