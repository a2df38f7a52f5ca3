// 64-byte messages sent and received per second between two threads through a message pipe,
// against a plain SOCK_SEQPACKET socket pair doing the same (what a user writes instead).
// A pipe send connects, writes one datagram and closes; the receive accepts, checks the
// sender and reads it. The ratio is printed.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbsmem/malvomsg.h"

namespace {

const std::string kMessage(63, 'm');  // 64 bytes with its NUL

void BM_MessagePipe(benchmark::State& state) {
  // The pipe's socket lives in XDG_RUNTIME_DIR (its name in the working directory): the
  // run's own folder, short enough for a socket's path, is both.
  std::string why;
  const std::string root = qbench::ScratchRoot(&why);
  if (root.empty()) return state.SkipWithError(why.c_str());
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  MALVOMSG_Pipe* pipe = nullptr;
  if (MALVOMSG_CreatePipe("BENCH", 128, &pipe) != MALVOMSG_OK) {
    state.SkipWithError(("MALVOMSG_CreatePipe failed: its socket is made under " + root +
                         "/quendal-pipes (a full disk, or a path past a socket's 107 bytes)")
                            .c_str());
    return;
  }
  std::thread receiver([pipe] {
    char buffer[128];
    for (;;) {
      uint32_t length = 0;
      if (MALVOMSG_Receive(pipe, buffer, &length) != MALVOMSG_OK) continue;
      if (length == 4 && std::string(buffer, 4) == "STOP") return;
    }
  });
  for (auto _ : state)
    if (!qbench::Require(state, MALVOMSG_Send("BENCH", 128, kMessage.c_str()) == MALVOMSG_OK,
                         "send failed"))
      break;
  while (MALVOMSG_Send("BENCH", 128, "STOP") != MALVOMSG_OK) {
  }
  receiver.join();
  MALVOMSG_RemovePipe(pipe);
  state.counters["messages_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SeqpacketPair(benchmark::State& state) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  std::thread receiver([fd = pair[1]] {
    char buffer[128];
    while (recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
  });
  for (auto _ : state)
    if (!qbench::Require(state,
                         send(pair[0], kMessage.c_str(), kMessage.size() + 1, MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(kMessage.size() + 1),
                         "send failed"))
      break;
  shutdown(pair[0], SHUT_WR);
  receiver.join();
  close(pair[0]);
  close(pair[1]);
  state.counters["messages_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MessagePipe)->UseRealTime();
BENCHMARK(BM_SeqpacketPair)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"64-byte messages per second between two threads: message pipe / seqpacket pair",
              "BM_MessagePipe", "BM_SeqpacketPair", "messages_per_second", "messages_per_second"}})
