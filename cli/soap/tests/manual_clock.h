// A request clock that moves only when the test moves it. The expiry thread's wait ends
// when the clock reaches its deadline or the record is posted; advancing by one scan
// interval returns once that scan is over and the thread waits again.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "qfn/bss1.h"
#include "qsoap/request_clock.h"
#include "qsoap/signal_record.h"

namespace soaptest {

class ManualClock final : public WSQL_RequestClock {
 public:
  explicit ManualClock(int32_t start = 1'000'000) : now_(start) {}

  int32_t now() override { return now_.load(); }
  int waitUntil(WSQL_SignalRecord& record, int32_t deadline, int32_t* code) override {
    waits_.fetch_add(1);
    for (;;) {
      BSS1_Time slice{};
      BSS1_GetTime(&slice);
      slice.nanoseconds += 2'000'000;
      if (slice.nanoseconds >= 1'000'000'000) {
        slice.nanoseconds -= 1'000'000'000;
        ++slice.seconds;
      }
      int rc = record.timedWait(code, slice);
      if (rc != WSQL_WAIT_TIMEDOUT) return rc;
      if (now_.load() >= deadline) return WSQL_WAIT_TIMEDOUT;
    }
  }

  // True once the expiry thread waits (for at most 5 s).
  bool awaitWaiting(int count = 1) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waits_.load() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Moves by seconds (a multiple of the scan interval) and waits for the scan it causes.
  bool advanceScan(int32_t seconds = 60) {
    int before = waits_.load();
    now_.fetch_add(seconds);
    return awaitWaiting(before + 1);
  }
  void set(int32_t now) { now_.store(now); }

 private:
  std::atomic<int32_t> now_;
  std::atomic<int> waits_{0};
};

}  // namespace soaptest
