// The stand-alone provider's link to its data collector: dp_data rows per second over
// loopback TCP, each sent through the TCP/IP transport and answered through the receive
// task, against socat sending the same request bytes to the same collector double over
// loopback TCP (no replies sent or waited for). The ratio is printed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "stream_peer.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_requests.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"
#include "xdpudp/storage.h"
#include "xdpudp/tcpip_transport.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kSocatBatch = 5000;

Bytes Be16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One row of two attributes, as the link sends it.
Bytes DataRequest() {
  return datacollector::Message({{16, Be16(datacollector::kDpData)},
                                 {128, Be32(0x01020304)},
                                 {112, Be16(17)},
                                 {80, Text("Name")},
                                 {81, Text("row of the benchmark")},
                                 {80, Text("Count")},
                                 {81, Be32(42)}});
}

void BM_LinkRows(benchmark::State& state) {
  datacollector::StreamPeer collector;
  DP_Anchor* anchor = QAVP_StartupInitialization(1);
  if (!collector.ok() || anchor == nullptr) {
    state.SkipWithError("no collector double or anchor");
    return;
  }
  QAV0_PutEnv("QAVP_DCH_HOST=127.0.0.1");
  QAV0_PutEnv(("QAVA_DCH_PORT=" + std::to_string(collector.port())).c_str());
  {
    DCHcomm comm;
    comm.pDPAB = anchor;
    comm.pTransport = xdpudp::TcpipTransport();
    qth::pthread_mutex_lock(&comm.DCHClientSignalMutex);
    QAVP_TCPIP_WaitDCHcomeOnline(&comm);
    Bytes request = DataRequest();
    int64_t rows = 0;
    bool failed = comm.CommType != QAVP_COMM_TCP;
    for (auto _ : state) {
      if (failed) break;
      QAVP_DCHsendAndReceive(static_cast<int32_t>(request.size()), request.data(), &comm, 0,
                             xdpudp::kDataWaits);
      if (comm.status != QAVP_DCH_OK) failed = true;
      ++rows;
    }
    if (failed) state.SkipWithError("the link did not take its rows");
    state.counters["rows_per_second"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    BSS1_GetLock(&comm.HandleLock);
    if (comm.socket > 0) close(comm.socket);
    comm.socket = 0;
    BSS1_ReleaseLock(&comm.HandleLock);
    qth::pthread_mutex_unlock(&comm.DCHClientSignalMutex);
    qth::pthread_mutex_lock(&comm.ReceiveTaskMutex);
    qth::pthread_mutex_unlock(&comm.ReceiveTaskMutex);
  }
  QAVP_ReleaseGlobalResources(anchor, 0);
}

void BM_SocatRows(benchmark::State& state) {
  std::string file = qbench::ScratchDirectory("bench_collector_link") + "/requests.bin";
  {
    Bytes request = DataRequest();
    std::string bytes;
    for (int i = 0; i < kSocatBatch; ++i)
      bytes.append(reinterpret_cast<const char*>(request.data()), request.size());
    qbench::WriteFile(file, bytes);
  }
  int64_t rows = 0;
  for (auto _ : state) {
    datacollector::StreamPeer collector;
    // socat reads no replies: none is sent, so that a reply cannot reset the connection
    // before the collector has read every request.
    collector.ScriptFor(datacollector::kDpData,
                        std::vector<int>(kSocatBatch, datacollector::kNoAnswer));
    std::string command = "socat -u FILE:" + file +
                          " TCP:127.0.0.1:" + std::to_string(collector.port()) + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("socat is missing or failed");
      break;
    }
    if (!collector.WaitForRequests(kSocatBatch, 10000)) {
      state.SkipWithError("the collector did not get socat's requests");
      break;
    }
    rows += kSocatBatch;
  }
  unlink(file.c_str());
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_LinkRows)->UseRealTime();
BENCHMARK(BM_SocatRows)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"dp_data rows per second over loopback TCP: link / socat", "BM_LinkRows/real_time",
              "BM_SocatRows/real_time", "rows_per_second"}})
