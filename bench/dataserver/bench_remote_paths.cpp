// Remote paths over the request base and the remote requester to the data-server double:
// a path made and destroyed through qlbsqcrp beside a libpq PQconnectdb and PQfinish on
// a PostgreSQL of the run's (as nobody); and on a silent server, the first call, which
// waits out the runtime, beside the following calls, which answer 155 at once.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qlbcore/interfaces.h"
#include "qlbcore/path.h"
#include "qlbcore/requester.h"
#include "qlbreq/paths.h"
#include "qtest/child_process.h"
#include "qtest/postgres_peer.h"

namespace {

std::string Directory() {
  static const std::string directory = qbench::ScratchDirectory("bench-remote-paths");
  return directory;
}

int32_t StartPackages(SQL1_GlobalStore*) {
  if (int32_t status = vpi11int(); status != 0 && status != 4) return status;
  return vpa11int();
}
void EndPackages(SQL1_GlobalStore*) {
  vpa11trm();
  vpi11trm();
}

// A double for the program's life, and the path text to it.
struct Double {
  Double() {
    const std::string db = Directory() + "/rows.db";
    sqlite3* handle = nullptr;
    if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) return;
    sqlite3_exec(handle, "CREATE TABLE rowsets(id INTEGER, statement TEXT);", nullptr, nullptr,
                 nullptr);
    sqlite3_close(handle);
    process = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{
        QLB_DATASERVER_DOUBLE, "-db", db, "-version", "142", "-calls", "no"});
    const std::string ready = process->WaitFor("READY port=", 20);
    if (ready.empty()) return;
    port = ready.substr(std::strlen("READY port="));
    // The double writes a line for every call: read them all, so that it never blocks.
    std::thread([child = process.get()] {
      while (!child->Ended()) child->ReadLine(1);
    }).detach();
  }
  std::string Text(const std::string& more) const {
    return "RPX:{SOCKET=ip:127.0.0.1[" + port +
           "]} JQ/DS:{SERVER=SRVR01 USERID=BENCH PASSWORD=Bench-Pa55" + more + "}";
  }
  int32_t Create(SQL1_HANDLE* handle, const std::string& more = "") const {
    SQL1_Credentials credentials{};
    std::memcpy(credentials.userId, "BENCH", 5);
    std::memcpy(credentials.password, "Bench-Pa55", 10);
    return qlbsqcrp(Text(more).c_str(), &credentials, handle, 128, &StartPackages, &EndPackages);
  }
  void Tell(const std::string& command) const {
    process->Send(command);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::unique_ptr<qtest::ChildProcess> process;
  std::string port;
};

Double& Server() {
  static auto* server = new Double();
  return *server;
}

// A path that stays, so that each iteration measures one path and not the requester's
// start-up and end.
SQL1_HANDLE& Keeper() {
  static SQL1_HANDLE keeper = [] {
    SQL1_HANDLE h{};
    Server().Create(&h, " OWNERID=KEEPER");
    return h;
  }();
  return keeper;
}

void BM_RemotePathCreateDestroy(benchmark::State& state) {
  if (!qbench::Require(state, !Server().port.empty(), "the double did not start")) return;
  if (!qbench::Require(state, Keeper().object != nullptr, "no path to the double")) return;
  for (auto _ : state) {
    SQL1_HANDLE path{};
    if (!qbench::Require(state, Server().Create(&path) == 0, "the path was not made")) break;
    if (!qbench::Require(
            state,
            DestroyPath(SQL1_HandleWord(path), reinterpret_cast<SQL1_Path*>(path.object)) == 0,
            "the path was not destroyed"))
      break;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemotePathCreateDestroy)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PostgresConnectFinish(benchmark::State& state) {
  static qtest::PostgresPeer postgres;
  static const std::string why = postgres.Start(Directory() + "/pg", "benchadmin", "Bench-Pa55");
  if (!qbench::Require(state, why.empty(), why.c_str())) return;
  const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(postgres.port()) +
                               " dbname=postgres user=benchadmin password=Bench-Pa55";
  for (auto _ : state) {
    std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(conninfo.c_str()),
                                                            PQfinish);
    if (!qbench::Require(state, PQstatus(connection.get()) == CONNECTION_OK, "no connection"))
      break;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostgresConnectFinish)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Two policy paths of one owner: the first call on the silent server waits and
// invalidates both; the second path's calls answer 155 at once.
struct SilentPaths {
  SilentPaths() {
    if (Keeper().object == nullptr) return;
    if (Server().Create(&first, " TERMPATH=INVOWNER OWNERID=OWN1") != 0) return;
    if (Server().Create(&second, " TERMPATH=INVOWNER OWNERID=OWN1") != 0) return;
    ok = true;
  }
  SQL1_HANDLE first{}, second{};
  bool ok = false;
};
SilentPaths& Silent() {
  static auto* paths = new SilentPaths();
  return *paths;
}

void BM_FirstCallOnSilentServer(benchmark::State& state) {
  if (!qbench::Require(state, Silent().ok, "no paths to the double")) return;
  Server().Tell("silence");
  for (auto _ : state) {
    const int32_t status = sql1ping(SQL1_HandleWord(Silent().first),
                                    reinterpret_cast<SQL1_Path*>(Silent().first.object));
    if (!qbench::Require(state, status == 155, "the silent call did not fail")) break;
  }
  state.SetItemsProcessed(state.iterations());
}
// Its first iteration outlasts the minimum time, so it is the only one.
BENCHMARK(BM_FirstCallOnSilentServer)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_InvalidatedPathAnswer(benchmark::State& state) {
  if (!qbench::Require(state, Silent().ok, "no paths to the double")) return;
  for (auto _ : state) {
    const int32_t status = sql1ping(SQL1_HandleWord(Silent().second),
                                    reinterpret_cast<SQL1_Path*>(Silent().second.object));
    if (!qbench::Require(state, status == 155, "the path was not invalidated")) break;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InvalidatedPathAnswer)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QTRB_INTERFACELIST", "!127.0.0.1", 0);
  setenv("QTRB_INTERFACELIST_IPV6", "!::1", 0);
  setenv("QTR_TRANSPORT",
         "ip.udp unsupportedkeywords:y request:1 ping:1 work:1 shortcontact:2 contact:5 http:0 "
         "https:0",
         0);
  setenv("QRP_DATAGRAM_REQUEST", "1", 0);
  return qbench::RunWithRatios(
      argc, argv,
      {{"time per path: remote path made and destroyed / PostgreSQL connect and finish",
        "BM_RemotePathCreateDestroy", "BM_PostgresConnectFinish"},
       {"time per call on a silent server: the first / an invalidated path's",
        "BM_FirstCallOnSilentServer", "BM_InvalidatedPathAnswer", "", "", qbench::Better::kByFigure,
        "", true}});
}
