// The timer service: firing passes on a hand-driven clock, and the real timer thread
// with one-second intervals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qfn/pfm1.h"
#include "qgn/timer.h"

namespace {

using namespace std::chrono_literals;

// Seconds, as the service under test sees them. Time stands still until a test assigns a new
// value, so due times can be compared as exact numbers.
double g_now = 1000.0;
double Clock() { return g_now; }

std::vector<std::string> g_fired;
// Callbacks are plain function pointers that receive just the timer record, so those that call
// back into the service reach it through this pointer. SetUp aims it at the current fixture's
// service before each test body runs.
JQRA_timer_base* g_service = nullptr;

void Fire(JQRA_Timerspec_* spec) { g_fired.push_back(spec->name); }
void CancelSelf(JQRA_Timerspec_* spec) {
  g_fired.push_back(spec->name);
  g_service->Remove(spec);
}
// The name is recorded before the raise, so g_fired shows that the callback ran as well as what
// followed it.
void Raise(JQRA_Timerspec_* spec) {
  g_fired.push_back(spec->name);
  PFM1__Raise(0x21060001);
}
void OnError(JQRA_Timerspec_* spec) { g_fired.push_back(std::string("error:") + spec->name); }

// The record comes back by value and the service is then given its address. That address is what
// Update, Remove and DueTime take, so the local must stay in place while it is queued.
JQRA_Timerspec_ Spec(const char* name, int seconds, void (*callback)(JQRA_Timerspec_*) = Fire) {
  return JQRA_Timerspec_{{seconds, 0}, name, callback, OnError, nullptr};
}

class TimerPass : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000.0;
    g_fired.clear();
    g_service = &service_;
    // A new service is inhibited, and without this call Handler would fire nothing. The result is
    // the inhibit count still outstanding, so 0 means passes may fire.
    EXPECT_EQ(service_.Enable(), 0);
  }
  JQRA_timer_base service_{Clock};
  // A zero delay makes a timer due at the current clock reading, so it fires in the next pass
  // instead of after its first interval.
  JQRA_Delay now_{0, 0};
};

TEST_F(TimerPass, AddValidatesAndRefusesDuplicates) {
  JQRA_Timerspec_ a = Spec("a", 5);
  EXPECT_EQ(service_.Add(&a, &now_), 0u);
  EXPECT_EQ(service_.Add(&a, &now_), JQRA_TIMER_QUEUED);
  EXPECT_EQ(service_.Pending(), 1);

  JQRA_Timerspec_ noCallback = Spec("n", 5, nullptr);
  EXPECT_EQ(service_.Add(&noCallback, &now_), JQRA_TIMER_NO_CALLBACK);
  JQRA_Timerspec_ negative{{-1, 0}, "neg", Fire, nullptr, nullptr};
  EXPECT_EQ(service_.Add(&negative, &now_), JQRA_TIMER_BAD_INTERVAL);
  JQRA_Timerspec_ past = Spec("p", 5);
  // The clock reads 1000, so a delay of -2000 seconds gives a due time of -1000, which Add
  // refuses.
  JQRA_Delay longAgo{-2000, 0};
  EXPECT_EQ(service_.Add(&past, &longAgo), JQRA_TIMER_BAD_DUE);
  // None of the three refused records may leave an entry behind; the one pending is still a.
  EXPECT_EQ(service_.Pending(), 1);

  JQRA_Timerspec_ never = Spec("x", 5);
  EXPECT_EQ(service_.Update(&never, &now_), JQRA_TIMER_NOT_FOUND);
  EXPECT_EQ(service_.Remove(&never), JQRA_TIMER_NOT_FOUND);
  EXPECT_EQ(service_.Remove(&a), 0u);
  EXPECT_EQ(service_.Pending(), 0);
}

TEST_F(TimerPass, ReschedulesFromThePassThatFoundItDue) {
  JQRA_Timerspec_ a = Spec("a", 5);
  service_.Add(&a, &now_);
  service_.Handler();
  EXPECT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(service_.DueTime(&a), 1005.0);
  // Two seconds short of the due time 1005, so this pass must leave the timer alone.
  g_now = 1003.0;
  service_.Handler();
  EXPECT_EQ(g_fired.size(), 1u);
  g_now = 1007.0;  // two seconds late: the next one counts from here
  service_.Handler();
  EXPECT_EQ(g_fired.size(), 2u);
  // 1007 + 5 = 1012. Counting from the missed due time 1005 would have given 1010.
  EXPECT_EQ(service_.DueTime(&a), 1012.0);
}

