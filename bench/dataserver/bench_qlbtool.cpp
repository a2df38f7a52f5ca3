// qlbtool printing a member that selects 10,000 rows from the data-server double (entered
// in the brokers as the hub's server) to /dev/null, beside the sqlite3 program printing
// the same query on the double's file to /dev/null. Each run of the driver gets a double
// of its own, started outside the timed part.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

#include "driver_peers.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"

namespace {

const char* const kQuery = "SELECT id, label FROM big ORDER BY id";

// The peers of the program's runs, ended before it returns.
std::unique_ptr<qlbtool_test::DriverPeers> g_peers;

qlbtool_test::DriverPeers* Peers() {
  if (g_peers == nullptr) g_peers = std::make_unique<qlbtool_test::DriverPeers>("le");
  return g_peers.get();
}

void BM_QlbtoolRows(benchmark::State& state) {
  qlbtool_test::DriverPeers& peers = *Peers();
  if (!peers.ready()) {
    state.SkipWithError(peers.why().c_str());
    return;
  }
  const std::string library = qbench::ScratchDirectory("bench-SQLLIB");
  std::ofstream(library + "/BIG") << kQuery << ";\n";
  std::vector<std::string> env = peers.environment();
  env.push_back("SQLLIB=" + library);
  for (auto _ : state) {
    state.PauseTiming();
    const bool started = peers.StartServer();
    state.ResumeTiming();
    if (!started) {
      state.SkipWithError(peers.why().c_str());
      return;
    }
    qtest::ChildProcess child(
        {"/bin/sh", "-c", "exec \"$0\" BIG '*HUB' > /dev/null", QLBTOOL_PROGRAM}, env);
    if (child.Finish(120) != 0) {
      state.SkipWithError("qlbtool failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_Sqlite3Rows(benchmark::State& state) {
  qlbtool_test::DriverPeers& peers = *Peers();
  if (!peers.ready()) {
    state.SkipWithError(peers.why().c_str());
    return;
  }
  for (auto _ : state) {
    qtest::ChildProcess child(
        {"/bin/sh", "-c", "exec sqlite3 \"$0\" \"$1\" > /dev/null", peers.db(), kQuery});
    if (child.Finish(120) != 0) {
      state.SkipWithError("sqlite3 failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}

BENCHMARK(BM_QlbtoolRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Sqlite3Rows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  setenv("QTRB_INTERFACELIST", "!127.0.0.1", 0);
  setenv("QTRB_INTERFACELIST_IPV6", "!::1", 0);
  setenv("QTR_TRANSPORT",
         "ip.udp unsupportedkeywords:y request:1 ping:1 work:1 shortcontact:2 contact:5 http:0 "
         "https:0",
         0);
  const int status = qbench::RunWithRatios(
      argc, argv,
      {{"time per 10,000 rows printed to /dev/null: qlbtool / the sqlite3 program",
        "BM_QlbtoolRows/iterations:5/real_time", "BM_Sqlite3Rows/iterations:5/real_time"}});
  g_peers.reset();
  return status;
}
