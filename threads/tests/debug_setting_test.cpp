// The layer's debug setting: the first set name of the chain
// "QTH_DEBUG=QPY_DEBUG=MOVANTA_DEBUG" decides whether the layer traces.
// Built twice: once run with only MOVANTA_DEBUG=Y (trace on), once with
// QTH_DEBUG=NO in front of it (trace off).
#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qth/pthread.h"

namespace {

std::mutex lines_mutex;
std::vector<std::string> lines;

void Collect(void*, const char* line, size_t length) {
  std::string text(line, length);
  if (text.find(" QTH ") == std::string::npos) return;
  std::lock_guard<std::mutex> hold(lines_mutex);
  lines.push_back(std::move(text));
}

bool Traced(const std::string& fragment) {
  std::lock_guard<std::mutex> hold(lines_mutex);
  for (const std::string& line : lines) {
    if (line.find(fragment) != std::string::npos) return true;
  }
  return false;
}

TEST(QthDebugSetting, FirstSetNameOfTheChainDecides) {
  RAS1_SetWriter(Collect, nullptr);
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
  RAS1_SetWriter(nullptr, nullptr);

  const char* fragments[] = {"thread registered: ", "errno ENOSYS", "Timeout value is ",
                             "errno EAGAIN"};
  for (const char* fragment : fragments) {
    SCOPED_TRACE(fragment);
    EXPECT_EQ(Traced(fragment), QTH_EXPECT_TRACE != 0);
  }
}

}  // namespace
