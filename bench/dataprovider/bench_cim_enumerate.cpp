// Enumerations per second of CIM_Process at the CIM server double: through the CIM-XML
// exchange and reader (one and four threads), against wbemcli ei doing the same. The
// process-wide CIM access lock is read once per process, so the program runs itself a
// second time with GNX_DP_LOCK_CIM_ACCESS=YES and prints that run's table after its own.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "gnxhost_cim/cim_exchange.h"
#include "gnxhost_cim/cim_messages.h"
#include "gnxhost_cim/cim_xml_handler.h"
#include "qbench/peer_ratio.h"
#include "qtest/child_process.h"

namespace {

qtest::ChildProcess* server = nullptr;
std::string port;

void StartServer() {
  if (server) return;
  server = new qtest::ChildProcess({"python3", "-u", CIM_SERVER, "basic", "u:p"});
  port = server->ReadLine();
}

void BM_CimEnumerate(benchmark::State& state) {
  StartServer();
  gnxhost::CIMSettings settings;
  settings.auth = "BASIC";
  settings.user = "u";
  settings.password = "p";
  settings.host = "127.0.0.1";
  settings.port = port;
  gnxhost::CIMExchange exchange(settings);
  std::vector<std::string> ns = {"root", "cimv2"};
  for (auto _ : state) {
    std::string response;
    if (exchange.makeRequest("EnumerateInstances", "root%2Fcimv2",
                             gnxhost::BuildEnumerateInstances(ns, "CIM_Process"), &response) != 0) {
      state.SkipWithError("enumeration failed");
      break;
    }
    gnxhost::CIMXMLHandler reader(nullptr, 0);
    reader.read(response.data());
    if (reader.getResultInstances().size() != 2) state.SkipWithError("wrong rows");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CimEnumerate)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);

void BM_WbemcliEnumerate(benchmark::State& state) {
  StartServer();
  std::string url = "http://u:p@127.0.0.1:" + port + "/root/cimv2:CIM_Process";
  for (auto _ : state) {
    qtest::ChildProcess wbemcli({"wbemcli", "ei", url});
    while (!wbemcli.ReadLine(10).empty()) {
    }
    if (wbemcli.Finish(10) != 0) {
      state.SkipWithError("wbemcli failed (Debian package sblim-wbemcli)");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WbemcliEnumerate)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(4);

}  // namespace

int main(int argc, char** argv) {
  // The second run's ratios are its own rows of the summary.
  std::string what = "enumerations per second: CIM-XML exchange / wbemcli ei";
  if (getenv("GNX_DP_LOCK_CIM_ACCESS") != nullptr) what += " (one exchange at a time)";
  int result = qbench::RunWithRatios(
      argc, argv, {{what, "BM_CimEnumerate", "BM_WbemcliEnumerate", "items_per_second"}},
      qbench::Placement::kUnpinnedAndPinned);
  if (server) server->Finish(2, SIGTERM);
  if (getenv("GNX_DP_LOCK_CIM_ACCESS") == nullptr) {
    setenv("GNX_DP_LOCK_CIM_ACCESS", "YES", 1);
    printf("\nWith GNX_DP_LOCK_CIM_ACCESS=YES:\n");
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
      execv("/proc/self/exe", argv);
      _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      result = 1;
  }
  return result;
}
