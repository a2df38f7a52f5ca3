// Lateness of the timer service against a timerfd loop doing the same (what a user writes
// instead): 1,000 one-shot timers of 10 ms, and a 10-ms pulsar (a periodic timerfd) over
// five seconds, as the median and 99th percentile of how late each call came. And typed
// log records appended per second, each flushed, against fwrite and fflush of the same
// bytes. The ratios are printed.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbsmem/log1.h"
#include "qbsmem/tmr1.h"
#include "qfn/anc1.h"
#include "qfn/bytes.h"

namespace {

// Three pairs of benchmarks set a library service beside the plain system calls for the same job.
// The timer pairs collect one lateness in nanoseconds per call, and ReportLateness turns the list
// into two counters in microseconds; the log pair reports a rate. Callbacks get a pointer to a
// local object of the benchmark, a Shot or a Ticks, and store the time there, so that object has
// to outlive the timer. QBENCH_MAIN then divides the counters by name.
constexpr int kTimers = 1000;
constexpr int64_t kPeriod = 10'000'000;  // 10 ms
constexpr int64_t kPulsarRun = 5'000'000'000;

// The monotonic clock does not jump when the system time is set, and it is the clock the timerfds
// use, so a due time from here can serve as their absolute deadline.
int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Takes the list by value because it sorts it. An empty list is reported as an error, which also
// keeps the indexing below in range.
void ReportLateness(benchmark::State& state, std::vector<int64_t> late) {
  if (late.empty()) {
    state.SkipWithError("no call came");
    return;
  }
  std::sort(late.begin(), late.end());
  // Five runs of 1,000 timers give 5,000 values: the median is element 2,500 and the 99th
  // percentile element 4,950 of the sorted list.
  state.counters["median_late_us"] = static_cast<double>(late[late.size() / 2]) / 1000.0;
  state.counters["p99_late_us"] = static_cast<double>(late[late.size() * 99 / 100]) / 1000.0;
}

// ---- one-shot timers ---------------------------------------------------------------------

struct Shot {
  int64_t due = 0;
  int64_t fired = 0;
  // Counter shared by the shots of one run; it reaches zero when the last one has fired.
  std::atomic<int>* left = nullptr;
  static void Exit(void* shot) {
    auto* s = static_cast<Shot*>(shot);
    s->fired = Now();
    // The release order publishes the fired time written just before. The waiting thread loads the
    // counter with acquire, so once it sees zero it can read the fired times without a lock.
    s->left->fetch_sub(1, std::memory_order_release);
  }
};

void BM_TimerService(benchmark::State& state) {
  std::vector<int64_t> late;
  for (auto _ : state) {
    // Sized once and not grown, because each timer holds the address of its Shot.
    std::vector<Shot> shots(kTimers);
    std::atomic<int> left{kTimers};
    for (Shot& shot : shots) {
      TMR1_Handle handle{};
      int32_t reason = 0;
      shot.left = &left;
      // Read just before the timer is set, so the time taken by the qbstmst call itself counts as
      // lateness.
      shot.due = Now() + kPeriod;
      if (qbstmst(10, TMR1_UNIT_MILLISECOND, &Shot::Exit, &shot, &handle, &reason) != 0) {
        state.SkipWithError("qbstmst failed");
        return;
      }
    }
    // This coarse polling does not affect the lateness, since each callback stamps its own time.
    while (left.load(std::memory_order_acquire) > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const Shot& shot : shots) late.push_back(shot.fired - shot.due);
  }
  ReportLateness(state, std::move(late));
}

// One thread waiting in epoll over one timerfd per timer.
void BM_Timerfd(benchmark::State& state) {
  std::vector<int64_t> late;
  const int poll = epoll_create1(EPOLL_CLOEXEC);
  for (auto _ : state) {
    // -1 marks a slot without a descriptor, which the closing loop skips if arming stopped early.
    std::vector<int> fds(kTimers, -1);
    std::vector<int64_t> due(kTimers);
    bool armed = true;
    for (int i = 0; i < kTimers && armed; ++i) {
      fds[i] = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
      due[i] = Now() + kPeriod;
      itimerspec when{};
      // A due time of 12,345,678,901 ns becomes 12 s and 345,678,901 ns, since tv_nsec must stay
      // below one second.
      when.it_value.tv_sec = due[i] / 1'000'000'000;
      when.it_value.tv_nsec = due[i] % 1'000'000'000;
      epoll_event event{};
      event.events = EPOLLIN;
      // The index leads from an event back to both the descriptor and its due time.
      event.data.u32 = static_cast<uint32_t>(i);
      armed = fds[i] >= 0 && timerfd_settime(fds[i], TFD_TIMER_ABSTIME, &when, nullptr) == 0 &&
              epoll_ctl(poll, EPOLL_CTL_ADD, fds[i], &event) == 0;
    }
    int left = kTimers;
    epoll_event events[64];
    while (left > 0) {
      // One wait returns at most 64 events, so 1,000 timers take at least 16 waits. After a second
      // without an event the wait returns 0, which ends the loop instead of hanging it.
      const int ready = epoll_wait(poll, events, 64, 1000);
      // One time serves the whole batch, so the reads below do not add to the lateness of later
      // events in it.
      const int64_t now = Now();
      for (int e = 0; e < ready; ++e) {
        const uint32_t i = events[e].data.u32;
        uint64_t expirations = 0;
        // Reading clears the expiration; the epoll set is level-triggered and would otherwise
        // report the descriptor again.
        if (read(fds[i], &expirations, sizeof expirations) > 0) {
          late.push_back(now - due[i]);
          --left;
        }
      }
      if (ready <= 0) break;
    }
    // Closing a descriptor also takes it out of the epoll set, so the next iteration can use the
    // same set.
    for (int fd : fds)
      if (fd >= 0) close(fd);
    if (!qbench::Require(state, armed, "a timerfd could not be armed") ||
        !qbench::Require(state, left == 0, "a timerfd did not expire"))
      break;
  }
  close(poll);
  ReportLateness(state, std::move(late));
}

// ---- periodic ------------------------------------------------------------------------------

struct Ticks {
  // Guards the list, which the callback extends and the benchmark reads.
  std::mutex lock;
  std::vector<int64_t> at;
  static void Exit(void* ticks) {
    auto* t = static_cast<Ticks*>(ticks);
    std::lock_guard<std::mutex> hold(t->lock);
    t->at.push_back(Now());
  }
};

// Lateness of call n against first + n periods.
std::vector<int64_t> PeriodLateness(const std::vector<int64_t>& at) {
  std::vector<int64_t> late;
  // The first call is the reference and gives no value, so fewer than two calls give an empty
  // list. With calls at 0, 10.2 and 19.9 ms the results are 0.2 and -0.1 ms: an early call counts
  // as negative, and drift adds up instead of being reset at each call.
  for (size_t n = 1; n < at.size(); ++n)
    late.push_back(at[n] - (at[0] + static_cast<int64_t>(n) * kPeriod));
  return late;
}

void BM_Pulsar(benchmark::State& state) {
  std::vector<int64_t> late;
  for (auto _ : state) {
    Ticks ticks;
    TMR1_Handle handle{};
    int32_t reason = 0;
    if (qbstmcap(10, TMR1_UNIT_MILLISECOND, &Ticks::Exit, &ticks, &handle, &reason) != 0) {
      state.SkipWithError("qbstmcap failed");
      return;
    }
    // Five seconds at 10 ms make room for about 500 calls.
    std::this_thread::sleep_for(std::chrono::nanoseconds(kPulsarRun));
    void* address = nullptr;
    // The pulsar is stopped through a function table found under the TMR1 anchor, using the handle
    // that qbstmcap filled in.
    if (ANC1_LocateAnchorAddress("TMR1", 4, &address) == 0) {
      const TMR1_PulsarTable& pulsars = static_cast<TMR1_AnchorHead*>(address)->vector.pulsar;
      int32_t left = 0;
      pulsars.StopPulsar(handle, 0, &left);
      pulsars.DestroyParser(handle);
    }
    // Held while the list is read, as the callback appends under the same lock.
    std::lock_guard<std::mutex> hold(ticks.lock);
    std::vector<int64_t> run = PeriodLateness(ticks.at);
    late.insert(late.end(), run.begin(), run.end());
  }
  ReportLateness(state, std::move(late));
}

void BM_PeriodicTimerfd(benchmark::State& state) {
  std::vector<int64_t> late;
  for (auto _ : state) {
    // Without TFD_NONBLOCK the read below blocks until the next tick, so it is the loop's only
    // wait.
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    itimerspec when{};
    // A first value of zero would disarm the timer, so one nanosecond is the shortest way to say
    // now.
    when.it_value.tv_nsec = 1;  // at once, as the pulsar
    when.it_interval.tv_nsec = kPeriod;
    std::vector<int64_t> at;
    const int64_t end = Now() + kPulsarRun;
    bool ticking = fd >= 0 && timerfd_settime(fd, 0, &when, nullptr) == 0;
    while (ticking && Now() < end) {
      uint64_t expirations = 0;
      ticking = read(fd, &expirations, sizeof expirations) > 0;
      if (ticking) at.push_back(Now());
    }
    if (fd >= 0) close(fd);
    if (!qbench::Require(state, ticking, "the periodic timerfd failed")) break;
    std::vector<int64_t> run = PeriodLateness(at);
    late.insert(late.end(), run.begin(), run.end());
  }
  ReportLateness(state, std::move(late));
}

// ---- log records -----------------------------------------------------------------------------

constexpr uint32_t kRecordData = 64;

// A fresh directory for one run, removed when the run ends.
class RunDirectory {
 public:
  RunDirectory() : path_(qbench::ScratchDirectory("bench_timers_and_logs")) {}
  ~RunDirectory() {
    // rmdir removes only an empty directory, so the benchmarks unlink their file before this
    // object goes out of scope.
    if (!path_.empty()) rmdir(path_.c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void BM_LogAppend(benchmark::State& state) {
  const RunDirectory directory;
  const std::string name = directory.Path() + "/records";
  LOG1_Handle handle{};
  if (LOG1_Open(name.c_str(), LOG1_APPEND, &handle) != LOG1_OK) {
    state.SkipWithError("LOG1_Open failed");
    return;
  }
  const std::vector<uint8_t> data(kRecordData, 'r');
  for (auto _ : state)
    if (!qbench::Require(state, LOG1_Write(&handle, 7, data.data(), kRecordData) == LOG1_OK,
                         "LOG1_Write failed"))
      break;
  LOG1_Close(&handle);
  // The log's file carries the suffix .lg1, which is not part of the name passed to LOG1_Open.
  unlink((name + ".lg1").c_str());
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FwriteFlush(benchmark::State& state) {
  const RunDirectory directory;
  const std::string name = directory.Path() + "/plain.lg1";
  std::FILE* file = std::fopen(name.c_str(), "ab");
  if (!file) {
    state.SkipWithError("fopen failed");
    return;
  }
  // 72 bytes: the number 7 and the length 64 as four little-endian bytes each, then 64 bytes of
  // data. The 7 and the data match what BM_LogAppend passes to LOG1_Write.
  uint8_t record[8 + kRecordData];
  qfn::StoreLE32(record, 7);
  qfn::StoreLE32(record + 4, kRecordData);
  std::fill(record + 8, record + sizeof record, 'r');
  // fflush hands each record to the kernel but does not force it to disk. The record is built once
  // before the loop, so only the write and the flush are timed.
  for (auto _ : state)
    if (!qbench::Require(
            state,
            std::fwrite(record, 1, sizeof record, file) == sizeof record && std::fflush(file) == 0,
            "fwrite failed"))
      break;
  std::fclose(file);
  unlink(name.c_str());
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The count is fixed because each iteration waits on real timers: five iterations give 5,000
// samples, and a periodic run already lasts five seconds.
BENCHMARK(BM_TimerService)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Timerfd)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pulsar)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeriodicTimerfd)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogAppend)->UseRealTime();
BENCHMARK(BM_FwriteFlush)->UseRealTime();

}  // namespace

// The first benchmark named is divided by the second. For lateness a ratio below 1 favours the
// service; for records per second a ratio above 1 does.
QBENCH_MAIN({
    {"median lateness of 1,000 timers of 10 ms: timer service / timerfd loop", "BM_TimerService",
     "BM_Timerfd", "median_late_us", "median_late_us"},
    {"99th percentile lateness of 1,000 timers of 10 ms: timer service / timerfd loop",
     "BM_TimerService", "BM_Timerfd", "p99_late_us", "p99_late_us"},
    {"median lateness of a 10-ms pulsar: pulsar / periodic timerfd", "BM_Pulsar",
     "BM_PeriodicTimerfd", "median_late_us", "median_late_us"},
    {"99th percentile lateness of a 10-ms pulsar: pulsar / periodic timerfd", "BM_Pulsar",
     "BM_PeriodicTimerfd", "p99_late_us", "p99_late_us"},
    {"log records appended per second, each flushed: LOG1_Write / fwrite+fflush", "BM_LogAppend",
     "BM_FwriteFlush", "records_per_second", "records_per_second"},
})
