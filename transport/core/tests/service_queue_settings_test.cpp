// The service threads' stack setting, read once when the service data is made: each case
// runs in a fresh child process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "qtest/trace_capture.h"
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
  fprintf(stderr, "stack_size=%u refused=%d\n", size, refused ? 1 : 0);
  _exit(size == c.stack_size && refused == c.refused ? 0 : 1);
}

TEST(TrcoreServiceQueueSettings, StackSizeIsCheckedAndStaysWithin32Bits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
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
