// Thread queue areas: growth up to the allowed threads, stopping, element stock, deadlines.
#include "queue_area.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Work {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  std::atomic<bool> release{false};
};

// Holds every element until released, counting how many are held at once.
void Holder(qwb::QueueArea* area) {
  auto* work = static_cast<Work*>(area->context);
  qwb::QueueElement* element = nullptr;
  while (qwb::Dequeue(area, &element, 0) == 1) {
    int now = ++work->running;
    int most = work->most;
    while (now > most && !work->most.compare_exchange_weak(most, now)) {
    }
    while (!work->release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --work->running;
    ++work->done;
  }
}

bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

uint32_t Threads(qwb::QueueArea* area) {
  qth::pthread_mutex_lock(&area->mutex);
  uint32_t threads = area->threads;
  qth::pthread_mutex_unlock(&area->mutex);
  return threads;
}

bool HasDeadline(qwb::QueueArea* area) {
  qth::pthread_mutex_lock(&area->mutex);
  bool set = area->deadline != 0;
  qth::pthread_mutex_unlock(&area->mutex);
  return set;
}

uint32_t Active(qwb::QueueArea* area) {
  qth::pthread_mutex_lock(&area->mutex);
  uint32_t active = area->active;
  qth::pthread_mutex_unlock(&area->mutex);
  return active;
}

TEST(QueueArea, ThreadsGrowWithTheBacklogUpToTheAllowedCount) {
  Work work;
  qwb::QueueArea* area = nullptr;
  ASSERT_EQ(qwb::InitArea(nullptr, &area, Holder, &work, 3, "'Test'", nullptr), QWB1_STC_OK);
  // A thread that takes an element while more wait starts the next one.
  for (int i = 0; i < 6; ++i) qwb::Queue(area, nullptr, nullptr, 0);
  ASSERT_EQ(qwb::Spawn(area), QWB1_STC_OK);
  ASSERT_TRUE(WaitFor([&] { return work.running == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Threads(area), 3u);
  EXPECT_EQ(work.most, 3);
  work.release = true;
  ASSERT_TRUE(WaitFor([&] { return work.done == 6; }));
  EXPECT_EQ(area->highest_queued, 6u);
  qwb::StopArea(area);
  ASSERT_TRUE(WaitFor([&] { return Threads(area) == 0; }));
  qwb::DestroyArea(area);
}

// An element queued while every thread of the area holds one gets a thread of its own at
// once (up to the allowed count): it does not wait for a long element to end.
TEST(QueueArea, WorkQueuedWhileEveryThreadIsHeldGetsAThreadOfItsOwn) {
  Work work;
  qwb::QueueArea* area = nullptr;
  ASSERT_EQ(qwb::InitArea(nullptr, &area, Holder, &work, 2, "'Held'", nullptr), QWB1_STC_OK);
  ASSERT_EQ(qwb::Spawn(area), QWB1_STC_OK);
  ASSERT_EQ(qwb::Queue(area, nullptr, nullptr, 0), QWB1_STC_OK);
  ASSERT_TRUE(WaitFor([&] { return work.running == 1; }));
  ASSERT_EQ(qwb::Queue(area, nullptr, nullptr, 0), QWB1_STC_OK);
  EXPECT_TRUE(WaitFor([&] { return work.running == 2; })) << "the second waited for the first";
  // At the allowed count the third waits its turn.
  ASSERT_EQ(qwb::Queue(area, nullptr, nullptr, 0), QWB1_STC_OK);
  EXPECT_EQ(Threads(area), 2u);
  work.release = true;
  ASSERT_TRUE(WaitFor([&] { return work.done == 3; }));
  EXPECT_EQ(work.most, 2);
  qwb::StopArea(area);
  ASSERT_TRUE(WaitFor([&] { return Threads(area) == 0; }));
  qwb::DestroyArea(area);
}

uint32_t Sleeping(qwb::QueueArea* area) {
  qth::pthread_mutex_lock(&area->mutex);
  uint32_t sleeping = area->wakes_pending == 0 ? area->sleeping : 0;
  qth::pthread_mutex_unlock(&area->mutex);
  return sleeping;
}

// A sleeper already signalled is not signalled again for the same element, but every
// element still gets a thread of its own while threads sleep: bursts of work queued one
// element at a time, or while earlier signals are on their way, all run at once, and once
// the area is idle again no signal is left counted (else later work would wait).
TEST(QueueArea, SleepersAreWokenForEveryElementQueuedWhileTheyWait) {
  constexpr int kThreads = 4;
  qwb::QueueArea* area = nullptr;
  Work work;
  ASSERT_EQ(qwb::InitArea(nullptr, &area, Holder, &work, kThreads, "'Burst'", nullptr),
            QWB1_STC_OK);
  for (int i = 0; i < kThreads; ++i) qwb::Spawn(area);
  int expected = 0;
  for (int burst : {1, 2, 4, 3, 4, 1, 4}) {
    ASSERT_TRUE(WaitFor([&] { return Sleeping(area) == kThreads; })) << "burst of " << burst;
    work.release = false;
    work.most = 0;
    for (int i = 0; i < burst; ++i) {
      ASSERT_EQ(qwb::Queue(area, nullptr, nullptr, 0), QWB1_STC_OK);
      if (i % 2) std::this_thread::yield();
    }
    ASSERT_TRUE(WaitFor([&] { return work.running == burst; })) << "burst of " << burst;
    expected += burst;
    work.release = true;
    ASSERT_TRUE(WaitFor([&] { return work.done == expected; }));
    EXPECT_EQ(work.most, burst);
  }
  ASSERT_TRUE(WaitFor([&] { return Sleeping(area) == kThreads; }));
  EXPECT_EQ(Threads(area), static_cast<uint32_t>(kThreads));
  qwb::StopArea(area);
  ASSERT_TRUE(WaitFor([&] { return Threads(area) == 0; }));
  qwb::DestroyArea(area);
}

TEST(QueueArea, StoppingAnIdleAreaEndsEveryThread) {
  Work work;
  work.release = true;
  qwb::QueueArea* area = nullptr;
  ASSERT_EQ(qwb::InitArea(nullptr, &area, Holder, &work, 4, "'Idle'", nullptr), QWB1_STC_OK);
  for (int i = 0; i < 4; ++i) qwb::Spawn(area);
  EXPECT_EQ(qwb::Spawn(area), QWB1_STC_OK);  // at the limit: no fifth thread
  EXPECT_EQ(Threads(area), 4u);
  qwb::StopArea(area);
  ASSERT_TRUE(WaitFor([&] { return Threads(area) == 0; }));
  qwb::DestroyArea(area);
}

TEST(QueueArea, ElementsBeyondTheStockAreAllocatedAndKept) {
  Work work;
  work.release = true;
  qwb::QueueArea* area = nullptr;
  ASSERT_EQ(qwb::InitArea(nullptr, &area, Holder, &work, 1, "'Stock'", nullptr), QWB1_STC_OK);
  size_t stock = 0;
  for (qwb::QueueElement* element = area->free; element; element = element->next) ++stock;
  EXPECT_GT(stock, 50u);
  EXPECT_EQ(area->block_size, 4096u);
  size_t count = stock + 100;
  for (size_t i = 0; i < count; ++i) ASSERT_EQ(qwb::Queue(area, nullptr, nullptr, 0), QWB1_STC_OK);
  EXPECT_EQ(area->queued, count);
  qwb::Spawn(area);
  ASSERT_TRUE(WaitFor([&] { return work.done == static_cast<int>(count); }));
  qwb::StopArea(area);
  ASSERT_TRUE(WaitFor([&] { return Threads(area) == 0; }));
  size_t free_elements = 0;
  for (qwb::QueueElement* element = area->free; element; element = element->next) ++free_elements;
  EXPECT_EQ(free_elements, count);
  qwb::DestroyArea(area);  // frees the allocated ones (checked by the sanitizer)
}

void Nothing(qwb::QueueArea*) {}

TEST(QueueArea, OnlyTheFirstTimedWaiterOwnsTheDeadline) {
  qwb::QueueArea* area = nullptr;
  ASSERT_EQ(qwb::InitArea(nullptr, &area, Nothing, nullptr, 2, "'Timed'", nullptr), QWB1_STC_OK);
  std::atomic<int> first{2}, second{2};
  std::thread a([&] {
    qwb::QueueElement* element = nullptr;
    first = qwb::Dequeue(area, &element, 1);
  });
  ASSERT_TRUE(WaitFor([&] { return HasDeadline(area); }));
  std::thread b([&] {
    qwb::QueueElement* element = nullptr;
    second = qwb::Dequeue(area, &element, 1);
  });
  a.join();
  EXPECT_EQ(first, -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(second, 2);  // still waiting, without a time-out of its own
  qwb::StopArea(area);
  b.join();
  EXPECT_EQ(second, 0);
  qwb::DestroyArea(area);
}

// Elements handled one at a time: each start and end is noted with the element's parameter
// and whether the area's own thread handled it; parameter 9 holds until released.
struct Ordered {
  std::mutex lock;
  std::vector<std::string> events;
  std::atomic<std::thread::id> caller;  // whose handling counts as the caller's
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};

  void Note(const std::string& what) {
    std::lock_guard<std::mutex> hold(lock);
    events.push_back(what);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(lock);
    return events;
  }
};

void HandleOrdered(qwb::QueueArea* area, qwb::QueueElement* element) {
  auto* work = static_cast<Ordered*>(area->context);
  std::string tag = std::to_string(element->parameter) +
                    (std::this_thread::get_id() == work->caller ? "@caller" : "@area");
  work->Note("start " + tag);
  if (element->parameter == 9) {
    work->holding = true;
    while (!work->release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    work->holding = false;
  }
  work->Note("end " + tag);
}

void OrderedManager(qwb::QueueArea* area) {
  qwb::QueueElement* element = nullptr;
  while (qwb::Dequeue(area, &element, 0) == 1) HandleOrdered(area, element);
}

// An element handed to an idle area is handled by the caller, with no thread switch; one
// handed to a busy area waits its turn for the area's thread. Either way one element is
// handled at a time, in the order handed over.
TEST(QueueArea, HandOverRunsOnTheCallerOnlyWhileTheAreaIsIdle) {
  struct Case {
    const char* name;
    bool area_busy;  // the area's own thread is holding an element when the others come
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"caller holds the area",
       false,
       {"start 9@caller", "end 9@caller", "start 1@area", "end 1@area", "start 2@area",
        "end 2@area"}},
      {"area thread busy",
       true,
       {"start 9@area", "end 9@area", "start 1@area", "end 1@area", "start 2@area", "end 2@area"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ordered work;
    qwb::QueueArea* area = nullptr;
    ASSERT_EQ(qwb::InitArea(nullptr, &area, OrderedManager, &work, 1, "'Ordered'", nullptr),
              QWB1_STC_OK);
    ASSERT_EQ(qwb::Spawn(area), QWB1_STC_OK);
    // The first element: handed over from a thread of its own, or queued to the area's.
    std::thread first;
    if (c.area_busy) {
      work.caller = std::this_thread::get_id();
      ASSERT_EQ(qwb::Queue(area, nullptr, nullptr, 9), QWB1_STC_OK);
    } else {
      std::atomic<bool> named{false};
      first = std::thread([&] {
        work.caller = std::this_thread::get_id();
        named = true;
        qwb::HandOver(area, HandleOrdered, nullptr, nullptr, 9);
      });
      while (!named) std::this_thread::yield();
    }
    ASSERT_TRUE(WaitFor([&] { return work.holding.load(); }));
    // Handed over while the area works: queued, and not taken before the first ends.
    work.caller = std::this_thread::get_id();
    ASSERT_EQ(qwb::HandOver(area, HandleOrdered, nullptr, nullptr, 1), QWB1_STC_OK);
    ASSERT_EQ(qwb::HandOver(area, HandleOrdered, nullptr, nullptr, 2), QWB1_STC_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(work.Events().size(), 1u);
    work.release = true;
    if (first.joinable()) first.join();
    ASSERT_TRUE(WaitFor([&] { return work.Events().size() == 6; }));
    EXPECT_EQ(work.Events(), c.expected);
    // Idle again: the next one is handled by the calling thread at once.
    ASSERT_TRUE(WaitFor([&] { return Active(area) == 0; }));
    ASSERT_EQ(qwb::HandOver(area, HandleOrdered, nullptr, nullptr, 3), QWB1_STC_OK);
    std::vector<std::string> events = work.Events();
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[6], "start 3@caller");
    EXPECT_EQ(area->queued, 0u);
    qwb::StopArea(area);
    ASSERT_TRUE(WaitFor([&] { return Threads(area) == 0; }));
    qwb::DestroyArea(area);
  }
}

}  // namespace

// Elements with parameter 1 wait on "the outside" until released; others finish at once.
struct OutsideWork {
  std::atomic<int> waiting{0};
  std::atomic<int> refused{0};
  std::atomic<int> quick_done{0};
  std::atomic<bool> release{false};
};

void Waiter(qwb::QueueArea* area) {
  auto* work = static_cast<OutsideWork*>(area->context);
  qwb::QueueElement* element = nullptr;
  while (qwb::Dequeue(area, &element, 0) == 1) {
    if (element->parameter == 0) {
      ++work->quick_done;
      continue;
    }
    qwb::OutsideWait wait(area);
    if (!wait.admitted()) {
      ++work->refused;
      continue;
    }
    ++work->waiting;
    while (!work->release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --work->waiting;
  }
}

// Every allowed thread waiting on the outside does not stall the queue: the work behind gets
// threads of its own, and waits beyond the area's limit are refused instead of queued.
TEST(QueueArea, WorkQueuedBehindOutsideWaitsIsServedAndWaitsAreBounded) {
  OutsideWork work;
  qwb::QueueArea* area = nullptr;
  ASSERT_EQ(qwb::InitArea(nullptr, &area, Waiter, &work, 2, "'Outside'", nullptr), QWB1_STC_OK);
  area->wait_limit = 3;
  for (int i = 0; i < 5; ++i) qwb::Queue(area, nullptr, nullptr, 1);
  for (int i = 0; i < 10; ++i) qwb::Queue(area, nullptr, nullptr, 0);
  ASSERT_EQ(qwb::Spawn(area), QWB1_STC_OK);
  ASSERT_TRUE(WaitFor([&] { return work.quick_done == 10; }));
  EXPECT_EQ(work.waiting, 3);
  EXPECT_EQ(work.refused, 2);
  EXPECT_LE(Threads(area), 2u + 3u);
  work.release = true;
  ASSERT_TRUE(WaitFor([&] { return work.waiting == 0; }));
  // Once the waits are over the area works with the threads it has, and admits waits again.
  work.release = false;
  qwb::Queue(area, nullptr, nullptr, 1);
  qwb::Queue(area, nullptr, nullptr, 0);
  ASSERT_TRUE(WaitFor([&] { return work.quick_done == 11 && work.waiting == 1; }));
  work.release = true;
  qwb::StopArea(area);
  ASSERT_TRUE(WaitFor([&] { return Threads(area) == 0; }));
  qwb::DestroyArea(area);
}
