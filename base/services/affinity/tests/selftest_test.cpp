// The built-in self-test runs after a load when QBS_AFFINITY_TEST says so,
// with ATTRLIB naming the definitions it expects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "qbscore/aff1.h"
#include "qfn/ras1.h"

namespace {

struct Captured {
  std::mutex lock;
  std::vector<std::string> lines;
};

void capture(void* context, const char* line, size_t length) {
  auto* captured = static_cast<Captured*>(context);
  std::lock_guard guard(captured->lock);
  captured->lines.emplace_back(line, length);
}

TEST(QbsAffinitySelfTest, ReportsNoFailures) {
  setenv("QBS_AFFINITY_TEST", "y", 1);
  setenv("ATTRLIB", QBS_SELFTEST_DATA, 1);
  Captured captured;
  ASSERT_EQ(RAS1_Configure("NONE (COMP:QBS ERROR DETAIL)"), 0);
  RAS1_SetWriter(capture, &captured);
  ASSERT_EQ(AFF1_Load(), 0u);
  RAS1_SetWriter(nullptr, nullptr);

  int totals = 0, passed = 0;
  std::vector<std::string> errors;
  for (const auto& line : captured.lines) {
    if (line.find("utotal <") != std::string::npos) {
      ++totals;
      EXPECT_NE(line.find("ufailed <0>"), std::string::npos) << line;
    }
    if (line.find("upassed: ") != std::string::npos) ++passed;
    if (line.find("uerror: ") != std::string::npos) errors.push_back(line);
  }
  EXPECT_EQ(totals, 4);
  EXPECT_GT(passed, 80);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
