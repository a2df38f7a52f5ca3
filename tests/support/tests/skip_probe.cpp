// Not a test of its own (ctest never runs it): a program for the test of the shared test
// main, which runs it with QTEST_SKIP_PROBE=1 to see that a skipped case is recorded and
// fails the program under CI. Run any other way, the case fails with its reason.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <resolv.h>
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "qtest/child_entry.h"

TEST(Probe, Runs) { EXPECT_TRUE(true); }

TEST(Probe, SkipsItself) {
  const char* asked = std::getenv("QTEST_SKIP_PROBE");
  if (asked == nullptr || std::strcmp(asked, "1") != 0)
    FAIL() << "this probe only runs under qtest_main_test (QTEST_SKIP_PROBE=1)";
  GTEST_SKIP() << "no such tool here";
}

// Child entries: not cases of a normal run, run alone with --child.
QTEST_CHILD(Passing) { std::printf("child ran\n"); }
QTEST_CHILD(Failing) { EXPECT_EQ(1, 2) << "a check of the child fails"; }

// A thread that used the system resolver ends while the process exits. Its last
// thread-specific destructor runs after the sanitizer's own (made first, at start-up,
// and run last of each round): it lets the main thread exit and holds the thread there,
// with the resolver's state not yet freed.
namespace {

sem_t resolved;
pthread_key_t last_key;
#if defined(__SANITIZE_THREAD__)
// The thread sanitizer, which checks no leaks, no longer knows the thread by then.
constexpr uintptr_t kLastRound = 1;
#else
constexpr uintptr_t kLastRound = PTHREAD_DESTRUCTOR_ITERATIONS;
#endif

void LastDestructor(void* value) {
  const auto round = reinterpret_cast<uintptr_t>(value);
  if (round < kLastRound) {
    pthread_setspecific(last_key, reinterpret_cast<void*>(round + 1));
    return;
  }
  sem_post(&resolved);
  pause();
}

void* ResolveAndEnd(void*) {
  pthread_setspecific(last_key, reinterpret_cast<void*>(1));
  // One query to a name server on this host's loopback: refused or unanswered at once.
  res_init();
  _res.nscount = 1;
  _res.nsaddr_list[0].sin_family = AF_INET;
  _res.nsaddr_list[0].sin_port = htons(53);
  _res.nsaddr_list[0].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  _res.retrans = 1;
  _res.retry = 1;
  unsigned char answer[512];
  res_query("probe.invalid", C_IN, T_A, answer, sizeof answer);
  return nullptr;
}

}  // namespace

QTEST_CHILD(ExitsWhileAResolvingThreadEnds) {
  sem_init(&resolved, 0, 0);
  pthread_key_create(&last_key, LastDestructor);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, ResolveAndEnd, nullptr) != 0) _exit(2);
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 30;
  while (sem_timedwait(&resolved, &deadline) != 0)
    if (errno != EINTR) _exit(3);
  std::exit(0);
}
