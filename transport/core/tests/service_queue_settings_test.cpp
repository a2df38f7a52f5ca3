// The service threads' stack setting, read once when the service data is made: each case
// runs in a fresh child process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "qtest/thread_stack.h"
#include "qtest/trace_capture.h"
#include "qth/pthread.h"
#include "qtr/driver.h"

namespace {

struct Case {
  const char* text;  // null: unset
  uint32_t stack_size;
  bool refused;
};

[[noreturn]] void MakeServiceDataAndReport(const Case& c) {
  unsetenv("MOVANTA_THREADSTACKSIZE");
  if (c.text != nullptr) {
    setenv("QTR_THREADSTACKSIZE", c.text, 1);
  } else {
    unsetenv("QTR_THREADSTACKSIZE");
  }
  qtest::TraceCapture trace("ERROR");
  QTR0_cci_t* cci = QTR0_LocateCCI(nullptr);
  bool refused = trace.Has("QTR_THREADSTACKSIZE");
  uint32_t size = cci != nullptr ? cci->stack_size : 0;
  // The stack a thread started with the service threads' attributes really gets (the
  // ceiling's 4 GiB is only recorded here): at least that under ThreadSanitizer.
  size_t real = c.stack_size;
  if (cci != nullptr && c.stack_size <= 16u * 1024 * 1024) {
    static std::atomic<size_t> seen{0};
    qth::pthread_t thread = 0;
    if (qth::pthread_create_6201(
            &thread, &cci->thread_attribute,
            [](void*) -> void* {
              seen = qtest::CurrentThreadStackSize();
              return nullptr;
            },
            nullptr) == 0) {
      for (int i = 0; i < 1000 && seen == 0; ++i) usleep(2000);
    }
    real = seen;
  }
  fprintf(stderr, "stack_size=%u refused=%d thread=%zu\n", size, refused ? 1 : 0, real);
  const bool given = qtest::RunsOnTheStackAskedFor(real, c.stack_size);
  _exit(size == c.stack_size && refused == c.refused && given ? 0 : 1);
}

TEST(TrcoreServiceQueueSettings, StackSizeIsCheckedAndStaysWithin32Bits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(qtest::StackCacheIsOff()) << "the C library's stack cache hides the stack size";
  const Case cases[] = {
      {nullptr, 128u * 2048u, false},
      {"100", 128u * 2048u, false},
      {"129", 192u * 2048u, false},
      {"2097088", 2097088u * 2048u, false},
      // Once a silent wrap of the byte count to a small number; now held at the ceiling.
      {"2097152", 2097088u * 2048u, true},
      {"4294967295", 2097088u * 2048u, true},
      {"12x", 128u * 2048u, true},
      {"-5", 128u * 2048u, true},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(MakeServiceDataAndReport(c), ::testing::ExitedWithCode(0), "")
        << (c.text != nullptr ? c.text : "unset");
  }
}

}  // namespace
