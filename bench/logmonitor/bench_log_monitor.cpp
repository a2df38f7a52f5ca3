// The log monitor: reading a format file of 10,000 blocks and generating its MDL text,
// against splitting the same file into its words with a hand-written loop (the least any
// reader of the file does); and rows per second through the engine's data callback into a
// sampled group fed from 1 and 10 sources, against `tail -F` passing the same lines of the
// same number of files on to a line count. Both pairs run in the same run. Then the real
// engine (libxdpudp.so of the build) watching real files: the time from an append to the
// group's row and rows per second for 1 and 10 sources, and the time to catch up with a
// new file after a create rotation, each beside `tail -F` on the same files.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "fake_engine_control.h"
#include "gnxhost_logmonitor/log_monitor_query_class.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/utf8_string.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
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
    std::string name = qbench::ScratchDirectory("bench_log_monitor_format") + "/blocks.fmt";
    qbench::WriteFile(name, FormatFileText());
    return name;
  }();
  return path;
}

void BM_ReadFmtAndMdl(benchmark::State& state) {
  BenchSettings settings;
  size_t bytes = 0;
  for (auto _ : state) {
    gnxhost::UJXConfig config(&settings, FormatFile().c_str(), "BC", "Log_Events", nullptr);
    if (!qbench::Require(state, config.getError() == 0, "the format file did not parse")) break;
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
  static const std::string dir = qbench::ScratchDirectory("bench_log_monitor");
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

// The sampled group's clock, moved on by each turn: rows that come after a source's rest
// begin a new sample, which replaces the source's rows; rows that follow at once continue
// the sample the last collection showed, and are added to it.
class TurnClock : public gnxhost::Clock {
 public:
  gnxhost::DpTime now() const override { return {seconds.load(), 0}; }
  void Rest() { seconds += gnxhost::LogMonitorQueryClass::kSampleCompleteSeconds; }

 private:
  std::atomic<int64_t> seconds{1'700'000'000};
};

void BM_RowsIntoSampledGroup(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  setenv("QUENDAL_LIB_DIR", LOG_MONITOR_FAKE_ENGINE_DIR, 1);
  const std::string mdl = "//APPL KXD\n//NAME Log_Lines S 300 @Log lines\n//SOURCE FILE '" +
                          LogDirectory() + "/app.log'\n//ATTRIBUTES ';'\n";
  TurnClock clock;  // outlives the group
  gnxhost::LogMonitorQueryClass group("KXDAGENT", "Log_Lines", mdl.c_str(), "Source", nullptr);
  group.setClock(&clock);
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
    clock.Rest();  // each turn is a sample of its own
    if (FakeEngine_SendRows("KXD", "Log_Lines", rows.data(), kRows) != 0) {
      state.SkipWithError("the engine has no data callback");
      break;
    }
    group.collectData(nullptr);
    if (const int shown = group.getResultInstanceCount(); shown != kRows) {
      state.SkipWithError(("a collection showed " + std::to_string(shown) + " rows of the turn's " +
                           std::to_string(kRows))
                              .c_str());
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

// ---- the real engine on real files ----

using Clock = std::chrono::steady_clock;
constexpr int kEngineRows = 5000;
constexpr int kRotatedRows = 1000;
constexpr int kWaitSeconds = 60;
// How long a group's sources rest before rows that begin new samples.
constexpr std::chrono::milliseconds kNewSamplesPause{2100};

// The engine's settings, once, before its first use in the process.
void EngineSettings() {
  static const bool done = [] {
    std::string work = LogDirectory() + "/work";
    std::filesystem::create_directories(work);
    setenv("QAV_WORK_PATH", (work + "/").c_str(), 1);
    setenv("QAVP_RB_PATH", ENGINE_RB_DIR, 1);
    setenv("QAV_DP_HOSTNAME", "benchhost", 1);
    setenv("QAV_USE_DOMAIN_NAME", "N", 1);
    return true;
  }();
  (void)done;
}

// The message of a row of an engine group, or "" for a row without one.
const char* MessageOf(const gnxhost::ResultInstance& row) {
  const gnxhost::ResultMetric* value = row.getResultMetric("Message");
  const gnxhost::UTF8String* text = value ? value->getUTF8StringData() : nullptr;
  return text && text->getUTF8Value() ? text->getUTF8Value() : "";
}

// How often a wait for rows looks at the group. A look costs a collection and, only once
// the group has enough rows, a walk over them: it may come often, so that the time of a
// run is the engine's and not the pause of its last look.
constexpr std::chrono::microseconds kLookPause{200};

// A sampled group of the application XDPBENCH (the engine library xdpudp itself) on its own
// files, one named source each, started on the real engine and watching them.
class EngineGroup {
 public:
  EngineGroup(int sources, const std::string& tag) {
    EngineSettings();
    setenv("QUENDAL_LIB_DIR", ENGINE_LIB_DIR, 1);
    std::string mdl = "//APPL XDP" + tag + "\n//NAME Bench_" + tag + " S 300 @Bench lines\n";
    for (int s = 0; s < sources; ++s) {
      files_.push_back(LogDirectory() + "/engine_" + tag + "_" + SourceName(s) + ".log");
      std::ofstream(files_.back(), std::ios::trunc) << "start;0\n";
      mdl += "//SOURCE FILE '" + files_.back() + "' MANAGEDSYSTEMNAME=" + SourceName(s) + "\n";
    }
    mdl += "//ATTRIBUTES ';'\nMessage D 64\nCode C 999999\n";
    group_ = std::make_unique<gnxhost::LogMonitorQueryClass>("XDPBENCH", ("Bench_" + tag).c_str(),
                                                             mdl.c_str(), "Source", nullptr);
    AddMetric(*group_, "Source", gnxhost::STRING_DATA);
    AddMetric(*group_, "Message", gnxhost::STRING_DATA);
    AddMetric(*group_, "Code", gnxhost::NUMERIC_DATA);
    group_->start();
    if (!group_->isLibraryBound()) return;
    // Every source delivers a "ready" line: the engine watches all the files.
    for (int s = 0; s < sources; ++s) {
      std::string ready = "ready" + std::to_string(s);
      auto until = Clock::now() + std::chrono::seconds(kWaitSeconds);
      while (!Holds(ready, 1) && Clock::now() < until) {
        Append(s, ready + ";0\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!Holds(ready, 1)) return;
    }
    // A pause: the rows that follow begin new samples of their sources.
    std::this_thread::sleep_for(kNewSamplesPause);
    ready_ = true;
    looks_ = 0;  // only the waits of the runs are counted
    look_time_ = collect_time_ = {};
  }
  bool ready() const { return ready_; }
  const std::string& file(int s) const { return files_[s]; }
  void Append(int s, const std::string& text) const {
    std::ofstream(files_[s], std::ios::app | std::ios::binary) << text;
  }
  // Whether the group, after a collection, holds count distinct rows whose messages begin
  // with prefix: a burst's rows continue their sources' samples, so the last collection of
  // a pass shows all of them together. The look is counted with its time and the part of
  // it that the collection took.
  bool Holds(const std::string& prefix, int count) {
    auto began = Clock::now();
    group_->collectData(nullptr);
    auto collected = Clock::now();
    group_->acquireResultsLock();
    bool holds = HoldsLocked(prefix, count);
    group_->releaseResultsLock();
    collect_time_ += collected - began;
    look_time_ += Clock::now() - began;
    ++looks_;
    return holds;
  }
  // Waits until the group holds count rows beginning with prefix, looking every
  // kLookPause; false after a minute, with held() the rows it held then.
  bool WaitFor(const std::string& prefix, int count) {
    auto until = Clock::now() + std::chrono::seconds(kWaitSeconds);
    while (!Holds(prefix, count)) {
      if (Clock::now() > until) {
        group_->acquireResultsLock();
        held_ = DistinctLocked(prefix);
        group_->releaseResultsLock();
        return false;
      }
      std::this_thread::sleep_for(kLookPause);
    }
    held_ = count;
    return true;
  }
  int held() const { return held_; }
  // The looks of the waits so far and the time they took (collections included), so that
  // a run can show how much of its time went to looking.
  int looks() const { return looks_; }
  Clock::duration look_time() const { return look_time_; }
  Clock::duration collect_time() const { return collect_time_; }

 private:
  // Under the results lock. The rows are walked only when there are count of them, and
  // their messages gathered only when count of them begin with prefix: most looks of a
  // wait find too few and cost no more than that.
  bool HoldsLocked(const std::string& prefix, int count) {
    if (group_->getResultInstanceCount() < count) return false;
    int beginning = 0;
    for (gnxhost::ListCursor row = group_->getResultInstanceCursor(); row.hasMoreElements();
         row.setToNext()) {
      auto* instance = static_cast<gnxhost::ResultInstance*>(row.getCurrentElement());
      beginning += std::strncmp(MessageOf(*instance), prefix.c_str(), prefix.size()) == 0;
    }
    return beginning >= count && DistinctLocked(prefix) >= count;
  }
  // Under the results lock: the distinct messages of the current rows that begin with
  // prefix.
  int DistinctLocked(const std::string& prefix) {
    std::unordered_set<std::string_view> messages;
    for (gnxhost::ListCursor row = group_->getResultInstanceCursor(); row.hasMoreElements();
         row.setToNext()) {
      std::string_view message =
          MessageOf(*static_cast<gnxhost::ResultInstance*>(row.getCurrentElement()));
      if (message.starts_with(prefix)) messages.insert(message);
    }
    return static_cast<int>(messages.size());
  }

  std::vector<std::string> files_;
  std::unique_ptr<gnxhost::LogMonitorQueryClass> group_;
  bool ready_ = false;
  int held_ = 0;
  int looks_ = 0;
  Clock::duration look_time_{};
  Clock::duration collect_time_{};
};

// The looks of a run's timed passes and the shares of their time that went to the looks
// and to the group's collections in them.
void CountLooks(benchmark::State& state, const EngineGroup& group, Clock::duration timed) {
  auto share = [&](Clock::duration part) {
    return std::chrono::duration<double>(part).count() /
           std::max(std::chrono::duration<double>(timed).count(), 1e-9);
  };
  state.counters["looks"] = benchmark::Counter(group.looks(), benchmark::Counter::kAvgIterations);
  state.counters["look_share"] = share(group.look_time());
  state.counters["collect_share"] = share(group.collect_time());
}

// One line appended to a file, until the group shows its row.
void BM_EngineAppendToRow(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  EngineGroup group(sources, "L" + std::to_string(sources));
  if (!group.ready()) {
    state.SkipWithError("the real engine did not watch the files");
    return;
  }
  int i = 0;
  Clock::duration timed{};
  for (auto _ : state) {
    auto began = Clock::now();
    std::string marker = "latency" + std::to_string(i) + " ";
    group.Append(i % sources, marker + ";1\n");
    if (!group.WaitFor(marker, 1)) {
      state.SkipWithError("a row never came");
      break;
    }
    timed += Clock::now() - began;
    ++i;
  }
  CountLooks(state, group, timed);
}
BENCHMARK(BM_EngineAppendToRow)
    ->Arg(1)
    ->Arg(kMaxSources)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One line appended to a file, until tail -F following the files prints it.
void BM_TailAppendToLine(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  std::vector<std::string> files;
  std::vector<std::string> command = {"tail", "-q", "-n", "0", "-F"};
  for (int s = 0; s < sources; ++s) {
    files.push_back(LogDirectory() + "/tail_" + std::to_string(sources) + "_" + SourceName(s) +
                    ".log");
    std::ofstream(files.back(), std::ios::trunc);
    command.push_back(files.back());
  }
  qtest::ChildProcess tail(command);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // tail opened the files
  int i = 0;
  for (auto _ : state) {
    std::string marker = "latency" + std::to_string(i);
    std::ofstream(files[i % sources], std::ios::app) << marker << ";1\n";
    std::string line;
    while ((line = tail.ReadLine(kWaitSeconds)).rfind(marker, 0) != 0 && !line.empty()) {
    }
    if (line.empty()) {
      state.SkipWithError("tail printed nothing");
      break;
    }
    ++i;
  }
  tail.Finish(0);
}
BENCHMARK(BM_TailAppendToLine)
    ->Arg(1)
    ->Arg(kMaxSources)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The pause between two timed passes of a group, not timed: the rows after it begin new
// samples of their sources, as after the group's start.
void NextSamples(benchmark::State& state) {
  state.PauseTiming();
  std::this_thread::sleep_for(kNewSamplesPause);
  state.ResumeTiming();
}

// Timed passes over one group: each but the first waits out kNewSamplesPause first.
const int kEnginePasses = qbench::ShortOrLong(2, 3);

// kEngineRows lines appended over the files (one write each), until the group holds them.
void BM_EngineRows(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  EngineGroup group(sources, "R" + std::to_string(sources));
  if (!group.ready()) {
    state.SkipWithError("the real engine did not watch the files");
    return;
  }
  int pass = 0;
  Clock::duration timed{};
  for (auto _ : state) {
    if (pass > 0) NextSamples(state);
    auto began = Clock::now();
    std::string prefix = "p" + std::to_string(pass++) + " ";
    std::vector<std::string> texts(static_cast<size_t>(sources));
    for (int i = 0; i < kEngineRows; ++i)
      texts[i % sources] += prefix + std::to_string(i) + " " + Message(i) + ";" + Code(i) + "\n";
    for (int s = 0; s < sources; ++s) group.Append(s, texts[s]);
    if (!group.WaitFor(prefix, kEngineRows)) {
      state.SkipWithError(("rows are missing: " + std::to_string(group.held())).c_str());
      break;
    }
    timed += Clock::now() - began;
  }
  state.SetItemsProcessed(state.iterations() * kEngineRows);
  CountLooks(state, group, timed);
}
BENCHMARK(BM_EngineRows)
    ->Arg(1)
    ->Arg(kMaxSources)
    ->Iterations(kEnginePasses)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same lines through tail -F following the same number of files, until all printed.
void BM_TailRows(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  std::vector<std::string> files;
  std::vector<std::string> command = {"tail", "-q", "-n", "0", "-F"};
  for (int s = 0; s < sources; ++s) {
    files.push_back(LogDirectory() + "/tailrows_" + std::to_string(sources) + "_" + SourceName(s) +
                    ".log");
    std::ofstream(files.back(), std::ios::trunc);
    command.push_back(files.back());
  }
  qtest::ChildProcess tail(command);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (auto _ : state) {
    std::vector<std::string> texts(static_cast<size_t>(sources));
    for (int i = 0; i < kEngineRows; ++i) texts[i % sources] += Message(i) + ";" + Code(i) + "\n";
    for (int s = 0; s < sources; ++s) std::ofstream(files[s], std::ios::app) << texts[s];
    int lines = 0;
    while (lines < kEngineRows && !tail.ReadLine(kWaitSeconds).empty()) ++lines;
    if (lines < kEngineRows) {
      state.SkipWithError("tail printed fewer lines");
      break;
    }
  }
  tail.Finish(0);
  state.SetItemsProcessed(state.iterations() * kEngineRows);
}
BENCHMARK(BM_TailRows)
    ->Arg(1)
    ->Arg(kMaxSources)
    ->Iterations(kEnginePasses)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A create rotation (the file renamed, a new empty one in its place) and kRotatedRows lines
// written to the new file, until the group holds all of them.
void BM_EngineCatchUpAfterRotation(benchmark::State& state) {
  EngineGroup group(1, "C");
  if (!group.ready()) {
    state.SkipWithError("the real engine did not watch the files");
    return;
  }
  int pass = 0;
  Clock::duration timed{};
  for (auto _ : state) {
    if (pass > 0) NextSamples(state);
    auto began = Clock::now();
    std::string prefix = "c" + std::to_string(pass++) + " ";
    std::string text;
    for (int i = 0; i < kRotatedRows; ++i)
      text += prefix + std::to_string(i) + " " + Message(i) + ";" + Code(i) + "\n";
    std::filesystem::rename(group.file(0), group.file(0) + ".1");
    std::ofstream(group.file(0), std::ios::trunc);
    group.Append(0, text);
    if (!group.WaitFor(prefix, kRotatedRows)) {
      state.SkipWithError(
          ("the new file's rows are missing: " + std::to_string(group.held())).c_str());
      break;
    }
    timed += Clock::now() - began;
  }
  CountLooks(state, group, timed);
}
BENCHMARK(BM_EngineCatchUpAfterRotation)
    ->Iterations(kEnginePasses)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same rotation under tail -F, until it printed the new file's lines.
void BM_TailCatchUpAfterRotation(benchmark::State& state) {
  std::string file = LogDirectory() + "/tail_rotated.log";
  std::ofstream(file, std::ios::trunc);
  qtest::ChildProcess tail({"tail", "-q", "-n", "0", "-F", file});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (auto _ : state) {
    std::string text;
    for (int i = 0; i < kRotatedRows; ++i) text += Message(i) + ";" + Code(i) + "\n";
    std::filesystem::rename(file, file + ".1");
    std::ofstream(file, std::ios::trunc);
    std::ofstream(file, std::ios::app) << text;
    int lines = 0;
    while (lines < kRotatedRows && !tail.ReadLine(kWaitSeconds).empty()) ++lines;
    if (lines < kRotatedRows) {
      state.SkipWithError("tail printed fewer lines");
      break;
    }
  }
  tail.Finish(0);
}
BENCHMARK(BM_TailCatchUpAfterRotation)
    ->Iterations(kEnginePasses)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int result = qbench::RunWithRatios(
      argc, argv,
      {{"time per 10,000-block format file: ReadFmt and MDL text / splitting it into words",
        "BM_ReadFmtAndMdl", "BM_SplitWords"},
       {"time per 20,000 log rows (1 and 10 sources): data callback into a sampled group / "
        "tail -F | wc -l",
        "BM_RowsIntoSampledGroup", "BM_TailFollow"},
       {"time from an append to the row (1 and 10 sources): real engine / tail -F",
        "BM_EngineAppendToRow", "BM_TailAppendToLine"},
       {"time per 5,000 appended lines (1 and 10 sources): real engine / tail -F", "BM_EngineRows",
        "BM_TailRows"},
       {"time to deliver 1,000 lines of a new file after a create rotation: real engine / "
        "tail -F",
        "BM_EngineCatchUpAfterRotation", "BM_TailCatchUpAfterRotation"}},
      qbench::Placement::kUnpinnedAndPinned);
  std::error_code ignored;
  std::filesystem::remove_all(LogDirectory(), ignored);
  std::filesystem::remove(FormatFile(), ignored);
  return result;
}
