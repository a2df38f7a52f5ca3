// 1,000 log entries written as the service manager writes them (open, append, close per
// entry, so the log is whole on disk after each) against one stream kept open and flushed
// after every line.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "svcbase/log.h"

namespace {

constexpr int kLines = 1000;
const std::string kLine = "CQvrConfigApp::GetMovantaHome method entry\n";

std::string BenchFile(const char* name) {
  static const std::string directory = qbench::ScratchDirectory("bench_svcpanel_log");
  return directory + "/" + name;
}

void Layer_LogWrite(benchmark::State& state) {
  std::string path = BenchFile("layer");
  svcbase::ServiceLog log;
  if (!log.Open(path)) {
    state.SkipWithError("cannot open the log");
    return;
  }
  for (auto _ : state)
    for (int i = 0; i < kLines; ++i) benchmark::DoNotOptimize(log.Write(kLine));
  ::unlink(path.c_str());
}
BENCHMARK(Layer_LogWrite)->UseRealTime();

void Plain_OpenStream(benchmark::State& state) {
  std::string path = BenchFile("plain");
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr) {
    state.SkipWithError("cannot open the stream");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kLines; ++i) {
      std::string entry = svcbase::LogStamp(svcbase::LocalNow()) + kLine;
      std::fwrite(entry.data(), 1, entry.size(), file);
      std::fflush(file);
    }
  }
  std::fclose(file);
  ::unlink(path.c_str());
}
BENCHMARK(Plain_OpenStream)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"time per 1,000 lines: open and close per entry / stream kept open", "Layer_LogWrite",
              "Plain_OpenStream"}})
