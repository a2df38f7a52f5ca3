// Rows per second through dp_formatData and dp_data (a new socket and a name resolution
// per call) against a loop that keeps one socket to the same data-collector stand-in, as
// an outside program written with plain sockets would.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "datagram_peer.h"
#include "qavfeed/dch_api.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"

namespace {

datacollector::DatagramPeer* g_peer = nullptr;
const std::vector<uint8_t> kStatusZero = {0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00,
                                          0x0A, 0x00, 0x11, 0,    0,    0,    0};

void BM_RowsThroughTheClient(benchmark::State& state) {
  for (auto _ : state) {
    char* row = nullptr;
    int size = 0, status = -1;
    // Both calls work on the same row and size, so A1 and B2 travel in one row. Status is checked
    // after each call, before the next one can overwrite it.
    if (!qbench::Require(
            state,
            dp_formatData(&status, &row, &size, "A1", "xy", 2, 'D') == 0 && status == 0 &&
                dp_formatData(&status, &row, &size, "B2", "zz", 2, 'D') == 0 && status == 0,
            "dp_formatData failed") ||
        !qbench::Require(state, dp_data(&status, 7, 0x11, &row) == 0 && status == 0,
                         "dp_data failed"))
      break;
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RowsOverOneSocket(benchmark::State& state) {
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(g_peer->port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a datagram socket this exchanges nothing; it fixes the peer, so send needs no address and
  // recv takes datagrams from that peer only.
  connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The same 62 bytes the client sends for the row above.
  const uint8_t row[] = {0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x10,
                         0x30, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x80, 0x00, 0x00, 0x00, 0x07,
                         0x00, 0x00, 0x00, 0x08, 0x00, 0x70, 0x00, 0x11, 0x00, 0x00, 0x00,
                         0x08, 0x00, 0x50, 'A',  '1',  0x00, 0x00, 0x00, 0x08, 0x00, 0x51,
                         'x',  'y',  0x00, 0x00, 0x00, 0x08, 0x00, 0x50, 'B',  '2',  0x00,
                         0x00, 0x00, 0x08, 0x00, 0x51, 'z',  'z'};
  char reply[64];
  for (auto _ : state) {
    pollfd wait = {sock, POLLIN, 0};
    // The wait is limited to 5 seconds, since a lost datagram would otherwise leave recv blocked
    // forever.
    if (!qbench::Require(state,
                         send(sock, row, sizeof row, 0) == static_cast<ssize_t>(sizeof row) &&
                             poll(&wait, 1, 5000) == 1 && recv(sock, reply, sizeof reply, 0) > 0,
                         "no reply"))
      break;
  }
  close(sock);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Much of an iteration is spent waiting for the other thread, which CPU time would leave out, so
// the rates are based on wall-clock time.
BENCHMARK(BM_RowsThroughTheClient)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RowsOverOneSocket)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  datacollector::DatagramPeer peer;
  if (!peer.ok()) return 1;
  g_peer = &peer;
  // Set before the collector thread starts, because changing the environment while another thread
  // reads it is a data race.
  setenv("QAV_DCH_HOSTNAME", "127.0.0.1", 1);
  setenv("QAVA_DCH_ADDR", "127.0.0.1", 1);
  setenv("QAVA_DCH_PORT", std::to_string(peer.port()).c_str(), 1);
  std::atomic<bool> done{false};
  // The stand-in answers every row with status 0.
  std::thread collector([&] {
    // The flag is looked at only between Receive calls, so the thread ends after the current one
    // returns.
    while (!done) {
      datacollector::Datagram request;
      if (peer.Receive(&request, 1)) peer.Send(kStatusZero, request.sender);
    }
  });
  int result =
      qbench::RunWithRatios(argc, argv,
                            {{"rows/s: dp_formatData and dp_data / one plain socket",
                              "BM_RowsThroughTheClient", "BM_RowsOverOneSocket", "rows/s"}},
                            qbench::Placement::kUnpinnedAndPinned);
  // The flag must be set before join, or join would wait forever. The join must come before main
  // returns, because the thread uses peer and done by reference and destroying a joinable
  // std::thread ends the program.
  done = true;
  collector.join();
  return result;
}
