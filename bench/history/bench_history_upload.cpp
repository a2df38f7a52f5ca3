// Rows per second and megabytes per second of an export of 10^5 short-term history rows
// to the warehouse-proxy double on loopback, against socat copying the same file over
// loopback TCP; the ratio of the two rates is printed from the same runs.
//
// The program sets up its settings, its history directory and the double before the
// first call of the history client (settings are read once per process).
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qrp/qrp.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "qys/base.h"
#include "qyslink/qyslink.h"

namespace {

constexpr int kRows = 100000;
constexpr size_t kRowSize = 72;

std::string g_dir, g_route, g_notify;
int g_pass = 0;

// kRows DSKTAB rows, their write time a second later on every pass so that each export
// finds all of them new.
void WriteHistory(int pass) {
  char now[16];
  JQExporterBase::genTimestamp(0, 0, 0, pass, now);
  std::vector<uint8_t> file(kRows * kRowSize, ' ');
  for (int i = 0; i < kRows; ++i) {
    uint8_t* row = &file[i * kRowSize];
    std::memset(row, 0, 4);
    char time[17];
    std::snprintf(time, sizeof time, "%.13s%03d", now, i % 1000);
    std::memcpy(row + 4, time, 16);
    std::memcpy(row + 20, "Primary:HOST:NT", 15);
    std::memcpy(row + 52, "C:", 2);
    uint32_t values[3] = {static_cast<uint32_t>(i % 100), static_cast<uint32_t>(10 + i), 900};
    std::memcpy(row + 60, values, sizeof values);  // little-endian host
  }
  std::ofstream(g_dir + "/DSKTAB", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

void BM_UploadToProxyDouble(benchmark::State& state) {
  int64_t rows = 0, bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WriteHistory(++g_pass);
    state.ResumeTiming();
    uint32_t status = QYS_ExportHistory(0, "DSKTAB", nullptr, "NO", "QRM", "DSKTAB", "WAREHOUSE",
                                        "DSKTAB", "Primary:HOST:NT", "", "qnduser", g_route.c_str(),
                                        g_notify.c_str(), nullptr, nullptr);
    if (status != 0) {
      state.SkipWithError(("export status " + std::to_string(status)).c_str());
      break;
    }
    rows += kRows;
    bytes += static_cast<int64_t>(kRows * kRowSize);
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(bytes);
}

void BM_SocatCopy(benchmark::State& state) {
  int64_t bytes = 0;
  WriteHistory(0);
  std::string file = g_dir + "/DSKTAB";
  for (auto _ : state) {
    state.PauseTiming();
    uint16_t port = qtest::FreeLoopbackPort(SOCK_STREAM);
    qtest::ChildProcess sink({"socat", "-u", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                              "OPEN:/dev/null"});
    usleep(100000);  // the listener is up
    state.ResumeTiming();
    int rc = system(("socat -u FILE:" + file + " TCP:127.0.0.1:" + std::to_string(port)).c_str());
    sink.Finish(20, SIGTERM);
    if (rc != 0) {
      state.SkipWithError("socat failed");
      break;
    }
    bytes += static_cast<int64_t>(kRows * kRowSize);
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(bytes / kRowSize), benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_UploadToProxyDouble)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SocatCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (system("command -v socat >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "needs socat\n");
    return 1;
  }
  setenv("QTRB_INTERFACELIST", "!127.0.0.1", 1);
  setenv("QTRB_INTERFACELIST_IPV6", "!::1", 1);
  setenv("QTR_TRANSPORT", "ip.udp ip.pipe use:n ip6.pipe use:n ip6.udp use:n http:0 https:0", 1);
  setenv("QYS_EXPORTLIMIT", "1000000", 1);
  g_dir = qtest::FreshDirectory("bench_history_upload");
  std::filesystem::copy_file(std::string(QUENDAL_SOURCE) + "/tests/fixtures/history/DSKTAB.hdr",
                             g_dir + "/DSKTAB.hdr");
  setenv("VEXO_HIST_DIR", g_dir.c_str(), 1);
  setenv("ATTRLIB", (std::string(QUENDAL_SOURCE) + "/tests/fixtures/history/attr").c_str(), 1);

  status__t st = 0;
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  rpc__use_family(2, address, &length, &st);
  g_notify = "ip:127.0.0.1[" + std::to_string(socket__inq_port(address, length, &st)) + "]";
  std::thread listener([] {
    status__t s = 0;
    rpc__listen(8, &s);
  });
  qtest::ChildProcess proxy({QYS_PROXY_DOUBLE, "-norows"});
  std::string ready = proxy.WaitFor("READY");
  g_route = "ip:127.0.0.1[" + ready.substr(ready.find("port=") + 5) + "]";
  // The double's reports are read away so that it never blocks on its output.
  std::thread drain([&proxy] {
    while (proxy.seen().size() < (1u << 30) && !proxy.ReadLine(3600).empty()) {
    }
  });

  int result = qbench::RunWithRatios(argc, argv,
                                     {{"MB/s of an export: history upload / socat",
                                       "BM_UploadToProxyDouble", "BM_SocatCopy", "MB/s"}},
                                     qbench::Placement::kUnpinnedAndPinned);
  proxy.Send("quit");
  drain.join();
  rpc__shutdown(&st);
  listener.join();
  return result;
}
