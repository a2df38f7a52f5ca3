// Threads: both API generations, attributes, join and detach, clean-up
// order, foreign threads and the smaller calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qtest/thread_stack.h"
#include "qth/pthread.h"
#include "test_support.h"
#include "thread_block.h"

namespace {

using namespace std::chrono_literals;
using qth_test::Gate;

// The result and errno of one call.
struct Outcome {
  int result;
  int error;
  bool operator==(const Outcome&) const = default;
};

template <typename Call>
Outcome Capture(Call call) {
  errno = 0;
  int result = call();
  return Outcome{result, errno};
}

void* Noop(void*) { return nullptr; }

void* WaitOnGate(void* gate) {
  static_cast<Gate*>(gate)->Wait();
  return nullptr;
}

TEST(QthThreads, CreateMakesAJoinableThreadWhateverTheAttributes) {
  qth::pthread_attr_t detached = 0;
  ASSERT_EQ(qth::pthread_attr_init(&detached), 0);
  const qth::pthread_attr_t* attributes[] = {nullptr, &detached};
  for (const qth::pthread_attr_t* attribute : attributes) {
    std::atomic<bool> ran{false};
    auto* task = new std::function<void()>([&] {
      std::this_thread::sleep_for(50ms);
      ran = true;
    });
    qth::pthread_t thread = 0;
    ASSERT_EQ(qth::pthread_create(&thread, attribute, qth_test::RunTask, task), 0);
    EXPECT_NE(thread, 0u);
    ASSERT_EQ(qth::pthread_join(thread, nullptr), 0);
    EXPECT_TRUE(ran) << "join returned before the thread ended";
    // Detaching drops the joinable hold. The thread wakes its joiner before
    // it drops its own hold, so the block may live a moment longer; once it
    // is freed the handle is no longer valid.
    EXPECT_EQ(qth::pthread_detach(&thread), 0);
    EXPECT_EQ(Capture([&] { return qth::pthread_detach(&thread); }), (Outcome{-1, EINVAL}));
    ASSERT_TRUE(qth_test::WaitUntilGone(thread));
    EXPECT_EQ(Capture([&] { return qth::pthread_detach_6201(thread); }), (Outcome{-1, EINVAL}));
  }
  qth::pthread_attr_destroy(&detached);
}

TEST(QthThreads, Create6201WithoutAttributesMakesADetachedThread) {
  Gate release;
  qth::pthread_t thread = 0;
  ASSERT_EQ(qth::pthread_create_6201(&thread, nullptr, WaitOnGate, &release), 0);
  EXPECT_EQ(Capture([&] { return qth::pthread_join(thread, nullptr); }), (Outcome{-1, ESRCH}));
  EXPECT_EQ(qth::pthread_detach_6201(thread), EINVAL);
  EXPECT_EQ(Capture([&] { return qth::pthread_detach(&thread); }), (Outcome{-1, EINVAL}));
  release.Open();
  // Once it has ended its block is freed and the handle becomes invalid.
  ASSERT_TRUE(qth_test::WaitUntilGone(thread));
  EXPECT_EQ(Capture([&] { return qth::pthread_detach_6201(thread); }), (Outcome{-1, EINVAL}));
}

TEST(QthThreads, AttributesChooseTheDetachState) {
  qth::pthread_attr_t attributes = 0;
  ASSERT_EQ(qth::pthread_attr_init(&attributes), 0);
  int state = -1;
  ASSERT_EQ(qth::pthread_attr_getdetachstate(&attributes, &state), 0);
  EXPECT_EQ(state, qth::kDetached);
  EXPECT_EQ(qth::pthread_attr_setdetachstate(&attributes, 2), EINVAL);
  ASSERT_EQ(qth::pthread_attr_setdetachstate(&attributes, qth::kJoinable), 0);
  ASSERT_EQ(qth::pthread_attr_getdetachstate(&attributes, &state), 0);
  EXPECT_EQ(state, qth::kJoinable);

  std::atomic<bool> ran{false};
  auto* task = new std::function<void()>([&] {
    std::this_thread::sleep_for(50ms);
    ran = true;
  });
  qth::pthread_t thread = 0;
  ASSERT_EQ(qth::pthread_create_6201(&thread, &attributes, qth_test::RunTask, task), 0);
  EXPECT_EQ(qth::pthread_join(thread, nullptr), 0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(qth::pthread_detach_6201(thread), 0);

  ASSERT_EQ(qth::pthread_attr_destroy(&attributes), 0);
  EXPECT_EQ(attributes, 0u);
}

// The stack a thread of the layer really gets: the attributes' size when they name one,
// else the creator's (the standard 131072 bytes); at least that under ThreadSanitizer
// (qtest::RunsOnTheStackAskedFor).
TEST(QthThreads, AttributesChooseTheStackSize) {
  ASSERT_TRUE(qtest::StackCacheIsOff()) << "the C library's stack cache hides the stack size";
  qth::pthread_attr_t attributes = 0;
  ASSERT_EQ(qth::pthread_attr_init(&attributes), 0);
  std::uint32_t bytes = 7;
  ASSERT_EQ(qth::pthread_attr_getstacksize(&attributes, &bytes), 0);
  EXPECT_EQ(bytes, 0u) << "a fresh set leaves the size to the creator";
  EXPECT_EQ(qth::pthread_attr_setstacksize(&attributes, qth::kMinimumStackSize - 1), EINVAL);
  ASSERT_EQ(qth::pthread_attr_setdetachstate(&attributes, qth::kJoinable), 0);

  struct Case {
    std::uint32_t asked;  // 0: not set
    std::size_t expected;
  } cases[] = {{0, qth::detail::kThreadStackSize}, {1024 * 1024, 1024 * 1024}, {0, 131072}};
  for (const Case& c : cases) {
    ASSERT_EQ(qth::pthread_attr_setstacksize(&attributes, c.asked), 0);
    ASSERT_EQ(qth::pthread_attr_getstacksize(&attributes, &bytes), 0);
    EXPECT_EQ(bytes, c.asked);
    std::size_t real = 0;
    auto* task = new std::function<void()>([&] { real = qtest::CurrentThreadStackSize(); });
    qth::pthread_t thread = 0;
    ASSERT_EQ(qth::pthread_create_6201(&thread, &attributes, qth_test::RunTask, task), 0);
    ASSERT_EQ(qth::pthread_join(thread, nullptr), 0);
    EXPECT_EQ(qth::pthread_detach_6201(thread), 0);
    EXPECT_TRUE(qtest::RunsOnTheStackAskedFor(real, c.expected))
        << real << " bytes, asked for " << c.asked;
  }
  // Without attributes, and through the older call that reads none.
  for (bool older : {false, true}) {
    // The detached thread may outlive this iteration: it writes into shared storage.
    auto real = std::make_shared<std::atomic<std::size_t>>(0);
    auto* task = new std::function<void()>([real] { *real = qtest::CurrentThreadStackSize(); });
    qth::pthread_t thread = 0;
    ASSERT_EQ(older ? qth::pthread_create(&thread, &attributes, qth_test::RunTask, task)
                    : qth::pthread_create_6201(&thread, nullptr, qth_test::RunTask, task),
              0);
    if (older) {
      ASSERT_EQ(qth::pthread_join(thread, nullptr), 0);
      EXPECT_EQ(qth::pthread_detach_6201(thread), 0);
    } else {
      for (int i = 0; i < 500 && *real == 0; ++i) std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(qtest::RunsOnTheStackAskedFor(*real, qth::detail::kThreadStackSize))
        << *real << " bytes, " << (older ? "pthread_create" : "no attributes");
  }
  ASSERT_EQ(qth::pthread_attr_destroy(&attributes), 0);
  EXPECT_EQ(qth::pthread_attr_setstacksize(&attributes, 65536), EINVAL);
}

TEST(QthThreads, InvalidAttributeHandlesAreRefused) {
  qth::pthread_attr_t attributes = 0;
  ASSERT_EQ(qth::pthread_attr_init(&attributes), 0);
  const qth::pthread_attr_t valid = attributes;
  ASSERT_EQ(qth::pthread_attr_destroy(&attributes), 0);

  qth::pthread_attr_t stale = valid;
  int state = 7;
  EXPECT_EQ(qth::pthread_attr_getdetachstate(&stale, &state), EINVAL);
  EXPECT_EQ(state, 7) << "the state is not written";
  EXPECT_EQ(qth::pthread_attr_setdetachstate(&stale, qth::kJoinable), EINVAL);
  qth::pthread_t thread = 0;
  errno = 0;
  EXPECT_EQ(qth::pthread_create_6201(&thread, &stale, Noop, nullptr), EINVAL);
  EXPECT_EQ(thread, 0u);
  EXPECT_EQ(errno, 0) << "the newer generation leaves errno alone";
  // Destroying an invalid handle still zeroes it.
  EXPECT_EQ(qth::pthread_attr_destroy(&stale), EINVAL);
  EXPECT_EQ(stale, 0u);
}

TEST(QthThreads, MissingStartRoutineIsRefused) {
  using Create = int (*)(qth::pthread_t*, const qth::pthread_attr_t*,
                         qth::pthread_startroutine_t, void*);
  const std::pair<const char*, Create> creators[] = {
      {"pthread_create", qth::pthread_create},
      {"pthread_create_6201", qth::pthread_create_6201},
  };
  for (const auto& [name, create] : creators) {
    SCOPED_TRACE(name);
    qth::pthread_t thread = 0;
    EXPECT_EQ(Capture([&] { return create(&thread, nullptr, nullptr, nullptr); }),
              (Outcome{-1, EINVAL}));
    EXPECT_EQ(thread, 0u);
  }
}

TEST(QthThreads, DetachingTwiceIsRefusedInBothGenerations) {
  struct Case {
    const char* name;
    std::function<Outcome(qth::pthread_t)> detach;
    Outcome second;
  };
  const Case cases[] = {
      {"pthread_detach",
       [](qth::pthread_t thread) { return Capture([&] { return qth::pthread_detach(&thread); }); },
       {-1, EINVAL}},
      {"pthread_detach_6201",
       [](qth::pthread_t thread) { return Capture([&] { return qth::pthread_detach_6201(thread); }); },
       {EINVAL, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gate release;
    qth::pthread_t thread = 0;
    ASSERT_EQ(qth::pthread_create(&thread, nullptr, WaitOnGate, &release), 0);
    EXPECT_EQ(c.detach(thread), (Outcome{0, 0}));
    EXPECT_EQ(c.detach(thread), c.second);
    release.Open();
    ASSERT_TRUE(qth_test::WaitUntilGone(thread));
  }
}

TEST(QthThreads, JoinRefusals) {
  EXPECT_EQ(Capture([] { return qth::pthread_join(qth::pthread_self(), nullptr); }),
            (Outcome{-1, EDEADLK}));
  EXPECT_EQ(Capture([] { return qth::pthread_join(0, nullptr); }), (Outcome{-1, EINVAL}));
  qth::pthread_attr_t attributes = 0;
  ASSERT_EQ(qth::pthread_attr_init(&attributes), 0);
  EXPECT_EQ(Capture([&] { return qth::pthread_join(attributes, nullptr); }),
            (Outcome{-1, EINVAL}))
      << "an attribute handle is not a thread";
  qth::pthread_attr_destroy(&attributes);
}

TEST(QthThreads, JoiningAThreadInItsCleanUpDoesNotWait) {
  Gate exiting, release;
  std::pair<Gate*, Gate*> gates{&exiting, &release};
  qth::pthread_t thread = qth_test::Start([&] {
    (qth::pthread_cleanup_push)(
        [](void* argument) {
          auto* pair = static_cast<std::pair<Gate*, Gate*>*>(argument);
          pair->first->Open();
          pair->second->Wait();
        },
        &gates);
  });
  ASSERT_TRUE(exiting.WaitFor(10s));
  // The thread is stuck in its clean-up until released; a waiting join
  // would never return.
  EXPECT_EQ(qth::pthread_join(thread, nullptr), 0);
  release.Open();
  EXPECT_EQ(qth::pthread_detach(&thread), 0);
  ASSERT_TRUE(qth_test::WaitUntilGone(thread));
}

TEST(QthThreads, MainThreadIsRegisteredDetached) {
  const qth::pthread_t self = qth::pthread_self();
  ASSERT_NE(self, 0u);
  EXPECT_EQ(qth::pthread_self(), self);
  EXPECT_EQ(qth::pthread_detach_6201(self), EINVAL);
}

// What one thread's end did, in order.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> entries;
  void Add(std::string entry) {
    std::lock_guard<std::mutex> hold(mutex);
    entries.push_back(std::move(entry));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(mutex);
    return entries;
  }
};

Journal* journal = nullptr;
qth::pthread_key_t keys[4];

void RecordValue(void* value) {
  journal->Add(std::string("key ") + static_cast<const char*>(value));
  // Storing is refused once the clean-up has begun.
  errno = 0;
  int result = qth::pthread_setspecific(keys[0], "again");
  journal->Add(result == -1 && errno == EBUSY ? "set refused" : "set accepted");
}

void RecordHandler(void* name) {
  journal->Add(std::string("handler ") + static_cast<const char*>(name));
}

// Whether a join of the calling thread waits for it, within the time given. A thread
// whose clean-up has begun is joined without a wait, so a test of what its joiner sees
// ends the thread only once the join waits.
bool JoinerWaitsFor(std::chrono::milliseconds limit) {
  qth::detail::QTHT_tcb_t* self = qth::detail::QTHT_LocateTCB();
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    {
      std::lock_guard<std::mutex> hold(self->lock);
      if (self->joiners != nullptr) return true;
    }
    std::this_thread::sleep_for(1ms);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

class QthCleanUp : public ::testing::Test {
 protected:
  void SetUp() override {
    journal = &journal_;
    // Keys 1 and 4 have destructors; key 2 has none; key 3 stays empty.
    ASSERT_EQ(qth::pthread_key_create(&keys[0], RecordValue), 0);
    ASSERT_EQ(qth::pthread_key_create(&keys[1], nullptr), 0);
    ASSERT_EQ(qth::pthread_key_create(&keys[2], RecordValue), 0);
    ASSERT_EQ(qth::pthread_key_create(&keys[3], RecordValue), 0);
  }
  void TearDown() override { journal = nullptr; }

  // Pushes three handlers and fills keys 1, 2 and 4.
  static void PrepareThreadEnd() {
    (qth::pthread_cleanup_push)(RecordHandler, const_cast<char*>("1"));
    (qth::pthread_cleanup_push)(RecordHandler, const_cast<char*>("2"));
    (qth::pthread_cleanup_push)(RecordHandler, const_cast<char*>("3"));
    qth::pthread_setspecific(keys[0], "1");
    qth::pthread_setspecific(keys[1], "2");
    qth::pthread_setspecific(keys[3], "4");
  }

  const std::vector<std::string> expected_ = {
      "handler 3", "handler 2", "handler 1", "key 4", "set refused", "key 1", "set refused"};
  Journal journal_;
};

TEST_F(QthCleanUp, HandlersNewestFirstThenKeyDestructorsThenJoiners) {
  struct Ending {
    const char* name;
    void (*end)();
  };
  const Ending endings[] = {
      {"return from the start routine", [] {}},
      {"pthread_exit", [] { qth::pthread_exit(nullptr); }},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    journal_.entries.clear();
    qth::pthread_t thread = qth_test::Start([&] {
      EXPECT_TRUE(JoinerWaitsFor(10s)) << "the join waits for the thread";
      PrepareThreadEnd();
      ending.end();
    });
    ASSERT_EQ(qth::pthread_join(thread, nullptr), 0);
    EXPECT_EQ(journal_.Take(), expected_) << "join returned before the clean-up was done";
    EXPECT_EQ(qth::pthread_detach(&thread), 0);
  }
}

// A thread the layer did not start is registered on its first call, counts
// as detached, and is cleaned when it ends.
TEST_F(QthCleanUp, ForeignThreadIsRegisteredAndCleanedAtItsEnd) {
  qth::pthread_t registered = 0;
  Outcome join{}, detach{};
  std::thread foreign([&] {
    registered = qth::pthread_self();
    join = Capture([&] { return qth::pthread_join(registered, nullptr); });
    detach = Capture([&] { return qth::pthread_detach_6201(registered); });
    PrepareThreadEnd();
  });
  foreign.join();
  EXPECT_NE(registered, 0u);
  EXPECT_NE(registered, qth::pthread_self());
  EXPECT_EQ(join, (Outcome{-1, EDEADLK}));
  EXPECT_EQ(detach, (Outcome{EINVAL, 0}));
  EXPECT_EQ(journal_.Take(), expected_);
  EXPECT_EQ(Capture([&] { return qth::pthread_join(registered, nullptr); }), (Outcome{-1, EINVAL}))
      << "the block is freed at the thread's end";
}

TEST_F(QthCleanUp, ForeignThreadIsJoinedAsDetached) {
  Gate registered, release;
  qth::pthread_t handle = 0;
  std::thread foreign([&] {
    handle = qth::pthread_self();
    registered.Open();
    release.Wait();
  });
  registered.Wait();
  EXPECT_EQ(Capture([&] { return qth::pthread_join(handle, nullptr); }), (Outcome{-1, ESRCH}));
  release.Open();
  foreign.join();
}

TEST_F(QthCleanUp, PopRunsOnlyWhenAsked) {
  qth::pthread_t thread = qth_test::Start([] {
    (qth::pthread_cleanup_pop)(1);  // empty stack: nothing
    (qth::pthread_cleanup_push)(RecordHandler, const_cast<char*>("kept"));
    (qth::pthread_cleanup_push)(RecordHandler, const_cast<char*>("dropped"));
    (qth::pthread_cleanup_push)(RecordHandler, const_cast<char*>("popped"));
    (qth::pthread_cleanup_pop)(1);
    (qth::pthread_cleanup_pop)(0);
    journal->Add("end of routine");
  });
  ASSERT_TRUE(qth_test::Finish(thread));
  EXPECT_EQ(journal_.Take(),
            (std::vector<std::string>{"handler popped", "end of routine", "handler kept"}));
}

TEST(QthThreads, InterruptionSettingsKeepTheirPreviousValue) {
  using Setter = int (*)(int);
  const std::pair<const char*, Setter> setters[] = {
      {"pthread_setintr", qth::pthread_setintr},
      {"pthread_setintrtype", qth::pthread_setintrtype},
  };
  for (const auto& [name, set] : setters) {
    SCOPED_TRACE(name);
    std::vector<int> results;
    qth::pthread_t thread = qth_test::Start([&, set = set] {
      errno = 0;
      results = {set(1), set(2), set(1), set(0), set(0), errno};
    });
    ASSERT_TRUE(qth_test::Finish(thread));
    EXPECT_EQ(results, (std::vector<int>{0, EINVAL, 1, 1, 0, 0}));
  }
  qth::pthread_testintr();
}

TEST(QthThreads, CancelAndKillDeliverNothing) {
  const qth::pthread_t self = qth::pthread_self();
  EXPECT_EQ(Capture([&] { return qth::pthread_cancel(self); }), (Outcome{-1, ENOSYS}));
  EXPECT_EQ(Capture([&] { return qth::pthread_kill(self, 9); }), (Outcome{-1, ENOSYS}));
}

std::atomic<int> once_runs{0};

TEST(QthThreads, OnceRunsTheRoutineOncePerGate) {
  std::int32_t gate = 0;
  std::vector<qth::pthread_t> threads;
  for (int i = 0; i < 8; ++i) {
    threads.push_back(qth_test::Start([&] {
      EXPECT_EQ(qth::pthread_once_stub__np(&gate, [] { ++once_runs; }, __FILE__, __LINE__), 0);
    }));
  }
  for (qth::pthread_t thread : threads) EXPECT_TRUE(qth_test::Finish(thread));
  EXPECT_EQ(once_runs, 1);
  qth::pthread_yield();
}

}  // namespace
