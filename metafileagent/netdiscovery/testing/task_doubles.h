// A clock and a node check for tests of the discovery tasks: the clock's sleeps move its
// time on at once, and the node check answers for the hosts a test names, recording each
// answer through the real response recorder.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "icmp_check.h"
#include "qavsnmp/discovery.h"
#include "task_clock.h"

namespace qavsnmp::testing {

class ManualClock : public TaskClock {
 public:
  int64_t Now() override { return now_.load(); }
  bool Sleep(int64_t seconds, const std::atomic<uint16_t>& stop) override {
    if (stop.load() != 0) return false;
    if (waitFor_ != nullptr) {
      // Detached threads finish before time moves on, so a schedule replays exactly.
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (waitFor_->Running() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    now_ += seconds;
    sleeps_ += 1;
    if (onSleep_) onSleep_(now_.load());
    return stop.load() == 0;
  }
  // A wait for the network's traffic lasts a two-hundredth of its limit (the router task's
  // listening 200 ms, not 40 s).
  std::chrono::milliseconds NetworkWait(std::chrono::milliseconds limit) override {
    return limit / 200;
  }
  // Before each sleep ends, waits until no counted thread runs.
  void WaitForZero(ThreadCount* threads) { waitFor_ = threads; }
  // Called with the new time after every sleep.
  void OnSleep(std::function<void(int64_t)> hook) { onSleep_ = std::move(hook); }
  int64_t Sleeps() const { return sleeps_.load(); }

 private:
  std::atomic<int64_t> now_{100000};
  std::atomic<int64_t> sleeps_{0};
  ThreadCount* waitFor_ = nullptr;
  std::function<void(int64_t)> onSleep_;
};

// One call of the node check.
struct NodeCheckCall {
  uint32_t host;  // network order
  bool wholeNetwork;
  NetworkEntry* entry;
  NetworkEntry* second;
  int waitMs;
};

class FakeHosts {
 public:
  static FakeHosts& Get() {
    static FakeHosts hosts;
    return hosts;
  }
  void Answer(uint32_t host) {
    std::lock_guard<std::mutex> hold(mutex_);
    answering_.insert(host);
  }
  void Reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    answering_.clear();
    calls_.clear();
    onCall_ = nullptr;
  }
  void OnCall(std::function<void(const NodeCheckCall&)> hook) {
    std::lock_guard<std::mutex> hold(mutex_);
    onCall_ = std::move(hook);
  }
  std::vector<NodeCheckCall> Calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }
  static int Check(uint32_t host, uint16_t, int wholeNetwork, NetworkEntry* entry,
                   NetworkEntry* second, int waitMs, int) {
    FakeHosts& hosts = Get();
    std::set<uint32_t> answering;
    std::function<void(const NodeCheckCall&)> hook;
    NodeCheckCall call{host, wholeNetwork != 0, entry, second, waitMs};
    {
      std::lock_guard<std::mutex> hold(hosts.mutex_);
      hosts.calls_.push_back(call);
      answering = hosts.answering_;
      hook = hosts.onCall_;
    }
    if (hook) hook(call);
    int answered = 0;
    if (wholeNetwork != 0) {
      for (int32_t number = 1; number < entry->ManagedRange; ++number) {
        uint32_t address = htonl(ntohl(entry->NetworkAddr) + static_cast<uint32_t>(number));
        if (answering.count(address) == 0) continue;
        QAVS_UpdateResponseTimeStatus(entry, number, 1);
        ++answered;
      }
    } else if (answering.count(host) != 0) {
      answered = 1;
    }
    return answered;
  }

 private:
  std::mutex mutex_;
  std::set<uint32_t> answering_;
  std::vector<NodeCheckCall> calls_;
  std::function<void(const NodeCheckCall&)> onCall_;
};

}  // namespace qavsnmp::testing
