// Paths created and destroyed per second through the requester and the data-manager
// stand-in, against opening and closing a SQLite connection on the file the stand-in
// opens for each path (what it stands on): the ratio is the requester's own cost.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "data_manager.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qlbcore/path.h"
#include "qlbcore/requester.h"

namespace {

const char kText[] = "RPX:{SOCKET=ip:127.0.0.1[4321]} JQ/DS:{SERVER=SRVR01 USERID=X}";

// A database file of this run, removed when the program ends.
struct RunFile {
  std::string path = qbench::ScratchDirectory("bench_path_create") + "/run.db";
  ~RunFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

const std::string& DatabaseFile() {
  static const RunFile file;
  return file.path;
}

void BM_PathCreateDestroy(benchmark::State& state) {
  datamanager::Settings settings;
  settings.database = DatabaseFile();
  settings.notifySockets = {{"ip:#127.0.0.1", 1918}};
  datamanager::DataManager::Instance().Configure(settings);
  SQL1_Credentials logon{};
  std::memcpy(logon.userId, "X", 1);
  std::memcpy(logon.password, "secret", 6);
  // One path held throughout, as a process that uses the requester keeps it initialised;
  // each round then costs a path, not the whole requester.
  SQL1_HANDLE held{};
  if (qlbsqcrp(kText, &logon, &held, 128, &datamanager::DataManager::Initialise,
               &datamanager::DataManager::Terminate) != 0) {
    state.SkipWithError("the first path could not be made");
    return;
  }
  for (auto _ : state) {
    SQL1_HANDLE handle{};
    if (qlbsqcrp(kText, &logon, &handle, 128, &datamanager::DataManager::Initialise,
                 &datamanager::DataManager::Terminate) != 0 ||
        DestroyPath(SQL1_HandleWord(handle), reinterpret_cast<SQL1_Path*>(handle.object)) != 0) {
      state.SkipWithError("a path failed");
      break;
    }
  }
  DestroyPath(SQL1_HandleWord(held), reinterpret_cast<SQL1_Path*>(held.object));
  state.counters["paths_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// What the stand-in does for each path: open the file, record the opening, close.
void BM_SqliteOpenClose(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(DatabaseFile().c_str(), &database,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      state.SkipWithError("sqlite could not open the file");
      break;
    }
    const bool recorded =
        sqlite3_exec(database,
                     "CREATE TABLE IF NOT EXISTS paths(user TEXT, owner TEXT, notify TEXT)",
                     nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(database, "INSERT INTO paths VALUES('X', 'owner', 'ip:#127.0.0.1[1918]')",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(database);
    if (!qbench::Require(state, recorded, "sqlite could not record the path")) break;
  }
  state.counters["paths_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PathCreateDestroy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteOpenClose)->Unit(benchmark::kMicrosecond);

}  // namespace

QBENCH_MAIN({{"time per path: requester and stand-in / SQLite open and close",
              "BM_PathCreateDestroy", "BM_SqliteOpenClose"}})
