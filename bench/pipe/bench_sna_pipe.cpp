// Messages per second over sna.pipe (the SNA pipe driver over the stand-in SNA stack)
// against ip.pipe, one message out and its echo back at a time, for 64-byte, 1 KB and
// 4 KB messages (4 KB: the largest a pipe packet carries, 4090 bytes), in the harness of
// bench_pipe.
//
// The program starts itself a second time as the echo process, serving both families from
// one server; each process is a local unit of the stand-in's configuration, written with
// its socket directory in a temporary directory of this run. Context switches are counted
// for this process only.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "echo_forever.h"
#include "qbench/bench_run.h"
#include "qbench/context_switches.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qtr/qtr.h"

namespace {

constexpr uint16_t kIpPipe = 0x22;
constexpr uint16_t kSnaPipe = 0x2B;
constexpr uint32_t kSnaEndpoint = 1918;

uint32_t base_port = 0;
QTR1_ccb_t* ip_circuit = nullptr;
QTR1_ccb_t* sna_circuit = nullptr;

int echo_process() {
  QTR1_server_t* server = nullptr;
  if (QTR1_ServerNew(&server, 8192, 0, 0, 0) != QTR1_STC_OK) return 2;
  uint8_t bound[128];
  uint32_t length = sizeof bound;
  if (QTR1_ServerBind(server, kIpPipe, base_port, nullptr, bound, &length) != QTR1_STC_OK) return 3;
  length = sizeof bound;
  if (QTR1_ServerBind(server, kSnaPipe, kSnaEndpoint, nullptr, bound, &length) != QTR1_STC_OK)
    return 4;
  printf("ready\n");
  fflush(stdout);
  pipe_bench::EchoForever(server);
}

// One message out and its echo back, waiting at most 10 s for it.
bool Echo(QTR1_ccb_t* circuit, const std::string& message, char* reply, uint32_t room) {
  if (QTR1_Send(circuit, message.data(), static_cast<uint32_t>(message.size())) != QTR1_STC_OK)
    return false;
  for (;;) {
    uint32_t length = room;
    const QTR1_stc_t status = QTR1_ReceiveOn(circuit, reply, &length);
    if (status == QTR1_STC_OK) return length == message.size();
    if (status != QTR1_STC_NOTREADY || QTR1_Wait(circuit, 1, 10) != QTR1_STC_OK) return false;
  }
}

void Echoes(benchmark::State& state, QTR1_ccb_t* circuit) {
  std::string message(static_cast<size_t>(state.range(0)), 'p');
  char reply[8192];
  qbench::ContextSwitches switches;
  for (auto _ : state)
    if (!qbench::Require(state, Echo(circuit, message, reply, sizeof reply), "no echo")) break;
  switches.Report(state);
  state.SetItemsProcessed(state.iterations());
}

void BM_SnaPipe(benchmark::State& state) { Echoes(state, sna_circuit); }
void BM_IpPipe(benchmark::State& state) { Echoes(state, ip_circuit); }

BENCHMARK(BM_SnaPipe)->Arg(64)->Arg(1024)->Arg(4090)->UseRealTime();
BENCHMARK(BM_IpPipe)->Arg(64)->Arg(1024)->Arg(4090)->UseRealTime();

QTR1_ccb_t* Call(const std::string& target) {
  uint8_t address[128];
  uint32_t length = sizeof address;
  QTR1_ccb_t* circuit = nullptr;
  if (QTR1_StringToAddress(0, target.data(), static_cast<uint32_t>(target.size()), 0, address,
                           &length) != QTR1_STC_OK ||
      QTR1_Call(&circuit, address, length, 0) != QTR1_STC_OK)
    return nullptr;
  return circuit;
}

// The stand-in's settings shared by both processes: a socket directory and the file of
// local units in a fresh directory of this run; each process names its own unit.
bool UseStack(std::string* root) {
  std::string pattern = qbench::ScratchDirectory("qsna");
  *root = pattern;
  const std::string units = pattern + "/units";
  FILE* file = fopen(units.c_str(), "w");
  if (file == nullptr) return false;
  fputs("BENCH NETA.LUBENCH\nECHO NETA.LUECHO\n", file);
  fclose(file);
  setenv("QAPPC_DIR", (pattern + "/sockets").c_str(), 1);
  setenv("QAPPC_CONFIG", units.c_str(), 1);
  setenv("QUENDAL_LIB_DIR", QTRAPPC_LIB_DIR, 0);
  setenv("QRPFP_TPNAME", "PIPETP", 1);
  setenv("QRPFP_MODE", "#ZXMOD", 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && strcmp(argv[1], "--echo") == 0) {
    base_port = static_cast<uint32_t>(atoi(argv[2]));
    return echo_process();
  }
  std::string root;
  if (!UseStack(&root)) {
    fprintf(stderr, "the stand-in's directory could not be made\n");
    return 1;
  }
  std::random_device random;
  base_port = 20000 + random() % 8000;
  const std::string setting = "ip.pipe port:" + std::to_string(base_port) + " sna.pipe";
  setenv("QTR_TRANSPORT", setting.c_str(), 1);

  int out[2];
  if (pipe(out) != 0) return 1;
  const pid_t echo = fork();
  if (echo == 0) {
    dup2(out[1], 1);
    close(out[0]);
    setenv("QRPFP_ALIAS", "ECHO", 1);
    const std::string port = std::to_string(base_port);
    execl("/proc/self/exe", argv[0], "--echo", port.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  setenv("QRPFP_ALIAS", "BENCH", 1);
  FILE* echo_output = fdopen(out[0], "r");
  char line[64] = "";
  int result = 1;
  if (fgets(line, sizeof line, echo_output) == nullptr || strncmp(line, "ready", 5) != 0) {
    fprintf(stderr, "the echo process did not start (port %u)\n", base_port);
  } else {
    ip_circuit = Call("ip.pipe:#127.0.0.1[" + std::to_string(base_port) + "]");
    sna_circuit = Call("sna.pipe:NETA.LUECHO.#ZXMOD.PIPETP[" + std::to_string(kSnaEndpoint) + "]");
    if (ip_circuit == nullptr || sna_circuit == nullptr)
      fprintf(stderr, "a call to the echo process failed\n");
    else
      result = qbench::RunWithRatios(
          argc, argv,
          {{"time per echoed message: sna.pipe (stand-in SNA stack) / ip.pipe", "BM_SnaPipe",
            "BM_IpPipe", "", "", qbench::Better::kByFigure, "", true},
           {"context switches per echoed message (this process): sna.pipe / ip.pipe", "BM_SnaPipe",
            "BM_IpPipe", "switches", "", qbench::Better::kByFigure, "", true}});
  }
  if (sna_circuit != nullptr) QTR1_Drop(sna_circuit);
  if (ip_circuit != nullptr) QTR1_Drop(ip_circuit);
  kill(echo, SIGKILL);
  waitpid(echo, nullptr, 0);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return result;
}
