// Null-call latency and calls per second over ip.udp on loopback (1 and 16
// client threads against one server), next to a plain UDP echo round trip
// measured in the same run; the ratios of time and of context switches are printed at
// the end, for a run as the machine schedules it and for one with every thread on one CPU.
// Each caller count has its own echo: one caller against an echo read by one thread, as
// the RPC server reads with one thread while a single caller gives it no backlog; sixteen
// against sixteen threads reading, as the server may run that many calls. Unpinned, how
// many threads wait on a socket changes where the kernel wakes them, and with it the
// round trip's time, though the system calls are the same.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "echo_interface.h"
#include "qbench/bench_run.h"
#include "qbench/context_switches.h"
#include "qbench/peer_ratio.h"
#include "qfn/pfm1.h"
#include "qrp/qrp.h"
#include "qtest/free_port.h"

namespace {

// A plain UDP echo server on loopback with `threads` threads reading its socket.
class UdpEcho {
 public:
  explicit UdpEcho(int threads) {
    qtest::LoopbackSocket bound = qtest::BindLoopback(SOCK_DGRAM);
    fd_ = bound.fd;
    address_ = bound.address;
    for (int i = 0; i < threads; ++i) std::thread([this] { Serve(); }).detach();
  }
  const sockaddr_in& address() const { return address_; }

 private:
  void Serve() {
    char buffer[2048];
    sockaddr_in from{};
    for (;;) {
      socklen_t n = sizeof from;
      ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
      if (got <= 0) break;
      sendto(fd_, buffer, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), n);
    }
  }

  int fd_ = -1;
  sockaddr_in address_{};
};

// As many threads reading as the most client threads a benchmark runs, as the RPC server
// may run that many calls.
UdpEcho& Echo() {
  static UdpEcho* echo = new UdpEcho(16);
  return *echo;
}

UdpEcho& EchoWithOneThread() {
  static UdpEcho* echo = new UdpEcho(1);
  return *echo;
}

struct RpcServer {
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  RpcServer() {
    status__t st = 0;
    rpc__register(&echo::kSpec, echo::ServerEpv(), &st);
    rpc__use_family(2, address, &length, &st);
    std::thread([] {
      status__t s = 0;
      rpc__listen(16, &s);
    }).detach();
  }
};

RpcServer& Server() {
  static RpcServer* server = new RpcServer();
  return *server;
}

// One UDP round trip of an 80-byte datagram (the size of a null call).
constexpr size_t kPacket = 80;

double UdpRoundTrip(int socket_fd, const UdpEcho& echo) {
  char packet[kPacket] = {4};
  char reply[2048];
  const sockaddr_in& to = echo.address();
  sendto(socket_fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return static_cast<double>(recv(socket_fd, reply, sizeof reply, 0));
}

void EchoRoundTrips(benchmark::State& state, const UdpEcho& echo) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  // A lost datagram fails the run instead of waiting for ever.
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  qbench::ContextSwitches switches;
  for (auto _ : state)
    if (!qbench::Require(state, UdpRoundTrip(fd, echo) == kPacket, "no echo")) break;
  switches.Report(state);
  state.SetItemsProcessed(state.iterations());
  close(fd);
}

void BM_UdpEchoRoundTrip(benchmark::State& state) { EchoRoundTrips(state, Echo()); }
BENCHMARK(BM_UdpEchoRoundTrip)->Threads(16)->UseRealTime();

void BM_UdpEchoOneThread(benchmark::State& state) { EchoRoundTrips(state, EchoWithOneThread()); }
BENCHMARK(BM_UdpEchoOneThread)->Threads(1)->UseRealTime();

void BM_NullCall(benchmark::State& state) {
  RpcServer& server = Server();
  status__t st = 0;
  handle_t h = rpc__bind(&uuid__nil, server.address, server.length, &st);
  std::vector<uint8_t> empty;
  qbench::ContextSwitches switches;
  for (auto _ : state) {
    if (!qbench::Require(state, echo::TryCall(h, 0, empty, nullptr, QRP_SAR_IDEMPOTENT) == 0,
                         "call failed"))
      break;
  }
  switches.Report(state);
  state.SetItemsProcessed(state.iterations());
  rpc__free_handle(h, &st);
}
BENCHMARK(BM_NullCall)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("QTRB_INTERFACELIST", "*loopback", 0);
  setenv("QTR_TRANSPORT", "ip.udp", 0);
  return qbench::RunWithRatios(
      argc, argv,
      {{"time per call, one caller: RPC null call / plain UDP echo read by one thread",
        "BM_NullCall/real_time/threads:1", "BM_UdpEchoOneThread/real_time/threads:1"},
       {"context switches per call, one caller: RPC null call / plain UDP echo read by one "
        "thread",
        "BM_NullCall/real_time/threads:1", "BM_UdpEchoOneThread/real_time/threads:1", "switches"},
       {"time per call, 16 callers: RPC null call / plain UDP echo read by 16 threads",
        "BM_NullCall/real_time/threads:16", "BM_UdpEchoRoundTrip/real_time/threads:16"},
       {"context switches per call, 16 callers: RPC null call / plain UDP echo read by 16 "
        "threads",
        "BM_NullCall/real_time/threads:16", "BM_UdpEchoRoundTrip/real_time/threads:16",
        "switches"}},
      qbench::Placement::kUnpinnedAndPinned);
}
