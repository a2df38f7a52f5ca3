// A broker lookup through SQL1_LbLookup (a lookup list built, matched and destroyed)
// beside lb__lookup_range called directly on the same broker, as a program without the
// requester would ask it. The brokers run in a second process (the brokers' peer program,
// role "broker") and a data-server double is entered there.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qlbreq/lookup.h"
#include "qlbreq/requester.h"
#include "qrp/lb.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"

namespace {

constexpr char kAnnotation[] = "bench.node";

// The brokers and a double entered there, for the program's life.
struct Peers {
  Peers() {
    const uint16_t port = qtest::FreeLoopbackPort(SOCK_DGRAM);
    const std::vector<std::string> env = {
        "QRP_LLBLIST=ip.udp:127.0.0.1[" + std::to_string(port) + "]",
        "QRP_GLBSITES=/nonexistent/glb_site.txt"};
    for (const std::string& entry : env) putenv(strdup(entry.c_str()));
    brokers = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QLB_BROKER_PEER, "broker"}, env);
    if (brokers->WaitFor("READY", 30).empty()) return;
    const std::string db = qbench::ScratchDirectory("bench-lb-lookup") + "/rows.db";
    sqlite3* handle = nullptr;
    if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) return;
    sqlite3_exec(handle, "CREATE TABLE rowsets(id INTEGER, statement TEXT);", nullptr, nullptr,
                 nullptr);
    sqlite3_close(handle);
    server = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QLB_DATASERVER_DOUBLE, "-db", db, "-broker", kAnnotation, "-calls",
                                 "no"},
        env);
    ready = server->WaitFor("BROKER", 30) == "BROKER status=0" &&
            !server->WaitFor("READY port=", 30).empty();
  }
  std::unique_ptr<qtest::ChildProcess> brokers;
  std::unique_ptr<qtest::ChildProcess> server;
  bool ready = false;
};

Peers& Shared() {
  static Peers peers;
  return peers;
}

void BM_SQL1_LbLookup(benchmark::State& state) {
  if (!Shared().ready) return state.SkipWithError("the brokers or the double did not start");
  for (auto _ : state) {
    char* addresses = nullptr;
    int32_t count = 0;
    SQL1_LB_HANDLE handle{};
    const int32_t status = SQL1_LbLookup(SQL1_LB_HUB, nullptr, kAnnotation, nullptr, nullptr,
                                         nullptr, nullptr, &addresses, &count, &handle);
    SQL1_DestroyLbLookup(handle.sequence, handle.list);
    if (status != 0 || count != 1) return state.SkipWithError("the lookup found no double");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SQL1_LbLookup)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_lb__lookup_range(benchmark::State& state) {
  if (!Shared().ready) return state.SkipWithError("the brokers or the double did not start");
  uuid__t type{};
  status__t status = 0;
  uuid__decode("5e3d780a8a39.02.81.00.e7.48.00.00.00", &type, &status);
  char field[64] = {};
  std::strcpy(field, kAnnotation);
  lb__entry_t entries[20];
  for (auto _ : state) {
    uint32_t handle = 0, count = 0;
    lb__lookup_range(&uuid__nil, &type, &uuid__nil, field, nullptr, 0, &handle, 20, &count, entries,
                     &status);
    if (status != 0 || count != 1) return state.SkipWithError("the broker found no double");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_lb__lookup_range)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QTRB_INTERFACELIST", "!127.0.0.1", 0);
  setenv("QTRB_INTERFACELIST_IPV6", "!::1", 0);
  setenv("QTR_TRANSPORT",
         "ip.udp unsupportedkeywords:y request:1 ping:1 work:1 shortcontact:2 contact:5 http:0 "
         "https:0",
         0);
  Shared();
  if (sql1init(SQL1_OPTION_NOTIFY_SERVER) != 0) return 1;
  return qbench::RunWithRatios(
      argc, argv,
      {{"time per lookup: SQL1_LbLookup / lb__lookup_range on the same broker", "BM_SQL1_LbLookup",
        "BM_lb__lookup_range", "", "", qbench::Better::kByFigure, "", true}});
}
