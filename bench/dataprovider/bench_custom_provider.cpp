// Data requests per second and their 99th percentile through the custom-provider socket
// server, against a compiled client (tests/peers/cpci) registering 1, 10 and 100 groups,
// threaded and not; against a socat echo round trip of the same request line over loopback
// in the same run. The client answers at once from its reading thread, so that the round
// trip is the server's and not the client's; it runs where socat does (on this process's
// CPU in the pinned run). The voluntary context switches of this process per request count
// the server's hand-offs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_custom/cps_socket.h"
#include "qbench/context_switches.h"
#include "qbench/peer_cpus.h"
#include "qbench/peer_ratio.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"

namespace {

using Clock = std::chrono::steady_clock;

class NoEvents : public gnxhost::CpsListener {
 public:
  void setEventData(const gnxhost::cpci::CPCDataResponseXMLHandler&) override {}
  void attrGroupDisconnected(const std::string&) override {}
  bool isShuttingDown() const override { return false; }
};

// A socket server with a client serving `groups` groups.
struct Served {
  NoEvents events;
  std::unique_ptr<gnxhost::CPS_Socket> socket;
  std::unique_ptr<qtest::ChildProcess> client;
  int groups = 0;
  int client_cpu = -1;  // the pinned CPU the client was started for (-1: unpinned)
};

Served* Serve(int groups, bool threaded) {
  static std::map<std::pair<int, bool>, std::unique_ptr<Served>> all;
  auto& slot = all[{groups, threaded}];
  // Started again for the pinned run, as socat is, so that the client shares this
  // process's CPU there.
  if (slot && slot->client_cpu == qbench::PeerCpus::PinnedCpu()) return slot.get();
  slot.reset();
  slot = std::make_unique<Served>();
  slot->groups = groups;
  slot->client_cpu = qbench::PeerCpus::PinnedCpu();
  slot->socket = std::make_unique<gnxhost::CPS_Socket>(&slot->events, gnxhost::CpsLimits{});
  slot->socket->open(0);
  slot->socket->startListenerThread();
  std::vector<std::string> command{CPCI_ANSWERING_CLIENT, "--port",
                                   std::to_string(slot->socket->port()), "--groups",
                                   std::to_string(groups)};
  if (threaded) command.push_back("--threaded");
  slot->client = std::make_unique<qtest::ChildProcess>(qbench::PeerCpus::Server(command));
  auto until = Clock::now() + std::chrono::seconds(20);
  while (!slot->socket->isAttrGroupConnected("G" + std::to_string(groups - 1)) &&
         Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return slot.get();
}

void ReportLatencies(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p99_us"] =
      micros[(micros.size() * 99) / 100 < micros.size() ? (micros.size() * 99) / 100
                                                        : micros.size() - 1];
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(micros.size()), benchmark::Counter::kIsRate);
}

void BM_CustomProviderRequest(benchmark::State& state) {
  Served* served = Serve(static_cast<int>(state.range(0)), state.range(1) != 0);
  if (!served->socket->isAttrGroupConnected("G0")) {
    state.SkipWithError("the client did not register");
    return;
  }
  std::vector<double> micros;
  int next = 0;
  qbench::ContextSwitches switches;  // of this process's threads: the server's hand-offs
  for (auto _ : state) {
    int32_t flag = 0, code = 0;
    auto started = Clock::now();
    auto response = served->socket->collectData("G" + std::to_string(next++ % served->groups),
                                                &flag, &code, "R", nullptr, nullptr);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    if (!response || response->rows().size() != 1) {
      state.SkipWithError("no rows");
      break;
    }
  }
  switches.Report(state);
  ReportLatencies(state, micros);
}
BENCHMARK(BM_CustomProviderRequest)
    ->ArgsProduct({{1, 10, 100}, {0, 1}})
    ->ArgNames({"groups", "threaded"})
    ->UseRealTime();

// The same request line through socat's echo, read back up to its line feed.
void BM_SocatEcho(benchmark::State& state) {
  static std::unique_ptr<qtest::ChildProcess> socat;
  static uint16_t port = 0;
  // Started again for the pinned run, so that socat and its echoes share this process's
  // CPU there rather than keep the unpinned run's placement.
  static int socat_cpu = -1;
  if (!socat || socat_cpu != qbench::PeerCpus::PinnedCpu()) {
    socat.reset();
    socat_cpu = qbench::PeerCpus::PinnedCpu();
    qtest::LoopbackSocket free = qtest::BindLoopback(SOCK_STREAM);
    port = free.port;
    close(free.fd);
    socat = std::make_unique<qtest::ChildProcess>(qbench::PeerCpus::Server(
        {"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
         "EXEC:cat"}));
  }
  int fd = -1;
  auto until = Clock::now() + std::chrono::seconds(10);
  while (fd < 0 && Clock::now() < until) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (fd < 0) {
    state.SkipWithError("socat did not listen (Debian package socat)");
    return;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string line =
      "<dataRequest id=\"0\" requestStartedID=\"R\"><attrGroup name=\"G0\"/></dataRequest>\n";
  std::vector<double> micros;
  char buffer[4096];
  for (auto _ : state) {
    auto started = Clock::now();
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
      state.SkipWithError("send failed");
      break;
    }
    size_t got = 0;
    while (got < line.size()) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    if (got < line.size()) {
      state.SkipWithError("echo ended");
      break;
    }
  }
  close(fd);
  ReportLatencies(state, micros);
}
BENCHMARK(BM_SocatEcho)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"data requests per second: custom provider (1 group) / socat echo",
              "BM_CustomProviderRequest/groups:1/threaded:0", "BM_SocatEcho",
              "requests_per_second"},
             {"p99 of a data request: custom provider (100 groups, threaded) / socat echo",
              "BM_CustomProviderRequest/groups:100/threaded:1", "BM_SocatEcho", "p99_us"}})
