// Service queues: handlers run on threads started on demand up to the
// queue's limit; handlers can ask to run again later.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "qtr/driver.h"

namespace {

using namespace std::chrono_literals;

// What handlers saw, shared with the test thread.
struct Journal {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> data;
  std::set<std::thread::id> threads;
  std::vector<std::chrono::steady_clock::time_point> times;
  int running = 0;
  int most_running = 0;
  int delay_first = 0;  // seconds the first call asks to be delayed

  bool WaitFor(size_t count, std::chrono::seconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mu);
    return changed.wait_for(lock, limit, [&] { return data.size() >= count; });
  }
};

uint32_t Record(void* context, void* request) {
  auto* journal = static_cast<Journal*>(context);
  {
    std::lock_guard<std::mutex> lock(journal->mu);
    journal->most_running = std::max(journal->most_running, ++journal->running);
    journal->threads.insert(std::this_thread::get_id());
  }
  std::this_thread::sleep_for(20ms);
  std::lock_guard<std::mutex> lock(journal->mu);
  --journal->running;
  journal->data.emplace_back(static_cast<const char*>(request));
  journal->times.push_back(std::chrono::steady_clock::now());
  journal->changed.notify_all();
  if (journal->delay_first && journal->data.size() == 1) return journal->delay_first;
  return 0;
}

TEST(TrcoreServiceQueue, RequestsCopyTheirDataAndRunUpToTheLimitAtOnce) {
  Journal journal;
  QTR0_sqa_t* queue = nullptr;
  ASSERT_EQ(QTR0_NewServiceQueue(&queue, Record, &journal, 3, "testq", 16), QTR1_STC_OK);
  char request[16];
  for (int i = 0; i < 12; ++i) {
    snprintf(request, sizeof request, "req%d", i);
    ASSERT_EQ(QTR0_ServiceRequest(queue, request), QTR1_STC_OK);
  }
  memset(request, 0, sizeof request);  // the queue holds its own copies
  ASSERT_TRUE(journal.WaitFor(12));
  std::lock_guard<std::mutex> lock(journal.mu);
  std::set<std::string> seen(journal.data.begin(), journal.data.end());
  EXPECT_EQ(seen.size(), 12u);
  EXPECT_TRUE(seen.count("req0") && seen.count("req11"));
  EXPECT_LE(journal.most_running, 3);
  EXPECT_GE(journal.most_running, 2);
}

// A request of the 16 bytes the queues below copy.
struct Request {
  explicit Request(const char* text) { snprintf(bytes, sizeof bytes, "%s", text); }
  char bytes[16];
};

TEST(TrcoreServiceQueue, OneThreadHandlesRequestsOneAfterTheOther) {
  Journal journal;
  QTR0_sqa_t* queue = nullptr;
  ASSERT_EQ(QTR0_NewServiceQueue(&queue, Record, &journal, 1, "single", 16), QTR1_STC_OK);
  QTR0_ServiceRequest(queue, Request("first").bytes);
  QTR0_ServiceRequest(queue, Request("second").bytes);
  ASSERT_TRUE(journal.WaitFor(2));
  std::lock_guard<std::mutex> lock(journal.mu);
  EXPECT_EQ(journal.data, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(journal.threads.size(), 1u);
  EXPECT_EQ(journal.most_running, 1);
}

TEST(TrcoreServiceQueue, WithoutDataSizeTheCallersPointerIsPassed) {
  static const char text[] = "shared text";
  struct Seen {
    std::atomic<const void*> pointer{nullptr};
  } seen;
  auto handler = [](void* context, void* request) -> uint32_t {
    static_cast<Seen*>(context)->pointer = request;
    return 0;
  };
  QTR0_sqa_t* queue = nullptr;
  ASSERT_EQ(QTR0_NewServiceQueue(&queue, handler, &seen, 2, "pointers", 0), QTR1_STC_OK);
  ASSERT_EQ(QTR0_ServiceRequest(queue, text), QTR1_STC_OK);
  for (int i = 0; i < 500 && seen.pointer.load() == nullptr; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(seen.pointer.load(), text);
}

TEST(TrcoreServiceQueue, AHandlerAskingForADelayRunsAgainLater) {
  Journal journal;
  journal.delay_first = 2;
  QTR0_sqa_t* queue = nullptr;
  ASSERT_EQ(QTR0_NewServiceQueue(&queue, Record, &journal, 2, "delays", 16), QTR1_STC_OK);
  QTR0_ServiceRequest(queue, Request("later").bytes);
  ASSERT_TRUE(journal.WaitFor(1));
  QTR0_ServiceRequest(queue, Request("now").bytes);  // handled at once by an idle thread
  ASSERT_TRUE(journal.WaitFor(3));
  std::lock_guard<std::mutex> lock(journal.mu);
  EXPECT_EQ(journal.data, (std::vector<std::string>{"later", "now", "later"}));
  // Due times count in whole seconds: a delay of 2 falls due at the second after next,
  // more than one second and at most two after the handler returned (plus the wake-up).
  const auto waited = journal.times[2] - journal.times[0];
  EXPECT_GE(waited, 1s) << "the delay was not kept";
  EXPECT_LT(waited, 5s);
}

TEST(TrcoreServiceQueue, ServiceDataMakesDetachedThreads) {
  QTR0_cci_t* cci = nullptr;
  ASSERT_EQ(QTR0_LocateCCI(&cci), cci);
  ASSERT_NE(cci, nullptr);
  EXPECT_EQ(cci->flags & 1, 1u);
  EXPECT_EQ(QTR0_LocateCCI(nullptr), cci);
  EXPECT_EQ(cci->stack_size, 128u * 2048u);
}

}  // namespace
