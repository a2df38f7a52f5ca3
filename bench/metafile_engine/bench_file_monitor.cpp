// Monitored files of the FILE provider: lines per second from lines appended to tailed
// files to the host's data routine, and the time from an append to its last row, for 1 and
// 100 files, against `tail -F` following the same kind of files in the same run (its lines
// read from a pipe) and against rsyslog's imfile (`rsyslogd -n` with a configuration of its
// own, its lines written to a file). Beside them, 100 files followed and one of them
// written: what the 99 quiet ones cost an append. Ratios are printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qfn/bss1.h"
#include "xdpudp/anchor.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_api.h"

extern char** environ;

struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLinesPerFile = 100;
constexpr auto kDeliveryLimit = std::chrono::seconds(30);

std::atomic<int64_t> rows_delivered{0};
std::atomic<int> sources_online{0};

// The tables a row came from while the sources are probed. Only then: the timed rows come
// on the provider's one link thread, and a lock and a look-up per row there would be the
// benchmark's cost, not the provider's.
std::atomic<bool> probing{false};
std::mutex probed_lock;
std::set<std::string> probed_tables;

int Data(const char*, const char* table, const char*, const char*, const QAVP_AttributePair*,
         int count) {
  if (count <= 0) return 0;
  rows_delivered.fetch_add(1);
  if (!probing.load()) return 0;
  std::lock_guard<std::mutex> hold(probed_lock);
  probed_tables.insert(table);
  return 0;
}
int Status(const char*, const char*, const char*, int status) {
  if (status == 1) sources_online.fetch_add(1);
  return 0;
}

