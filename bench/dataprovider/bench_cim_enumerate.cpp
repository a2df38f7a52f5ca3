// Enumerations per second of CIM_Process at the CIM server double: through the CIM-XML
// exchange and reader (one and four threads), against wbemcli ei doing the same at the
// same double with the same credentials. Every enumeration must bring the double's two
// instances. The process-wide CIM access lock is read once per process, so the program
// runs itself a second time with GNX_DP_LOCK_CIM_ACCESS=YES and prints that run's table
// and ratios after its own.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_cim/cim_exchange.h"
#include "gnxhost_cim/cim_messages.h"
#include "gnxhost_cim/cim_xml_handler.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qtest/child_process.h"

namespace {

constexpr char kUser[] = "u";
constexpr char kPassword[] = "p";
constexpr int kInstances = 2;  // CIM_Process at the double

// The double, started by the first benchmark (on its first thread: a function-local
// static) and ended by main. Quiet: it would otherwise write a line per request into a
// pipe nobody reads, and stop answering once the pipe is full.
struct Double {
  std::unique_ptr<qtest::ChildProcess> process;
  std::string port;
};

Double* started = nullptr;

Double& TheDouble() {
  static Double* server = [] {
    auto* made = started = new Double;
    made->process = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{"python3", "-u", CIM_SERVER, "basic",
                                 std::string(kUser) + ":" + kPassword},
        std::vector<std::string>{"CIM_DOUBLE_QUIET=1"});
    made->port = made->process->ReadLine(20);
    return made;
  }();
  return *server;
}

void BM_CimEnumerate(benchmark::State& state) {
  Double& server = TheDouble();
  if (!qbench::Require(state, !server.port.empty(), "the CIM server double did not start")) return;
  gnxhost::CIMSettings settings;
  settings.auth = "BASIC";
  settings.user = kUser;
  settings.password = kPassword;
  settings.host = "127.0.0.1";
  settings.port = server.port;
  gnxhost::CIMExchange exchange(settings);
  const std::vector<std::string> ns = {"root", "cimv2"};
  const std::string request = gnxhost::BuildEnumerateInstances(ns, "CIM_Process");
  for (auto _ : state) {
    std::string response;
    int32_t status = exchange.makeRequest("EnumerateInstances", "root%2Fcimv2", request, &response);
    if (!qbench::Require(state, status == gnxhost::kCIMObjectActive, "the enumeration failed"))
      break;
    gnxhost::CIMXMLHandler reader(nullptr, 0);
    bool read = reader.read(response.data());
    if (!qbench::Require(state, read && reader.getResultInstances().size() == kInstances,
                         "the enumeration did not bring the double's two instances"))
      break;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CimEnumerate)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);

// wbemcli prints one line per instance ("host:port/root/cimv2:CIM_Process.Handle=...").
void BM_WbemcliEnumerate(benchmark::State& state) {
  Double& server = TheDouble();
  if (!qbench::Require(state, !server.port.empty(), "the CIM server double did not start")) return;
  const std::string url = std::string("http://") + kUser + ":" + kPassword +
                          "@127.0.0.1:" + server.port + "/root/cimv2:CIM_Process";
  for (auto _ : state) {
    qtest::ChildProcess wbemcli({"wbemcli", "ei", url});
    std::string output;
    bool ended = wbemcli.started() && wbemcli.Exchange("", &output, 20);
    if (!qbench::Require(state, ended && wbemcli.Finish(10) == 0,
                         "wbemcli ei failed (Debian package sblim-wbemcli)"))
      break;
    size_t instances = 0;
    for (size_t at = 0; (at = output.find("CIM_Process.Handle=", at)) != std::string::npos; ++at)
      ++instances;
    if (!qbench::Require(state, instances == kInstances,
                         "wbemcli ei did not list the double's two instances"))
      break;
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
  // The second run takes the same options; the benchmark library takes its own out of
  // argv as it reads them.
  std::vector<std::string> arguments(argv, argv + argc);
  // The pinned run leaves this thread on one CPU; the second run starts from every CPU.
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const bool cpus_known = sched_getaffinity(0, sizeof cpus, &cpus) == 0;
  const bool locked = getenv("GNX_DP_LOCK_CIM_ACCESS") != nullptr;
  // The second run's ratios are its own rows of the summary.
  std::string what = "enumerations per second: CIM-XML exchange / wbemcli ei";
  if (locked) what += " (one exchange at a time)";
  int result = qbench::RunWithRatios(
      argc, argv, {{what, "BM_CimEnumerate", "BM_WbemcliEnumerate", "items_per_second"}},
      qbench::Placement::kUnpinnedAndPinned);
  if (started != nullptr) started->process->Finish(2, SIGTERM);
  if (!locked) {
    setenv("GNX_DP_LOCK_CIM_ACCESS", "YES", 1);
    printf("\nWith GNX_DP_LOCK_CIM_ACCESS=YES:\n");
    fflush(stdout);
    std::vector<char*> again;
    for (std::string& argument : arguments) again.push_back(argument.data());
    again.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
      if (cpus_known) sched_setaffinity(0, sizeof cpus, &cpus);
      execv("/proc/self/exe", again.data());
      _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      result = 1;
  }
  return result;
}
