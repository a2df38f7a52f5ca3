// Locks, once-gates, epilogs, process and thread blocks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "qfn/bss1.h"

namespace {

// Drives the BSS1 locks, once-gates, epilogs, process and thread blocks and the clock from real
// threads and a forked child, and checks them by counters, flags, addresses and text. Contention
// tests hand their body to RunThreads, which gives each thread its index and joins them all, so
// checks after it read plain variables without a race. Callbacks report through namespace-level
// state. Only the journal is cleared between uses, so the expected construction counts hold for
// one run of each test per process.
template <typename F>
void RunThreads(int count, F body) {
  std::vector<std::thread> threads;
  // Each thread gets its own copy of body, so threads share only what the body captured by
  // reference.
  for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
  for (auto& t : threads) t.join();
}

TEST(QfnLocks, ZeroFilledLockExcludesUnderContention) {
  // Static storage is zero before first use, so this shows that an all-zero lock counts as free.
  static BSS1_Lock lock;  // zero-filled, never initialised
  long counter = 0;
  RunThreads(8, [&](int) {
    for (int i = 0; i < 20000; ++i) {
      BSS1_GetLock(&lock);
      // Reading and storing are split on purpose: two holders at once could both read 500 and both
      // store 501, and the total would fall short of 160000.
      long seen = counter;
      if (i % 1000 == 0) std::this_thread::yield();  // widen the window a race would need
      counter = seen + 1;
      BSS1_ReleaseLock(&lock);
    }
  });
  EXPECT_EQ(counter, 8 * 20000);
  // With no holder or waiter left, the word must be back at the value it started with.
  EXPECT_EQ(lock.word, 0u);
}

// Short sections, as the lock mostly guards: takers meet the holder while it runs and wait
// for it without sleeping, which must exclude as sleeping does.
TEST(QfnLocks, StandardLockableExcludesShortSectionsUnderContention) {
  qfn::Lock lock;
  long counter = 0;
  RunThreads(8, [&](int) {
    for (int i = 0; i < 50000; ++i) {
      std::lock_guard<qfn::Lock> hold(lock);
      // The counter is neither atomic nor volatile, so only the lock orders these increments
      // between threads.
      ++counter;
    }
  });
  EXPECT_EQ(counter, 8 * 50000);
}

// Takers that only try meet takers that wait: both kinds must exclude each other.
TEST(QfnLocks, TryingAndWaitingTakersExcludeEachOther) {
  qfn::Lock lock;
  long counter = 0;
  RunThreads(8, [&](int index) {
    for (int i = 0; i < 20000; ++i) {
      // Deferring lets one guard serve both kinds of taker: even indexes spin on try_lock, odd
      // ones block in lock, and the guard's end releases either way.
      std::unique_lock<qfn::Lock> hold(lock, std::defer_lock);
      if (index % 2 == 0) {
        while (!hold.try_lock()) std::this_thread::yield();
      } else {
        hold.lock();
      }
      long seen = counter;
      if (i % 1000 == 0) std::this_thread::yield();
      counter = seen + 1;
    }
  });
  EXPECT_EQ(counter, 8 * 20000);
}

// A try never waits and never takes a held lock, its own holder's included; the release
// of a lock taken by a try wakes a taker asleep on it.
TEST(QfnLocks, TryTakesOnlyAFreeLockAndItsReleaseWakesASleeper) {
  qfn::Lock lock;
  ASSERT_TRUE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock()) << "not recursive";
  // Starts true so that reading false later proves the thread stored its answer.
  std::atomic<bool> other_tried{true};
  std::thread([&] { other_tried = lock.try_lock(); }).join();
  EXPECT_FALSE(other_tried);

  std::atomic<bool> taken{false};
  std::thread sleeper([&] {
    std::lock_guard<qfn::Lock> hold(lock);
    taken = true;
  });
  // A sleeper that starts late also leaves taken false, so a slow machine cannot fail the next
  // check, only make it prove less.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past its spin, asleep
  EXPECT_FALSE(taken);
  lock.unlock();
  sleeper.join();
  EXPECT_TRUE(taken);
  // The sleeper's guard ended before its thread was joined, so the lock is free and this try must
  // succeed.
  std::unique_lock<qfn::Lock> again(lock, std::try_to_lock);
  EXPECT_TRUE(again.owns_lock());
}