TEST_F(TimerPass, DueTimersFireInTheOrderAdded) {
  JQRA_Timerspec_ b = Spec("b", 5);
  JQRA_Timerspec_ a = Spec("a", 5);
  JQRA_Timerspec_ later = Spec("later", 5);
  JQRA_Delay ten{10, 0};
  service_.Add(&b, &now_);
  // Added between the other two but due at 1010, so the pass at 1000 skips it without disturbing
  // their order.
  service_.Add(&later, &ten);
  service_.Add(&a, &now_);
  service_.Handler();
  EXPECT_EQ(g_fired, (std::vector<std::string>{"b", "a"}));
}

TEST_F(TimerPass, InhibitedServiceFiresNothing) {
  JQRA_Timerspec_ a = Spec("a", 5);
  service_.Add(&a, &now_);
  EXPECT_EQ(service_.Inhibit(), 1);
  service_.Handler();
  EXPECT_TRUE(g_fired.empty());
  EXPECT_EQ(service_.Enable(), 0);
  // A surplus Enable stays at 0 instead of going negative.
  EXPECT_EQ(service_.Enable(), 0);
  service_.Handler();
  EXPECT_EQ(g_fired.size(), 1u);
}

TEST_F(TimerPass, CallbackCancellingItselfIsNotRescheduled) {
  JQRA_Timerspec_ self = Spec("self", 5, CancelSelf);
  JQRA_Timerspec_ other = Spec("other", 5);
  service_.Add(&self, &now_);
  service_.Add(&other, &now_);
  service_.Handler();
  // Removing the entry being fired must not make the pass lose its place: the timer behind it
  // still fires.
  EXPECT_EQ(g_fired, (std::vector<std::string>{"self", "other"}));
  EXPECT_EQ(service_.Pending(), 1);
  // A negative due time is the answer for a record that is not queued.
  EXPECT_LT(service_.DueTime(&self), 0);
  // The timer record may be added again afterwards.
  EXPECT_EQ(service_.Add(&self, &now_), 0u);
}

TEST_F(TimerPass, RaisingCallbackGetsItsErrorCallbackAndStays) {
  JQRA_Timerspec_ bad = Spec("bad", 5, Raise);
  service_.Add(&bad, &now_);
  service_.Handler();
  EXPECT_EQ(g_fired, (std::vector<std::string>{"bad", "error:bad"}));
  // The raise does not cost the timer its place: it is re-armed as usual, 1000 + 5.
  EXPECT_EQ(service_.DueTime(&bad), 1005.0);
}

TEST_F(TimerPass, UpdateMovesTheDueTime) {
  JQRA_Timerspec_ a = Spec("a", 5);
  JQRA_Delay ten{10, 0};
  service_.Add(&a, &ten);
  // The second member counts microseconds: 1000 + 1 + 0.5 = 1001.5, replacing the 1010 set by Add.
  JQRA_Delay one{1, 500000};
  EXPECT_EQ(service_.Update(&a, &one), 0u);
  EXPECT_DOUBLE_EQ(service_.DueTime(&a), 1001.5);
  g_now = 1001.0;
  service_.Handler();
  EXPECT_TRUE(g_fired.empty());  // never before its due time
  g_now = 1002.0;
  service_.Handler();
  EXPECT_EQ(g_fired.size(), 1u);
}

// A request for an earlier time made while the timer's callback runs (another thread found
// work due at once, after the callback had computed a long interval) is not lost when the
// pass re-arms the timer with that interval.
void LengthenThenAskForNow(JQRA_Timerspec_* spec) {
  g_fired.push_back(spec->name);
  // Re-arming with this interval alone would put the next firing at 1600 and bury the request for
  // now made below.
  spec->interval = {600, 0};
  JQRA_Delay now{0, 0};
  g_service->Update(spec, &now);
}

TEST_F(TimerPass, AnUpdateDuringTheCallbackOutlivesItsInterval) {
  JQRA_Timerspec_ a = Spec("a", 5, LengthenThenAskForNow);
  service_.Add(&a, &now_);
  service_.Handler();
  EXPECT_DOUBLE_EQ(service_.DueTime(&a), 1000.0) << "the update asked for now";
  // The plain callback makes no Update, so the second firing is re-armed with the 600 seconds
  // still in the record: 1001 + 600 = 1601.
  a.callback = Fire;
  g_now = 1001.0;
  service_.Handler();
  EXPECT_EQ(g_fired, (std::vector<std::string>{"a", "a"}));
  // Without an update the interval the callback left stands.
  EXPECT_DOUBLE_EQ(service_.DueTime(&a), 1601.0);
}

// The default service and its thread, with one-second intervals.
std::atomic<int> g_ticks{0};
std::atomic<int> g_selfTicks{0};
JQRA_Timerspec_ g_tickSpec{{1, 0}, "tick", [](JQRA_Timerspec_*) { ++g_ticks; }, nullptr, nullptr};
JQRA_Timerspec_ g_onceSpec{{1, 0}, "twice", [](JQRA_Timerspec_* spec) {
                             // The second tick cancels the timer from inside its own callback,
                             // which is why the test's later cancel expects not found.
                             if (++g_selfTicks == 2) JQRA_cancel_timer(spec);
                           }, nullptr, nullptr};

