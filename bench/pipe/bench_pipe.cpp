// Messages per second over ip.pipe against raw TCP with the same framing
// (two-byte big-endian length counting itself), one message out and its
// echo back at a time, for 64-byte, 1 KB and 4 KB messages (4 KB: the
// largest a pipe packet carries, 4090 bytes).
//
// The program starts itself a second time as the ip.pipe echo process and
// forks the raw TCP echo, so that both peers echo from a process of their
// own. Both pipe processes take their base port from a setting chosen at run
// time. Context switches are counted for this process only.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "echo_forever.h"
#include "qbench/context_switches.h"
#include "qbench/peer_ratio.h"
#include "qtest/free_port.h"
#include "qtr/qtr.h"

namespace {

uint32_t base_port = 0;
QTR1_ccb_t* pipe_circuit = nullptr;
int raw_socket = -1;

int echo_process() {
  QTR1_server_t* server = nullptr;
  if (QTR1_ServerNew(&server, 8192, 0, 0, 0) != QTR1_STC_OK) return 2;
  uint8_t bound[64];
  uint32_t length = sizeof bound;
  if (QTR1_ServerBind(server, 0x22, base_port, nullptr, bound, &length) != QTR1_STC_OK) return 3;
  printf("ready\n");
  fflush(stdout);
  pipe_bench::EchoForever(server);
}

bool read_all(int fd, void* data, size_t length) {
  auto* p = static_cast<uint8_t*>(data);
  while (length > 0) {
    ssize_t n = recv(fd, p, length, 0);
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Echoes framed messages on one connection.
void raw_echo(int listener) {
  int fd = accept(listener, nullptr, nullptr);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  uint8_t frame[8192];
  for (;;) {
    if (!read_all(fd, frame, 2)) break;
    size_t length = static_cast<size_t>(frame[0] << 8 | frame[1]);
    if (length < 2 || length > sizeof frame || !read_all(fd, frame + 2, length - 2)) break;
    if (send(fd, frame, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) break;
  }
  close(fd);
}

void BM_Pipe(benchmark::State& state) {
  std::string message(static_cast<size_t>(state.range(0)), 'p');
  char reply[8192];
  qbench::ContextSwitches switches;
  for (auto _ : state) {
    if (QTR1_Send(pipe_circuit, message.data(), static_cast<uint32_t>(message.size())) !=
        QTR1_STC_OK) {
      state.SkipWithError("send failed");
      break;
    }
    for (;;) {
      uint32_t length = sizeof reply;
      QTR1_stc_t status = QTR1_ReceiveOn(pipe_circuit, reply, &length);
      if (status == QTR1_STC_OK) break;
      if (status != QTR1_STC_NOTREADY || QTR1_Wait(pipe_circuit, 1, 10) != QTR1_STC_OK) {
        state.SkipWithError("no echo");
        return;
      }
    }
  }
  switches.Report(state);
  state.SetItemsProcessed(state.iterations());
}

void BM_RawTcp(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  std::string frame(size + 2, 'r');
  frame[0] = static_cast<char>((size + 2) >> 8);
  frame[1] = static_cast<char>(size + 2);
  std::string reply(size + 2, 0);
  qbench::ContextSwitches switches;
  for (auto _ : state) {
    if (send(raw_socket, frame.data(), frame.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(frame.size()) ||
        !read_all(raw_socket, reply.data(), reply.size())) {
      state.SkipWithError("raw echo failed");
      break;
    }
  }
  switches.Report(state);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Pipe)->Arg(64)->Arg(1024)->Arg(4090)->UseRealTime();
BENCHMARK(BM_RawTcp)->Arg(64)->Arg(1024)->Arg(4090)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && strcmp(argv[1], "--echo") == 0) {
    base_port = static_cast<uint32_t>(atoi(argv[2]));
    std::string setting = "ip.pipe port:" + std::string(argv[2]);
    setenv("QTR_TRANSPORT", setting.c_str(), 1);
    return echo_process();
  }
  std::random_device random;
  base_port = 20000 + random() % 8000;
  std::string setting = "ip.pipe port:" + std::to_string(base_port);
  setenv("QTR_TRANSPORT", setting.c_str(), 1);

  int out[2];
  if (pipe(out) != 0) return 1;
  pid_t echo = fork();
  if (echo == 0) {
    dup2(out[1], 1);
    close(out[0]);
    std::string port = std::to_string(base_port);
    execl("/proc/self/exe", argv[0], "--echo", port.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* echo_output = fdopen(out[0], "r");
  char line[64] = "";
  if (fgets(line, sizeof line, echo_output) == nullptr || strncmp(line, "ready", 5) != 0) {
    fprintf(stderr, "the echo process did not start (port %u)\n", base_port);
    kill(echo, SIGKILL);
    return 1;
  }
  // The raw echo process, forked before this process starts any thread.
  qtest::LoopbackSocket listening = qtest::BindLoopback(SOCK_STREAM, 1);
  int listener = listening.fd;
  sockaddr_in local = listening.address;
  pid_t raw = fork();
  if (raw == 0) {
    raw_echo(listener);
    _exit(0);
  }
  close(listener);

  std::string target = "ip.pipe:#127.0.0.1[" + std::to_string(base_port) + "]";
  uint8_t address[64];
  uint32_t length = sizeof address;
  if (QTR1_StringToAddress(0, target.data(), static_cast<uint32_t>(target.size()), 0, address,
                           &length) != 0 ||
      QTR1_Call(&pipe_circuit, address, length, 0) != 0) {
    kill(echo, SIGKILL);
    kill(raw, SIGKILL);
    return 1;
  }

  raw_socket = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(raw_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  connect(raw_socket, reinterpret_cast<sockaddr*>(&local), sizeof local);

  int result = qbench::RunWithRatios(
      argc, argv,
      {{"time per echoed message: ip.pipe / raw TCP with the same framing", "BM_Pipe", "BM_RawTcp"},
       {"context switches per echoed message (this process): ip.pipe / raw TCP", "BM_Pipe",
        "BM_RawTcp", "switches"}},
      qbench::Placement::kUnpinnedAndPinned);

  close(raw_socket);
  waitpid(raw, nullptr, 0);
  QTR1_Drop(pipe_circuit);
  kill(echo, SIGKILL);
  waitpid(echo, nullptr, 0);
  return result;
}
