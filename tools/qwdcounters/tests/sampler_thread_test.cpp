// The sampler's worker on made-up time: its first snapshots, the snapshots it takes for
// due samples, and requests from client threads.
#include "src/sampler_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "src/counter_types.h"
#include "tests/perf_fixture.h"

namespace qwdc {
namespace {

constexpr int64_t kStart = 1000000000;

// Time passes at once up to a limit; past it the worker waits for requests only.
class SteppedTiming : public SamplerTiming {
 public:
  // Both are atomic because the test thread reads or sets them while the worker is in Wait.
  std::atomic<int64_t> now{kStart};
  std::atomic<int64_t> limit{kStart};
  int64_t NowMs() override { return now; }
  bool Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, int64_t timeoutMs,
            const std::function<bool()>& woken) override {
    // A request goes before the passing of time, so a pending one is never delayed by a step.
    if (woken()) return true;
    // Stepping moves the clock by the whole timeout and reports a timeout without sleeping. With
    // now at 30000 past the start, a timeout of 10000 and a limit of 35000, the step would reach
    // 40000, so the worker goes idle instead.
    if (timeoutMs != kUnlimited && now + timeoutMs <= limit) {
      now += timeoutMs;
      return false;
    }
    idle = true;
    // Raising the limit does not notify this wait. Tests therefore set the limit first and then
    // call Resume, which wakes the worker.
    wake.wait(lock, woken);
    idle = false;
    return true;
  }
  // Waits (a few seconds at most) until the worker has used up the time it may.
  bool WaitUntilIdle() {
    // The flag may still be true from a wait before the last Resume, so a test first waits for
    // data that shows the worker has moved on.
    for (int i = 0; i < 5000 && !idle; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return idle;
  }
  std::atomic<bool> idle{false};
};

// A machine with objects Widget (2) and Gadget (4), one instance each.
class SamplerMachine {
 public:
  SamplerMachine() {
    registry.lastCounter = 10;
    registry.lastHelp = 11;
    registry.names = testing::NamesText({{2, u"Widget"}, {4, u"Gadget"}, {6, u"Count"}});
    // One block answers every query, however many snapshots the worker takes.
    registry.repeatLast = true;
    testing::FixtureBlock block;
    for (uint32_t index : {2u, 4u}) {
      testing::FixtureObject object{index, {{6, PERF_COUNTER_RAWCOUNT, 4}}, {{u"one", {5}}}};
      block.objects.push_back(object);
    }
    registry.answers.push_back({testing::LayBlock(block), 0});
    names = std::make_unique<CPerfName>(nullptr, registry);
  }
  std::unique_ptr<CSample> Sample(const char* object, uint32_t seconds, CQwdKounterThread& thread) {
    auto sample = std::make_unique<CSample>(0);
    std::string list = std::string("1 0 1 ") + object + "(1 Count)";
    const char* texts[8] = {list.c_str(), "4 4", "0", "1", "5"};
    EXPECT_EQ(sample->ProcessRawSampleDescription(texts), S_OK);
    // The worker shares this object list, so the lookup needs the mutex; it is held until the
    // sample is returned.
    std::lock_guard<std::mutex> lock(thread.objectsMutex());
    EXPECT_EQ(sample->ConvertNamesToNumbers(thread.objects(), *names), S_OK);
    sample->setInterval(seconds);
    return sample;
  }
  // The item lists of the snapshots after the worker's three first ones.
  std::vector<std::string> Sampled() {
    // Needs at least three recorded queries, and a worker that is idle, because the list is read
    // without a lock.
    return std::vector<std::string>(registry.queriedItems.begin() + 3, registry.queriedItems.end());
  }

  testing::FixtureRegistry registry;
  std::unique_ptr<CPerfName> names;
  SteppedTiming timing;
};

TEST(SamplerThread, AFailingFirstSnapshotEndsTheWorker) {
  SamplerMachine machine;
  // With no answer left, the very first query fails.
  machine.registry.answers.clear();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The capture has to start before this line, since the constructor itself waits for the outcome
  // and prints the messages.
  CQwdKounterThread thread(*machine.names, 60, false, nullptr, machine.registry, machine.timing);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("First snap failed. Gotta quit!"),
            std::string::npos);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Support thread did not start"),
            std::string::npos);
  EXPECT_FALSE(thread.started());
  // With no worker to answer it, the request must fail at once and not wait.
  EXPECT_EQ(thread.ChangeGlobalInterval(5), E_FAIL);
}

TEST(SamplerThread, DueSamplesShareOneSnapshotOfTheirObjects) {
  SamplerMachine machine;
  CQwdKounterThread thread(*machine.names, 60, false, nullptr, machine.registry, machine.timing);
  ASSERT_TRUE(thread.started());
  // The three snapshots are already complete when the constructor returns, so they can be checked
  // without waiting.
  EXPECT_EQ(machine.registry.queriedItems,
            (std::vector<std::string>{"Global", "Global", "Global"}));
  EXPECT_EQ(machine.registry.querySizes[0], CQwdKounterThread::kFirstSnapshotSize);
  EXPECT_EQ(machine.registry.querySizes[2], CQwdKounterThread::kWorkingSnapshotSize);
  // The pause lets all three samples arrive before one is taken. Otherwise the worker could take a
  // snapshot for Widget alone.
  thread.Pause();
  auto widget = machine.Sample("Widget", 10, thread);
  auto gadget = machine.Sample("Gadget", 30, thread);
  auto again = machine.Sample("widget", 30, thread);
  // Add takes over the ownership, so the plain pointer is kept beforehand for later calls.
  CSample* widgetSample = widget.get();
  ASSERT_EQ(thread.Add(std::move(widget)), 0);
  ASSERT_EQ(thread.Add(std::move(gadget)), 0);
  ASSERT_EQ(thread.Add(std::move(again)), 0);
  machine.timing.limit = kStart + 35000;
  thread.Resume();
  ASSERT_TRUE(widgetSample->WaitForFirstData(std::chrono::seconds(10)));
  ASSERT_TRUE(machine.timing.WaitUntilIdle());
  // The next sample would be due at 40000, beyond the limit of 35000, so the clock stops at 30000.
  EXPECT_EQ(machine.timing.now, kStart + 30000);
  EXPECT_EQ(thread.PlacedCount(), 3u);
  // At 0 seconds all three are due, at 10 and 20 only the first, at 30 all again. Two samples of
  // Widget put its index 2 into the list once.
  EXPECT_EQ(machine.Sampled(), (std::vector<std::string>{"2 4", "2", "2", "2 4"}));
  EXPECT_EQ(widgetSample->InstanceCount(), 1u);
}