// Polls every 10 ms until the condition holds or the limit passes. The last check catches a
// condition that became true during the final sleep.
template <typename F>
bool Within(std::chrono::milliseconds limit, F condition) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(TimerThread, FiresReArmsAndCancelsOnItsThread) {
  JQRA_Delay now{0, 0};
  // Inhibited at first: nothing fires.
  EXPECT_EQ(JQRA_add_timer(&g_tickSpec, &now), 0u);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(g_ticks.load(), 0);
  // Repeats until no inhibit is outstanding, however many there were.
  while (JQRA_enable_timer() != 0) {
  }
  EXPECT_EQ(JQRA_add_timer(&g_onceSpec, &now), 0u);
  EXPECT_TRUE(Within(5000ms, [] { return g_ticks >= 2 && g_selfTicks >= 2; }));
  EXPECT_EQ(JQRA_cancel_timer(&g_onceSpec), JQRA_TIMER_NOT_FOUND);
  int self = g_selfTicks;
  EXPECT_EQ(JQRA_cancel_timer(&g_tickSpec), 0u);
  // Longer than the one-second interval, so a timer that survived its cancel would tick again.
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(g_selfTicks.load(), self);
  JQRA_print_timer();
  EXPECT_EQ(JQRA_inhibit_timer(), 1);
}

// Threads of this process, from /proc.
size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

TEST(TimerThread, ServiceStopsItsThreadWhenDestroyed) {
  static std::atomic<int> fired{0};
  // A sanitizer's runtime starts a helper thread along with the process's first one: let
  // it come before counting.
  std::thread([] {}).join();
  const size_t before = ThreadCount();
  auto* service = new JQRA_timer_base();
  EXPECT_EQ(ThreadCount(), before + 1) << "the service runs a thread of its own";
  service->Enable();
  JQRA_Timerspec_ spec{{1, 0}, "t", [](JQRA_Timerspec_*) { ++fired; }, nullptr, nullptr};
  JQRA_Delay now{0, 0};
  service->Add(&spec, &now);
  EXPECT_TRUE(Within(5000ms, [] { return fired.load() > 0; })) << "the timer fires on that thread";
  delete service;  // joins the thread; the sanitizers catch a late touch
  // A joined thread can linger in /proc for a moment, so the count is polled.
  EXPECT_TRUE(Within(1000ms, [&] { return ThreadCount() == before; })) << "the thread has ended";
  const int seen = fired.load();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(fired.load(), seen) << "nothing fires once the service is gone";
}

// An owner about to free what its callback uses retires the timer: the call returns only
// once a pass running the callback on the timer thread has left it. From the callback
// itself it returns at once.
TEST(TimerThread, RetireWaitsForARunningCallbackButNotForItself) {
  struct Owner {
    std::atomic<bool> inside{false}, release{false}, left{false};
  } owner;
  JQRA_timer_base service;
  service.Enable();
  JQRA_Timerspec_ slow{{1, 0},
                       "slow",
                       [](JQRA_Timerspec_* spec) {
                         auto* o = static_cast<Owner*>(spec->argument);
                         o->inside = true;
                         while (!o->release) std::this_thread::sleep_for(1ms);
                         o->left = true;
                       },
                       nullptr,
                       &owner};
  JQRA_Delay now{0, 0};
  service.Add(&slow, &now);
  ASSERT_TRUE(Within(5000ms, [&] { return owner.inside.load(); }));
  std::atomic<bool> retired{false};
  // Retire blocks until the callback leaves, and the callback waits for release, so it needs a
  // thread other than the one that sets release.
  std::thread retirer([&] {
    service.Retire(&slow);
    retired = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(retired.load()) << "returned while the callback still ran";
  owner.release = true;
  retirer.join();
  EXPECT_TRUE(owner.left.load());
  EXPECT_LT(service.DueTime(&slow), 0) << "and the timer is gone";

  static std::atomic<int> selfRuns{0};
  static JQRA_timer_base* selfService = &service;
  JQRA_Timerspec_ self{{1, 0},
                       "self",
                       [](JQRA_Timerspec_* spec) {
                         selfService->Retire(spec);
                         // Counted after Retire, so reaching 1 proves that the call returned
                         // inside the callback.
                         ++selfRuns;
                       },
                       nullptr,
                       nullptr};
  service.Add(&self, &now);
  EXPECT_TRUE(Within(5000ms, [] { return selfRuns.load() == 1; }))
      << "a callback retiring itself goes on";
  EXPECT_LT(service.DueTime(&self), 0);
}

}  // namespace
