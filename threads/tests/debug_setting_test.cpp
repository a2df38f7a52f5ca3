// The layer's debug setting: the first set name of the chain
// "QTH_DEBUG=QPY_DEBUG=MOVANTA_DEBUG" decides whether the layer traces.
// Built twice: once run with only MOVANTA_DEBUG=Y (trace on), once with
// QTH_DEBUG=NO in front of it (trace off).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "qfn/bss1.h"
#include "qtest/trace_capture.h"
#include "qth/pthread.h"

namespace {

// Whether a line of the layer's own (component QTH) holds fragment.
bool Traced(qtest::TraceCapture& trace, const std::string& fragment) {
  for (const std::string& line : trace.Lines()) {
    if (line.find(" QTH ") != std::string::npos && line.find(fragment) != std::string::npos) return true;
  }
  return false;
}

TEST(QthDebugSetting, FirstSetNameOfTheChainDecides) {
  qtest::TraceCapture trace(nullptr);
  EXPECT_NE(qth::pthread_self(), 0u);
  EXPECT_EQ(qth::pthread_cancel(0), -1);
  qth::pthread_mutex_t mutex = nullptr;
  ASSERT_EQ(qth::pthread_mutex_init(&mutex, nullptr), 0);
  qth::pthread_cond_t condition = 0;
  ASSERT_EQ(qth::pthread_cond_init(&condition, nullptr), 0);
  qth::pthread_mutex_lock(&mutex);
  BSS1_Time deadline{};
  BSS1_GetTime(&deadline);
  deadline.seconds += 1;
  deadline.nanoseconds = 0;
  EXPECT_EQ(qth::pthread_cond_timedwait(&condition, &mutex, &deadline), -1);
  qth::pthread_mutex_unlock(&mutex);
  qth::pthread_cond_destroy(&condition);
  qth::pthread_mutex_destroy(&mutex);

  const char* fragments[] = {"thread registered: ", "errno ENOSYS", "Timeout value is ",
                             "errno EAGAIN"};
  for (const char* fragment : fragments) {
    SCOPED_TRACE(fragment);
    EXPECT_EQ(Traced(trace, fragment), QTH_EXPECT_TRACE != 0);
  }
}

}  // namespace
