// The log monitor's format files: reading a format file of 10,000 blocks and generating
// its MDL text, against splitting the same file into its words with a hand-written loop
// (the least any reader of the file does) in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "qbench/peer_ratio.h"
#include "qlogfmt/format_settings.h"
#include "qlogfmt/ujx_config.h"

namespace {

constexpr int kBlocks = 10000;

class BenchSettings : public gnxhost::FormatSettings {
 public:
  const char* getenv(const char* name) override {
    return std::string(name) == "LogSources" ? "/var/log/app.log,/var/log/other.log" : nullptr;
  }
  const char* getConfFile() const override { return "/opt/quendal/config/bench.conf"; }
};

// Blocks of a few kinds: plain ones, ones that follow a base block, multi-line records,
// PRINTF slots and host-name slots.
std::string FormatFileText() {
  std::ostringstream text;
  text << "// format file of the log monitor benchmark\n";
  for (int i = 0; i < kBlocks; ++i) {
    text << "FORMAT Class_" << i;
    if (i % 10 != 0) text << " FOLLOWS Class_" << (i / 10 * 10);
    text << "\n";
    if (i % 100 == 7)
      text << "%t ERROR " << i << ": %s%n%s*\n";
    else
      text << "%t [app.module" << i % 37 << "] %12s user=%s %s*\n";
    text << "severity 'WARNING'\nmsg $4\n-user $3\n";
    if (i % 3 == 0) text << "origin DEFAULT\nsource FILENAME\n";
    if (i % 5 == 0) text << "summary PRINTF(\"%s by %s\", msg, user)\n";
    text << "END\n\n";
  }
  return text.str();
}

const std::string& FormatFile() {
  static const std::string path = [] {
    std::string name = "/tmp/bench_log_monitor_" + std::to_string(getpid()) + ".fmt";
    std::ofstream(name, std::ios::binary) << FormatFileText();
    return name;
  }();
  return path;
}

void BM_ReadFmtAndMdl(benchmark::State& state) {
  BenchSettings settings;
  size_t bytes = 0;
  for (auto _ : state) {
    gnxhost::UJXConfig config(&settings, FormatFile().c_str(), "BC", "Log_Events", nullptr);
    if (config.getError() != 0) state.SkipWithError("the format file did not parse");
    std::string mdl = config.mdlStream();
    bytes = mdl.size();
    benchmark::DoNotOptimize(mdl.data());
  }
  state.counters["mdl_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReadFmtAndMdl)->Unit(benchmark::kMillisecond);

void BM_SplitWords(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(FormatFile(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t words = 0;
    bool inside = false;
    for (char c : text) {
      bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
      words += !blank && !inside;
      inside = !blank;
    }
    benchmark::DoNotOptimize(words);
  }
}
BENCHMARK(BM_SplitWords)->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per 10,000-block format file: ReadFmt and MDL text / splitting it into words",
              "BM_ReadFmtAndMdl", "BM_SplitWords"}})