// A fresh directory of n empty files under the system's temporary directory.
class Files {
 public:
  explicit Files(int n, const char* kind) {
    dir_ = qbench::ScratchDirectory("bench_file_monitor_" + std::string(kind));
    for (int i = 0; i < n; ++i) {
      paths_.push_back((dir_ / ("f" + std::to_string(i) + ".log")).string());
      int fd = open(paths_.back().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      fds_.push_back(fd);
    }
  }
  ~Files() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  bool ok() const {
    for (int fd : fds_)
      if (fd < 0) return false;
    return true;
  }
  const std::vector<std::string>& paths() const { return paths_; }
  std::string directory() const { return dir_.string(); }
  // kLinesPerFile numbered lines to each of the first `files` files, each file in one write.
  void Append(int64_t first, int files) {
    for (int i = 0; i < files; ++i) {
      std::string block;
      for (int line = 0; line < kLinesPerFile; ++line)
        block += "line " + std::to_string(first + line) + " of the benchmark\n";
      if (write(fds_[i], block.data(), block.size()) != static_cast<ssize_t>(block.size())) abort();
    }
  }

 private:
  std::filesystem::path dir_;
  std::vector<std::string> paths_;
  std::vector<int> fds_;
};

bool WaitUntil(const std::atomic<int64_t>& value, int64_t wanted) {
  auto limit = Clock::now() + kDeliveryLimit;
  while (value.load() < wanted) {
    if (Clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Processor time used so far, in milliseconds: by every thread of this process, or, given
// its id, by a single-threaded peer (the scheduler's count of its time on a processor).
double ProcessorMs(pid_t peer = 0) {
  if (peer == 0) {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) * 1e3 + static_cast<double>(used.tv_nsec) / 1e6;
  }
  std::ifstream stat("/proc/" + std::to_string(peer) + "/schedstat");
  double nanoseconds = -1;
  stat >> nanoseconds;
  return nanoseconds / 1e6;
}

// With processorMs (the processor time of all rounds) not below 0, the time per round too:
// the engine's includes every thread of this process, the wait for the rows among them.
void Report(benchmark::State& state, int64_t rows, double seconds, double latencyMs, int64_t rounds,
            double processorMs = -1) {
  state.counters["rows_per_second"] = seconds > 0 ? static_cast<double>(rows) / seconds : 0;
  state.counters["append_to_last_row_ms"] =
      rounds > 0 ? latencyMs / static_cast<double>(rounds) : 0;
  if (processorMs >= 0 && rounds > 0)
    state.counters["cpu_ms_per_append"] = processorMs / static_cast<double>(rounds);
}

// With n files followed, `written` of them get lines each round (all, or one).
void EngineTail(benchmark::State& state, bool all) {
  const int n = static_cast<int>(state.range(0));
  const int written = all ? n : 1;
  Files files(n, "engine");
  if (!files.ok()) return state.SkipWithError("the files cannot be made");
  QAV0_InitializeProductSpec(nullptr, 1);
  // The load keeps its temporary metafile in the work directory.
  static std::string work;
  work = "QAV_WORK_PATH=" + files.directory() + "/";
  BSS1_PutEnv(work.c_str());
  void* handle = nullptr;
  if (QAVP_StartCommonProvider(&handle, QAVP_DP_FILE) != 0 ||
      QAVP_RegisterStatusCallback(handle, Status) != 0 ||
      QAVP_RegisterDataCallback(handle, Data) != 0)
    return state.SkipWithError("the FILE provider does not start");
  sources_online = 0;
  // A source goes online once its file holds a record: an empty file keeps it waiting, and
  // lines appended meanwhile would be read from the top or, when the server first looks
  // after them, taken for old ones.
  for (const std::string& path : files.paths()) std::ofstream(path, std::ios::app) << "start\n";
  std::string text = "//APPL BENCH\n";
  for (int i = 0; i < n; ++i)
    text += "//NAME T" + std::to_string(i) + " S 300\n//SOURCE FILE " + files.paths()[i] +
            "\n//ATTRIBUTES ';'\nLine D 128\n";
  int loaded = QAVP_LoadMetafile(handle, text.c_str(), static_cast<int>(text.size() + 1));
  if (loaded != 0) {
    QAVP_StopCommonProvider(handle);
    std::string error = "the metafile does not load: " + std::to_string(loaded);
    return state.SkipWithError(error.c_str());
  }
  auto limit = Clock::now() + kDeliveryLimit;
  while (sources_online.load() < n && Clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (sources_online.load() < n) {
    QAVP_StopCommonProvider(handle);
    return state.SkipWithError("sources not online after 30 s");
  }
  // A server positions itself at the end of its file after it went online: a line
  // appended before that is taken for an old one. Each file gets a probe line until a row
  // of its table came, so every server reads new lines before the timing begins.
  {
    std::lock_guard<std::mutex> hold(probed_lock);
    probed_tables.clear();
  }
  probing = true;
  for (size_t probed = 0; probed < static_cast<size_t>(n);) {
    if (Clock::now() > limit + kDeliveryLimit) {
      QAVP_StopCommonProvider(handle);
      return state.SkipWithError("probe lines missing after 30 s");
    }
    for (int i = 0; i < n; ++i) {
      std::lock_guard<std::mutex> hold(probed_lock);
      if (probed_tables.count("T" + std::to_string(i)) == 0)
        std::ofstream(files.paths()[i], std::ios::app) << "probe\n";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> hold(probed_lock);
    probed = probed_tables.size();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // late probe rows
  probing = false;
  rows_delivered = 0;
  int64_t rows = 0;
  int64_t rounds = 0;
  double seconds = 0;
  double latencyMs = 0;
  double processorStart = ProcessorMs();
  for (auto _ : state) {
    auto begin = Clock::now();
    files.Append(rounds * kLinesPerFile, written);
    rows += static_cast<int64_t>(written) * kLinesPerFile;
    if (!WaitUntil(rows_delivered, rows)) {
      state.SkipWithError("rows missing after 30 s");
      break;
    }
    std::chrono::duration<double> took = Clock::now() - begin;
    seconds += took.count();
    latencyMs += took.count() * 1000;
    ++rounds;
  }
  double processor = ProcessorMs() - processorStart;
  QAVP_StopCommonProvider(handle);
  Report(state, rows, seconds, latencyMs, rounds, processor);
}
void BM_EngineTail(benchmark::State& state) { EngineTail(state, true); }
BENCHMARK(BM_EngineTail)->Arg(1)->Arg(100)->UseRealTime()->Iterations(20);
void BM_EngineTailOneOfMany(benchmark::State& state) { EngineTail(state, false); }
BENCHMARK(BM_EngineTailOneOfMany)->Arg(100)->UseRealTime()->Iterations(20);

// `tail -q -n 0 -F` of the files, its output on a pipe; lines counted as they arrive.
void TailF(benchmark::State& state, bool all) {
  const int n = static_cast<int>(state.range(0));
  const int written = all ? n : 1;
  Files files(n, "tail");
  if (!files.ok()) return state.SkipWithError("the files cannot be made");
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return state.SkipWithError("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<std::string> arguments = {"tail", "-q", "-n", "0", "-F"};
  for (const std::string& path : files.paths()) arguments.push_back(path);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  int spawned = posix_spawnp(&child, "tail", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return state.SkipWithError("tail is missing (coreutils)");
  }
  std::atomic<int64_t> lines{0};
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    std::vector<char> buffer(65536);
    pollfd wait{pipeFds[0], POLLIN, 0};
    while (reading.load()) {
      if (poll(&wait, 1, 100) <= 0) continue;
      ssize_t got = read(pipeFds[0], buffer.data(), buffer.size());
      if (got <= 0) break;
      int64_t count = 0;
      for (ssize_t i = 0; i < got; ++i) count += buffer[i] == '\n';
      lines.fetch_add(count);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // tail follows the files
  int64_t rows = 0;
  int64_t rounds = 0;
  double seconds = 0;
  double latencyMs = 0;
  double processorStart = ProcessorMs(child);
  for (auto _ : state) {
    auto begin = Clock::now();
    files.Append(rounds * kLinesPerFile, written);
    rows += static_cast<int64_t>(written) * kLinesPerFile;
    if (!WaitUntil(lines, rows)) {
      state.SkipWithError("lines missing after 30 s");
      break;
    }
    std::chrono::duration<double> took = Clock::now() - begin;
    seconds += took.count();
    latencyMs += took.count() * 1000;
    ++rounds;
  }
  double processor = ProcessorMs(child) - processorStart;
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  reading = false;
  reader.join();
  close(pipeFds[0]);
  Report(state, rows, seconds, latencyMs, rounds, processor);
}
void BM_TailF(benchmark::State& state) { TailF(state, true); }
BENCHMARK(BM_TailF)->Arg(1)->Arg(100)->UseRealTime()->Iterations(20);
void BM_TailFOneOfMany(benchmark::State& state) { TailF(state, false); }
BENCHMARK(BM_TailFOneOfMany)->Arg(100)->UseRealTime()->Iterations(20);

// The lines of a file another program writes, counted as they arrive.
class LineCounter {
 public:
  explicit LineCounter(std::string path) : path_(std::move(path)) {}
  ~LineCounter() {
    if (fd_ >= 0) close(fd_);
  }
  // Reads what was added since the last call; the lines counted so far.
  int64_t Lines() {
    if (fd_ < 0) fd_ = open(path_.c_str(), O_RDONLY);
    if (fd_ < 0) return lines_;
    std::vector<char> buffer(65536);
    ssize_t got = 0;
    while ((got = read(fd_, buffer.data(), buffer.size())) > 0)
      for (ssize_t i = 0; i < got; ++i) lines_ += buffer[i] == '\n';
    return lines_;
  }

 private:
  std::string path_;
  int fd_ = -1;
  int64_t lines_ = 0;
};

bool WaitForLines(LineCounter& counter, int64_t wanted) {
  auto limit = Clock::now() + kDeliveryLimit;
  while (counter.Lines() < wanted) {
    if (Clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// rsyslogd in the foreground with a configuration of its own: imfile follows the files by
// inotify and one file action writes each line's message to out.log. Nothing of the
// system's logging is read or written.
void BM_RsyslogImfile(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Files files(n, "rsyslog");
  if (!files.ok()) return state.SkipWithError("the files cannot be made");
  const std::string dir = files.directory();
  std::filesystem::create_directories(dir + "/work");
  {
    std::ofstream conf(dir + "/rsyslog.conf");
    conf << "global(workDirectory=\"" << dir << "/work\")\n"
         << "module(load=\"imfile\" mode=\"inotify\")\n"
         << "template(name=\"lineOnly\" type=\"string\" string=\"%msg%\\n\")\n"
         << "ruleset(name=\"lines\") {\n  action(type=\"omfile\" file=\"" << dir
         << "/out.log\" template=\"lineOnly\")\n}\n";
    for (size_t i = 0; i < files.paths().size(); ++i)
      conf << "input(type=\"imfile\" file=\"" << files.paths()[i] << "\" tag=\"f" << i
           << "\" ruleset=\"lines\")\n";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = dir + "/rsyslogd.out";
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> arguments = {
      "rsyslogd", "-n", "-f", dir + "/rsyslog.conf", "-i", dir + "/rsyslogd.pid"};
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  // rsyslogd lives in /usr/sbin, which a user's PATH may lack.
  int spawned = posix_spawn(&child, "/usr/sbin/rsyslogd", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return state.SkipWithError("rsyslogd is missing (package rsyslog)");
  // One line to every file first: once all have come through, imfile follows them all.
  LineCounter out(dir + "/out.log");
  auto stop = [&] {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  };
  for (const std::string& path : files.paths()) std::ofstream(path, std::ios::app) << "ready\n";
  if (!WaitForLines(out, n)) {
    stop();
    return state.SkipWithError("rsyslogd passed no line within 30 s (see rsyslogd.out)");
  }
  int64_t rows = 0;
  int64_t rounds = 0;
  double seconds = 0;
  double latencyMs = 0;
  for (auto _ : state) {
    auto begin = Clock::now();
    files.Append(rounds * kLinesPerFile, n);
    rows += static_cast<int64_t>(n) * kLinesPerFile;
    if (!WaitForLines(out, rows + n)) {
      state.SkipWithError("lines missing after 30 s");
      break;
    }
    std::chrono::duration<double> took = Clock::now() - begin;
    seconds += took.count();
    latencyMs += took.count() * 1000;
    ++rounds;
  }
  stop();
  Report(state, rows, seconds, latencyMs, rounds);
}
BENCHMARK(BM_RsyslogImfile)->Arg(1)->Arg(100)->UseRealTime()->Iterations(20);

}  // namespace

// Unpinned only: the provider's server, link and sampling threads on one CPU measure the
// scheduler, not the reading.
int main(int argc, char** argv) {
  return qbench::RunWithRatios(
      argc, argv,
      {{"rows per second, 1 file: engine tail / tail -F", "BM_EngineTail/1/iterations:20/real_time",
        "BM_TailF/1/iterations:20/real_time", "rows_per_second"},
       {"rows per second, 100 files: engine tail / tail -F",
        "BM_EngineTail/100/iterations:20/real_time", "BM_TailF/100/iterations:20/real_time",
        "rows_per_second"},
       {"append to last row, 1 file: engine tail / tail -F",
        "BM_EngineTail/1/iterations:20/real_time", "BM_TailF/1/iterations:20/real_time",
        "append_to_last_row_ms"},
       {"append to last row, 100 files: engine tail / tail -F",
        "BM_EngineTail/100/iterations:20/real_time", "BM_TailF/100/iterations:20/real_time",
        "append_to_last_row_ms"},
       {"append to last row, 1 of 100 files written: engine tail / tail -F",
        "BM_EngineTailOneOfMany/100/iterations:20/real_time",
        "BM_TailFOneOfMany/100/iterations:20/real_time", "append_to_last_row_ms"},
       {"processor time per append, 1 of 100 files written: engine tail / tail -F",
        "BM_EngineTailOneOfMany/100/iterations:20/real_time",
        "BM_TailFOneOfMany/100/iterations:20/real_time", "cpu_ms_per_append"},
       {"rows per second, 1 file: engine tail / rsyslog imfile",
        "BM_EngineTail/1/iterations:20/real_time", "BM_RsyslogImfile/1/iterations:20/real_time",
        "rows_per_second"},
       {"rows per second, 100 files: engine tail / rsyslog imfile",
        "BM_EngineTail/100/iterations:20/real_time", "BM_RsyslogImfile/100/iterations:20/real_time",
        "rows_per_second"},
       {"append to last row, 1 file: engine tail / rsyslog imfile",
        "BM_EngineTail/1/iterations:20/real_time", "BM_RsyslogImfile/1/iterations:20/real_time",
        "append_to_last_row_ms"},
       {"append to last row, 100 files: engine tail / rsyslog imfile",
        "BM_EngineTail/100/iterations:20/real_time", "BM_RsyslogImfile/100/iterations:20/real_time",
        "append_to_last_row_ms"}});
}
