// Time, sleeping and thread ids.
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "qfn/bss1.h"

extern "C" int32_t BSS1_GetTime(BSS1_Time* now) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (now) {
    now->seconds = static_cast<int32_t>(ts.tv_sec);
    now->nanoseconds = static_cast<uint32_t>(ts.tv_nsec);
  }
  return static_cast<int32_t>(ts.tv_sec);
}

static void SleepFor(timespec span) {
  while (nanosleep(&span, &span) != 0 && errno == EINTR) {
  }
}

extern "C" void BSS1_Sleep(uint32_t seconds) { SleepFor({static_cast<time_t>(seconds), 0}); }

extern "C" void BSS1_MilliSleep(uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  SleepFor({static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L});
}

extern "C" uint32_t BSS1_ThreadID(void) {
  static thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}
