// The log monitor: reading a format file of 10,000 blocks and generating its MDL text,
// against splitting the same file into its words with a hand-written loop (the least any
// reader of the file does); and rows per second through the engine's data callback into a
// sampled group fed from 1 and 10 sources, against `tail -F` passing the same lines of the
// same number of files on to a line count. Both pairs run in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake_engine_control.h"
#include "gnxhost_logmonitor/log_monitor_query_class.h"
#include "gnxhost_results/metric.h"
#include "qbench/peer_ratio.h"
#include "qlogfmt/format_settings.h"
#include "qlogfmt/ujx_config.h"
#include "qtest/child_process.h"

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

// Rows that both sides carry per iteration, spread over the sources in turn.
constexpr int kRows = 20000;
constexpr int kMaxSources = 10;

// The attributes of row i, as the engine would hand them over and as a log line holds them.
std::string Message(int i) {
  return "volume" + std::to_string(i % 97) + " at " + std::to_string(i % 100) + "% of its space";
}
std::string Code(int i) { return std::to_string(4000 + i % 13); }
std::string SourceName(int source) { return "app" + std::to_string(source); }

// The directory of the log files the peer follows, made once and removed at the end.
const std::string& LogDirectory() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/bench_log_monitor.XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return dir;
}

// The kRows lines spread over sources files as the rows are spread over the sources.
std::vector<std::string> LogFiles(int sources) {
  std::vector<std::string> files;
  std::vector<std::ofstream> out;
  for (int s = 0; s < sources; ++s) {
    files.push_back(LogDirectory() + "/" + std::to_string(sources) + "_" + SourceName(s) + ".log");
    out.emplace_back(files.back(), std::ios::binary | std::ios::trunc);
  }
  for (int i = 0; i < kRows; ++i) out[i % sources] << Message(i) << ';' << Code(i) << '\n';
  return files;
}

void AddMetric(gnxhost::LogMonitorQueryClass& group, const char* name, int32_t type) {
  auto* metric = new gnxhost::Metric();
  metric->setPortavaName(name);
  metric->setMetricName(name);
  metric->setRawMetricType(type);
  metric->setSize(64);
  group.addMetric(metric);
}

void BM_RowsIntoSampledGroup(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  setenv("QUENDAL_LIB_DIR", LOG_MONITOR_FAKE_ENGINE_DIR, 1);
  const std::string mdl = "//APPL KXD\n//NAME Log_Lines S 300 @Log lines\n//SOURCE FILE '" +
                          LogDirectory() + "/app.log'\n//ATTRIBUTES ';'\n";
  gnxhost::LogMonitorQueryClass group("KXDAGENT", "Log_Lines", mdl.c_str(), "Source", nullptr);
  AddMetric(group, "Source", gnxhost::STRING_DATA);
  AddMetric(group, "Message", gnxhost::STRING_DATA);
  AddMetric(group, "Code", gnxhost::NUMERIC_DATA);
  group.start();
  if (!group.isLibraryBound()) state.SkipWithError("the fake engine did not load");

  // The engine reports the records of what it read in one turn of its thread.
  std::vector<std::string> messages, codes, names, files;
  for (int s = 0; s < sources; ++s) {
    names.push_back(SourceName(s));
    files.push_back(LogDirectory() + "/" + names.back() + ".log");
  }
  std::vector<QAVP_AttributePair> pairs;
  for (int i = 0; i < kRows; ++i) {
    messages.push_back(Message(i));
    codes.push_back(Code(i));
  }
  for (int i = 0; i < kRows; ++i) {  // after the texts: their addresses are kept
    pairs.push_back({"Message", messages[i].c_str()});
    pairs.push_back({"Code", codes[i].c_str()});
  }
  std::vector<FakeEngine_Row> rows;
  for (int i = 0; i < kRows; ++i)
    rows.push_back({names[i % sources].c_str(), files[i % sources].c_str(), &pairs[2 * i], 2});
  for (auto _ : state) {
    if (FakeEngine_SendRows("KXD", "Log_Lines", rows.data(), kRows) != 0) {
      state.SkipWithError("the engine has no data callback");
      break;
    }
    group.collectData(nullptr);
    if (group.getResultInstanceCount() != kRows) {
      state.SkipWithError("rows are missing");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RowsIntoSampledGroup)
    ->Arg(1)
    ->Arg(kMaxSources)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// tail -F from the start of each file, counted by head and wc once all lines have passed.
void BM_TailFollow(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  std::string command = "tail -q -n +1 -F";
  for (const std::string& file : LogFiles(sources)) command += " '" + file + "'";
  command += " | head -n " + std::to_string(kRows) + " | wc -l";
  for (auto _ : state) {
    qtest::ChildProcess tail({"sh", "-c", command});
    std::string counted = tail.ReadLine(60);
    tail.Finish(0);  // tail follows on: it and its pipeline end here
    if (counted != std::to_string(kRows)) {
      state.SkipWithError("tail passed on another count of lines");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TailFollow)->Arg(1)->Arg(kMaxSources)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int result = qbench::RunWithRatios(
      argc, argv,
      {{"time per 10,000-block format file: ReadFmt and MDL text / splitting it into words",
        "BM_ReadFmtAndMdl", "BM_SplitWords"},
       {"time per 20,000 log rows (1 and 10 sources): data callback into a sampled group / "
        "tail -F | wc -l",
        "BM_RowsIntoSampledGroup", "BM_TailFollow"}},
      qbench::Placement::kUnpinnedAndPinned);
  std::error_code ignored;
  std::filesystem::remove_all(LogDirectory(), ignored);
  std::filesystem::remove(FormatFile(), ignored);
  return result;
}
