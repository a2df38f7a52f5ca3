// Rows per second by dp_InputData (1 and 100 rows a request, over UDP and over a TCP
// session) to the host's data callback, against the socket provider over the same
// transport in the same engine (an ASFS provider runs both servers) and rsyslogd's imudp
// and imtcp fed the same rows in the same run; the ratios are printed. Every dp_InputData
// is one synchronous round trip, and every row one exchange with the link, which the
// figures show. The senders of the socket provider and of rsyslogd send as fast as the
// socket takes the rows; the socket provider itself pauses 50 ms after every tenth record
// of a read (its share for one sender), so its pair is two ways of the engine's own, a
// "self" row, and rsyslogd is the peer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "qavclient/qavclient.h"
#include "qbench/peer_ratio.h"
#include "qfn/bss1.h"
#include "rsyslog_peer.h"
#include "xdpudp/anchor.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_api.h"

struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace {

using namespace qbench_rows;
constexpr int kRowsPerIteration = 200;

std::atomic<long> rows_seen{0};

int OnData(const char*, const char*, const char*, const char*, const QAVP_AttributePair*,
           int count) {
  if (count > 0) ++rows_seen;
  return 0;
}

// An ASFS provider: the API server and the socket server of one engine.
struct Provider {
  void* handle = nullptr;
  int apiPort = 0;
  int socketPort = 0;
  bool loaded = false;
  Provider() {
    apiPort = FreePort(SOCK_DGRAM);
    socketPort = FreePort(SOCK_STREAM);
    std::ofstream(Directory() + "/BENCH.mdl")
        << "//APPL BENCH\n//NAME ROWS E 300\n//SOURCE SOCK 127.0.0.9\n//ATTRIBUTES ';'\n"
           "Name D 32\nValue C 999999\n";
    BSS1_PutEnv(("QAV_WORK_PATH=" + Directory() + "/").c_str());
    BSS1_PutEnv(("QAVP_DP_PORT=" + std::to_string(socketPort)).c_str());
    BSS1_PutEnv(("QAVP_API_DPAPI_PORT=" + std::to_string(apiPort)).c_str());
    BSS1_PutEnv("QAV_DP_HOSTNAME=127.0.0.1");
    setenv("QAVP_API_DPAPI_PORT", std::to_string(apiPort).c_str(), 1);
    setenv("QAVP_API_DPAPI_HOST", "127.0.0.1", 1);
    QAV0_InitializeProductSpec(nullptr, 1);
    if (QAVP_StartCommonProvider(&handle, QAVP_DP_ASFS) != 0) {
      handle = nullptr;
      return;
    }
    QAVP_RegisterDataCallback(handle, OnData);
    const std::string api =
        "//APPL BENCHAPI\n//NAME APIROWS E 300\n//SOURCE API\n//ATTRIBUTES ';'\nName D 32\n"
        "Value C 999999\n";
    loaded = QAVP_LoadMetafile(handle, api.c_str(), static_cast<int>(api.size() + 1)) == 0;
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

// One request of perRequest rows through the client library.
bool InputRows(DP_API_Handle* handle, int perRequest, long* next) {
  int status = 0;
  char* user = nullptr;
  if (dp_AllocateBuffer(handle, &user, 64 * perRequest + 64, &status) != 1) return false;
  bool ok = true;
  for (int i = 0; i < perRequest && ok; ++i) {
    std::string name = "row" + std::to_string((*next)++);
    ok = dp_FormatBufferData(user, name.data(), static_cast<int>(name.size()), 0, &status) == 1 &&
         dp_FormatBufferData(user, "1", 1, 0, &status) == 1 &&
         dp_FormatBufferData(user, "\n", 1, 0, &status) == 1;
  }
  ok = ok && dp_InputData(user, &status) == 1;
  dp_FreeBuffer(user, &status);
  return ok;
}

void BM_ApiRows(benchmark::State& state) {
  Provider& provider = TheProvider();
  if (provider.handle == nullptr || !provider.loaded) {
    state.SkipWithError("the ASFS provider did not start or load its API metafile");
    return;
  }
  bool tcp = state.range(0) == 1;
  int perRequest = static_cast<int>(state.range(1));
  int status = 0;
  DP_API_Handle* handle = dp_AllocateHandle(&status);
  if (handle == nullptr || (tcp && dp_OpenSession(handle, &status) != 1) ||
      dp_BeginInput(handle, "BENCHAPI", "APIROWS", &status) != 1) {
    state.SkipWithError(
        ("the API partner could not begin input, status " + std::to_string(status)).c_str());
    if (handle != nullptr) dp_FreeHandle(handle, &status);
    return;
  }
  long next = 0;
  for (auto _ : state) {
    long target = rows_seen + kRowsPerIteration;
    for (int sent = 0; sent < kRowsPerIteration; sent += perRequest)
      if (!InputRows(handle, perRequest, &next)) {
        state.SkipWithError("dp_InputData failed");
        break;
      }
    if (!WaitUntil([&] { return rows_seen >= target; }, 60)) {
      state.SkipWithError("rows did not reach the data callback");
      break;
    }
  }
  dp_EndInput(handle, &status);
  if (tcp) dp_CloseSession(handle, &status);
  dp_FreeHandle(handle, &status);
  state.counters["rows_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRowsPerIteration, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApiRows)
    ->ArgsProduct({{0, 1}, {1, 100}})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Sends the rows to 127.0.0.1:port, perBuffer records a datagram or a write: from the
// given datagram socket, else from a socket of its own, closed at the end.
void SendLines(int type, int port, const std::string& first, int count, int perBuffer, long* next,
               int datagramSocket = -1) {
  const bool own = datagramSocket < 0;
  int s = own ? socket(AF_INET, type, 0) : datagramSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (type == SOCK_STREAM) connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  auto send_bytes = [&](const std::string& bytes) {
    sendto(s, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
           sizeof address);
  };
  if (!first.empty()) send_bytes(first);
  for (int sent = 0; sent < count;) {
    std::string buffer;
    for (int i = 0; i < perBuffer && sent < count; ++i, ++sent)
      buffer += "row" + std::to_string((*next)++) + ";1\n";
    send_bytes(buffer);
  }
  if (!own) return;
  // Closed once the rows are in, so that the connection's end follows them.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  close(s);
}

void BM_SocketRows(benchmark::State& state) {
  Provider& provider = TheProvider();
  if (provider.handle == nullptr) {
    state.SkipWithError("the ASFS provider did not start");
    return;
  }
  int perBuffer = static_cast<int>(state.range(1));
  long next = 0;
  int type = state.range(0) == 0 ? SOCK_DGRAM : SOCK_STREAM;
  // Datagrams come from one socket, as from a sender that keeps its port. The provider
  // sets up a sender it does not know yet and drops a stranger's datagrams beyond the few
  // it keeps meanwhile: one row first makes the sender known, so that the timed rows
  // measure the provider's pace, not its set-up.
  int datagrams = type == SOCK_DGRAM ? socket(AF_INET, SOCK_DGRAM, 0) : -1;
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } closer{datagrams};
  long first = rows_seen + 1;
  SendLines(type, provider.socketPort, "//BENCH.mdl\n", 1, 1, &next, datagrams);
  if (!WaitUntil([&] { return rows_seen >= first; }, 60)) {
    state.SkipWithError("the first socket row did not reach the data callback");
    return;
  }
  for (auto _ : state) {
    long target = rows_seen + kRowsPerIteration;
    SendLines(type, provider.socketPort, "//BENCH.mdl\n", kRowsPerIteration, perBuffer, &next,
              datagrams);
    if (!WaitUntil([&] { return rows_seen >= target; }, 60)) {
      state.SkipWithError("socket rows did not reach the data callback");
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
  long next = 0;
  for (auto _ : state) {
    long target = rsyslog.Rows() + kRowsPerIteration;
    SendLines(type, type == SOCK_DGRAM ? rsyslog.udpPort : rsyslog.tcpPort, "", kRowsPerIteration,
              static_cast<int>(state.range(1)), &next);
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

QBENCH_MAIN({{"API rows per second: dp_InputData / socket provider", "BM_ApiRows", "BM_SocketRows",
              "rows_per_second", "", qbench::Better::kHigher, "", true},
             {"API rows per second: dp_InputData / rsyslogd", "BM_ApiRows", "BM_Rsyslog",
              "rows_per_second", "", qbench::Better::kHigher}})