TEST(QfnLocks, HolderBlocksOthersUntilRelease) {
  BSS1_Lock lock;
  BSS1_InitializeLock(&lock);
  BSS1_GetLock(&lock);
  std::atomic<bool> got{false};
  std::thread other([&] {
    BSS1_GetLock(&lock);
    got = true;
    BSS1_ReleaseLock(&lock);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got);
  // The join below returns only if this release lets the other thread through.
  BSS1_ReleaseLock(&lock);
  other.join();
  EXPECT_TRUE(got);
  BSS1_DestroyLock(&lock);
}

TEST(QfnLocks, LockClosedWhileTakenStillExcludesUntilRelease) {
  BSS1_Lock lock;
  BSS1_InitializeLock(&lock);
  BSS1_GetLock(&lock);
  // Closing must leave the held state in place: if it reset the word, the other thread would get
  // in at once and set got too early.
  BSS1_DestroyLock(&lock);  // as a process block closed at exit under a running thread
  std::atomic<bool> got{false};
  std::thread other([&] {
    BSS1_GetLock(&lock);
    got = true;
    BSS1_ReleaseLock(&lock);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got);
  BSS1_ReleaseLock(&lock);
  other.join();
  EXPECT_TRUE(got);
  // The release after closing still counts down to a free lock.
  EXPECT_EQ(lock.word, 0u);
}

// runs is raised at the start of the routine and finished is set at its end, so a caller can tell
// whether it came back in between.
struct OnceCounter {
  std::atomic<int> runs{0};
  std::atomic<bool> finished{false};
};

void SlowOnce(void* argument) {
  auto* counter = static_cast<OnceCounter*>(argument);
  counter->runs++;
  // Holds the gate half-way long enough for the other threads to arrive while the routine runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  counter->finished = true;
}

TEST(QfnOnceGate, RunsOnceAndConcurrentCallersWaitForTheEnd) {
  int32_t gate = 0;
  OnceCounter counter;
  std::atomic<int> returned_early{0};
  RunThreads(16, [&](int) {
    BSS1_InitializeOnce(&gate, SlowOnce, &counter, __FILE__, __LINE__);
    // A caller let through during the routine's sleep would see finished still false here.
    if (!counter.finished) returned_early++;
  });
  EXPECT_EQ(counter.runs, 1);
  EXPECT_EQ(returned_early, 0);
  // A finished gate is negative, while an unused one is zero.
  EXPECT_LT(gate, 0);
  BSS1_InitializeOnce(&gate, SlowOnce, &counter, __FILE__, __LINE__);
  EXPECT_EQ(counter.runs, 1);
}

void FailingOnce(void* argument) {
  // Counts before throwing, so failed attempts are counted too.
  ++*static_cast<int*>(argument);
  throw std::runtime_error("fails");
}

TEST(QfnOnceGate, ThrowingRoutineLeavesTheGateOpenForALaterTry) {
  int32_t gate = 0;
  int runs = 0;
  EXPECT_THROW(BSS1_InitializeOnce(&gate, FailingOnce, &runs, __FILE__, __LINE__), std::runtime_error);
  // The gate is back at zero after the exception, which lets the second call run the routine again
  // and bring runs to 2.
  EXPECT_EQ(gate, 0);
  EXPECT_THROW(BSS1_InitializeOnce(&gate, FailingOnce, &runs, __FILE__, __LINE__), std::runtime_error);
  EXPECT_EQ(runs, 2);
}

// Epilogs run when the outermost initialisation ends, not inside it.
std::vector<std::string> journal;
// Stays closed once InnerInit has run, so a second pass in the same process would not journal
// "inner done" again.
int32_t inner_gate = 0;

// Epilogs may run long after they are registered, so the text must outlive the registering call;
// the string literals passed here do. The const_cast at the callers only fits the void pointer, as
// the text is just read.
void Epilog(void* text) { journal.push_back(static_cast<const char*>(text)); }

void InnerInit(void*) {
  BSS1_InitializeEpilog(Epilog, const_cast<char*>("inner epilog"));
  journal.push_back("inner done");
}

void OuterInit(void*) {
  BSS1_InitializeEpilog(Epilog, const_cast<char*>("outer epilog"));
  // The nested gate ends here, but its epilog must wait because the outer gate is still running.
  BSS1_InitializeOnce(&inner_gate, InnerInit, nullptr, __FILE__, __LINE__);
  journal.push_back("outer done");
}

TEST(QfnEpilog, RunsAfterTheOutermostInitialisationInOrder) {
  journal.clear();
  int32_t gate = 0;
  BSS1_InitializeOnce(&gate, OuterInit, nullptr, __FILE__, __LINE__);
  // Epilogs run in the order they were registered: the outer one was registered before the nested
  // gate ran.
  EXPECT_EQ(journal, (std::vector<std::string>{"inner done", "outer done", "outer epilog", "inner epilog"}));
  journal.clear();
  // No initialisation is running, so the epilog must have run before this call returns.
  BSS1_InitializeEpilog(Epilog, const_cast<char*>("at once"));
  EXPECT_EQ(journal, std::vector<std::string>{"at once"});
}

struct ProcessBlock {
  int constructed;
  int zero_seen;
  char rest[100];
};
std::atomic<int> process_constructions{0};

void ConstructProcessBlock(void* memory) {
  auto* block = static_cast<ProcessBlock*>(memory);
  // Must come before constructed is set, or it would record 0 every time. It samples the first
  // field and the last byte.
  block->zero_seen = block->constructed == 0 && block->rest[99] == 0;
  block->constructed = 1;
  process_constructions++;
  // Keeps construction open while the other threads resolve the same descriptor, so a second
  // construction would have time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Not const, because resolving stores the block's address in it, which the test reads back.
BSS1_Descriptor process_descriptor = {sizeof(ProcessBlock), ConstructProcessBlock, nullptr};

TEST(QfnProcessBlock, BuiltOnceZeroFilledAndCached) {
  std::vector<void*> seen(12);
  // Each thread writes its own element and the vector is never resized, so no lock is needed.
  RunThreads(12, [&](int i) { seen[i] = BSS1_ResolveProcess(&process_descriptor, __FILE__, __LINE__); });
  EXPECT_EQ(process_constructions, 1);
  for (void* address : seen) {
    ASSERT_EQ(address, seen[0]);
  }
  auto* block = static_cast<ProcessBlock*>(seen[0]);
  EXPECT_EQ(block->constructed, 1);
  EXPECT_EQ(block->zero_seen, 1);  // ran on a zero-filled block
  EXPECT_EQ(process_descriptor.address, seen[0]);
}

// Process-end destructors: run in a child that ends through exit().
int end_pipe = -1;
// Uses write rather than buffered output, so each tag is in the pipe as soon as its destructor
// returns.
void WriteEnd(void* block) {
  char tag = *static_cast<char*>(block);
  [[maybe_unused]] ssize_t n = write(end_pipe, &tag, 1);
}
void TagA(void* block) { *static_cast<char*>(block) = 'A'; }
void TagB(void* block) { *static_cast<char*>(block) = 'B'; }
BSS1_Descriptor first_at_end = {1, TagA, WriteEnd};
BSS1_Descriptor second_at_end = {1, TagB, WriteEnd};

TEST(QfnProcessBlock, DestructorsRunAtProcessEndNewestFirst) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    end_pipe = fds[1];
    BSS1_ResolveProcess(&first_at_end, __FILE__, __LINE__);
    BSS1_ResolveProcess(&second_at_end, __FILE__, __LINE__);
    // Resolving again must neither register the destructor twice nor move it: the result stays
    // "BA".
    BSS1_ResolveProcess(&first_at_end, __FILE__, __LINE__);
    // exit runs the process-end handlers; _exit would skip them and leave the pipe empty.
    std::exit(0);
  }
  // The parent must close its own write end, or the read loop would never see end of file.
  close(fds[1]);
  // Zeroed and filled with at most 7 bytes, so it stays a terminated string.
  char tags[8] = {};
  ssize_t got = 0, n;
  while ((n = read(fds[0], tags + got, sizeof tags - 1 - got)) > 0) got += n;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_STREQ(tags, "BA");
}

struct ThreadBlock {
  int id;
};
std::atomic<int> thread_constructions{0};
std::atomic<int> thread_destructions{0};
std::atomic<int> destroyed_ids_sum{0};

void ConstructThreadBlock(void* memory) {
  EXPECT_EQ(static_cast<ThreadBlock*>(memory)->id, 0);
  thread_constructions++;
}
void DestroyThreadBlock(void* memory) {
  // The id is read before the block goes away, so the sum also shows that each block kept what its
  // thread wrote.
  destroyed_ids_sum += static_cast<ThreadBlock*>(memory)->id;
  thread_destructions++;
}

BSS1_Descriptor thread_descriptor = {sizeof(ThreadBlock), ConstructThreadBlock, DestroyThreadBlock};

TEST(QfnThreadBlock, OnePerThreadDestroyedAtThreadEnd) {
  std::vector<void*> seen(6);
  RunThreads(6, [&](int i) {
    auto* block = static_cast<ThreadBlock*>(BSS1_ResolveThread(&thread_descriptor, __FILE__, __LINE__));
    block->id = i + 1;
    EXPECT_EQ(BSS1_ResolveThread(&thread_descriptor, __FILE__, __LINE__), block);  // same block again
    seen[i] = block;
  });
  EXPECT_EQ(thread_constructions, 6);
  EXPECT_EQ(thread_destructions, 6);  // every thread has ended
  // A block skipped or destroyed twice in place of another would change the sum of 21 even if the
  // count were right.
  EXPECT_EQ(destroyed_ids_sum, 1 + 2 + 3 + 4 + 5 + 6);
}

TEST(QfnClock, TimePairAgreesWithReturnedSecondsAndSleepsWait) {
  BSS1_Time now{};
  int32_t seconds = BSS1_GetTime(&now);
  // Not an equality, since the second may turn between filling the pair and returning.
  EXPECT_LE(now.seconds, seconds);
  EXPECT_LT(now.nanoseconds, 1000000000u);
  EXPECT_GT(seconds, 1700000000);  // after 2023
  auto start = std::chrono::steady_clock::now();
  BSS1_MilliSleep(30);
  BSS1_MilliSleep(0);  // yields only
  // Only a lower bound, since a loaded machine may sleep longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  // On Linux the main thread's id equals the process id, so this holds only when the test body
  // runs on the main thread.
  EXPECT_EQ(BSS1_ThreadID(), static_cast<uint32_t>(getpid()));  // main thread
}

}  // namespace
