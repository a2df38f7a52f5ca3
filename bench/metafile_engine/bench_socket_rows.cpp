// Rows per second from socket partners to the host's data callback (UDP and TCP, 1 and 100
// records a buffer), against rsyslogd (a configuration of its own, imudp and imtcp to a
// file) fed the same lines in the same run; the ratio is printed. The socket provider
// pauses 50 ms after every tenth record of a buffer, so about 200 rows a second is its cap.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "qbench/peer_ratio.h"
#include "qfn/bss1.h"
#include "qtest/child_process.h"
#include "rsyslog_peer.h"
#include "xdpudp/anchor.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_api.h"

struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace {

using namespace qbench_rows;
using Clock = std::chrono::steady_clock;
constexpr int kRowsPerIteration = 200;

std::atomic<long> rows_seen{0};

int OnData(const char*, const char*, const char*, const char*, const QAVP_AttributePair*,
           int count) {
  if (count > 0) ++rows_seen;
  return 0;
}

// Sends the rows to 127.0.0.1:port, `perBuffer` records a datagram or a write.
class Sender {
 public:
  Sender(int type, int port, const std::string& association) : type_(type) {
    socket_ = socket(AF_INET, type, 0);
    address_.sin_family = AF_INET;
    address_.sin_port = htons(static_cast<uint16_t>(port));
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (type == SOCK_STREAM)
      connect(socket_, reinterpret_cast<sockaddr*>(&address_), sizeof address_);
    if (!association.empty()) Send(association);
  }
  ~Sender() { close(socket_); }
  void Send(const std::string& bytes) {
    if (type_ == SOCK_STREAM)
      send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    else
      sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address_),
             sizeof address_);
  }
  void Rows(int count, int perBuffer, long* next) {
    for (int sent = 0; sent < count;) {
      std::string buffer;
      for (int i = 0; i < perBuffer && sent < count; ++i, ++sent)
        buffer += "row" + std::to_string((*next)++) + ";1\n";
      Send(buffer);
      // UDP has no flow control: a partner paces itself to what the server takes.
      if (type_ == SOCK_DGRAM) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

 private:
  int type_;
  int socket_ = -1;
  sockaddr_in address_{};
};

struct Provider {
  void* handle = nullptr;
  int port = 0;
  Provider() {
    port = FreePort(SOCK_STREAM);
    std::ofstream(Directory() + "/BENCH.mdl")
        << "//APPL BENCH\n//NAME ROWS E 300\n//SOURCE SOCK 127.0.0.9\n//ATTRIBUTES ';'\n"
           "Name D 32\nValue C 999999\n";
    BSS1_PutEnv(("QAV_WORK_PATH=" + Directory() + "/").c_str());
    BSS1_PutEnv(("QAVP_DP_PORT=" + std::to_string(port)).c_str());
    BSS1_PutEnv("QAV_DP_HOSTNAME=127.0.0.1");
    QAV0_InitializeProductSpec(nullptr, 1);
    if (QAVP_StartCommonProvider(&handle, QAVP_DP_SOCK) == 0)
      QAVP_RegisterDataCallback(handle, OnData);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ~Provider() {
    if (handle != nullptr) QAVP_StopCommonProvider(handle);
  }
};

Provider& TheProvider() {
  static Provider provider;
  return provider;
}

void BM_SocketRows(benchmark::State& state) {
  Provider& provider = TheProvider();
  if (provider.handle == nullptr) {
    state.SkipWithError("the SOCK provider did not start");
    return;
  }
  int type = state.range(0) == 0 ? SOCK_DGRAM : SOCK_STREAM;
  Sender sender(type, provider.port, "//BENCH.mdl\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  long next = 0;
  for (auto _ : state) {
    long target = rows_seen + kRowsPerIteration;
    sender.Rows(kRowsPerIteration, static_cast<int>(state.range(1)), &next);
    if (!WaitUntil([&] { return rows_seen >= target; }, 60)) {
      state.SkipWithError("rows did not reach the data callback");
      return;
    }
  }
  state.counters["rows_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRowsPerIteration, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SocketRows)
    ->ArgsProduct({{0, 1}, {1, 100}})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Rsyslog(benchmark::State& state) {
  Rsyslog& rsyslog = TheRsyslog();
  int type = state.range(0) == 0 ? SOCK_DGRAM : SOCK_STREAM;
  Sender sender(type, type == SOCK_DGRAM ? rsyslog.udpPort : rsyslog.tcpPort, "");
  long next = 0;
  for (auto _ : state) {
    long target = rsyslog.Rows() + kRowsPerIteration;
    sender.Rows(kRowsPerIteration, static_cast<int>(state.range(1)), &next);
    if (!WaitUntil([&] { return rsyslog.Rows() >= target; }, 60)) {
      state.SkipWithError("rsyslogd did not write the rows (is rsyslog installed?)");
      return;
    }
  }
  state.counters["rows_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRowsPerIteration, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Rsyslog)
    ->ArgsProduct({{0, 1}, {1, 100}})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"socket rows per second: engine / rsyslogd", "BM_SocketRows", "BM_Rsyslog",
              "rows_per_second", "", qbench::Better::kHigher}})