TEST(SamplerThread, ASampleWhoseObjectIsGoneHasNoRowsAndDoesNotKeepItsClientWaiting) {
  SamplerMachine machine;
  CQwdKounterThread thread(*machine.names, 60, false, nullptr, machine.registry, machine.timing);
  ASSERT_TRUE(thread.started());
  thread.Pause();
  auto sample = machine.Sample("Widget", 10, thread);
  CSample* added = sample.get();
  ASSERT_EQ(thread.Add(std::move(sample)), 0);
  testing::FixtureBlock without;
  without.objects.push_back({4, {{6, PERF_COUNTER_RAWCOUNT, 4}}, {{u"one", {5}}}});
  // Replaced while the worker is paused, so the sample's first snapshot already lacks Widget,
  // which was present when its name was looked up.
  machine.registry.AnswerAlways(testing::LayBlock(without));
  machine.timing.limit = kStart + 5000;
  thread.Resume();
  // The wait ends because the sample was handled, not because it has rows.
  ASSERT_TRUE(added->WaitForFirstData(std::chrono::seconds(10)));
  EXPECT_EQ(added->InstanceCount(), 0u);
}

TEST(SamplerThread, RequestsFromClients) {
  SamplerMachine machine;
  // The third argument asks for the costly counters in the first snapshot. The limit stays at the
  // start, so time stands still and the worker has requests alone to answer.
  CQwdKounterThread thread(*machine.names, 60, true, nullptr, machine.registry, machine.timing);
  ASSERT_TRUE(thread.started());
  EXPECT_EQ(machine.registry.queriedItems[0], "Costly");
  auto sample = machine.Sample("Gadget", 0, thread);
  CSample* added = sample.get();
  // This one is never added, so requests naming it must be refused.
  CSample stranger(0);
  ASSERT_EQ(thread.Add(std::move(sample)), 0);
  EXPECT_EQ(thread.Find(added), added);
  EXPECT_EQ(thread.Find(&stranger), nullptr);
  EXPECT_EQ(thread.Remove(&stranger), E_FAIL);
  EXPECT_EQ(thread.ChangeInterval(&stranger, 5), E_FAIL);
  EXPECT_EQ(thread.ChangeInterval(added, 5), S_OK);
  EXPECT_EQ(added->interval(), 5u);
  EXPECT_EQ(thread.ChangeGlobalInterval(20), S_OK);
  EXPECT_EQ(thread.GlobalIntervalMs(), 20000);
  EXPECT_EQ(thread.Remove(added), S_OK);
  EXPECT_EQ(thread.Find(added), nullptr);
  EXPECT_EQ(thread.PlacedCount(), 0u);
  thread.Stop();
  EXPECT_FALSE(thread.Running());
}

// Client threads change intervals while the worker samples as fast as it can: every
// request is answered and the worker ends at the stop.
TEST(SamplerThread, ClientsAndWorkerDoNotBlockEachOther) {
  SamplerMachine machine;
  // Half of the maximum leaves room for now + timeoutMs without overflow and is never reached.
  machine.timing.limit = INT64_MAX / 2;
  CQwdKounterThread thread(*machine.names, 1, false, nullptr, machine.registry, machine.timing);
  ASSERT_TRUE(thread.started());
  std::vector<CSample*> samples;
  for (int i = 0; i < 8; ++i) {
    auto sample = machine.Sample(i % 2 ? "Widget" : "Gadget", static_cast<uint32_t>(i % 3), thread);
    samples.push_back(sample.get());
    ASSERT_EQ(thread.Add(std::move(sample)), 0);
  }
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i) {
    // The index is copied because the loop changes it; the rest may be captured by reference, as
    // the threads are joined before it goes out of scope.
    clients.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        if (thread.ChangeInterval(samples[i], static_cast<uint32_t>((round + i) % 4)) == S_OK)
          ++answered;
        if (round % 10 == 0) thread.ChangeGlobalInterval(static_cast<uint32_t>(1 + round % 3));
        std::vector<uint8_t> rows(64);
        // Copies rows while the worker may be processing the same sample, which brings their
        // locking into play.
        samples[i]->WriteRows(rows.data(), rows.size(), 1);
      }
    });
  }
  for (auto& client : clients) client.join();
  // The intervals 0 to 3 must all be accepted: 8 clients with 50 rounds give 400 answers.
  EXPECT_EQ(answered, 8 * 50);
  thread.Stop();
  EXPECT_FALSE(thread.Running());
}

}  // namespace
}  // namespace qwdc
