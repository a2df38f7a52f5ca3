// The built-in self-test runs after a load when QBS_AFFINITY_TEST says so,
// with ATTRLIB naming the definitions it expects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qbscore/aff1.h"
#include "qfn/ras1.h"
#include "qtest/trace_capture.h"

namespace {

TEST(QbsAffinitySelfTest, ReportsNoFailures) {
  setenv("QBS_AFFINITY_TEST", "y", 1);
  setenv("ATTRLIB", QBS_SELFTEST_DATA, 1);
  qtest::TraceCapture trace(nullptr);
  ASSERT_EQ(RAS1_Configure("NONE (COMP:QBS ERROR DETAIL)"), 0);
  ASSERT_EQ(AFF1_Load(), 0u);

  int totals = 0, passed = 0;
  std::vector<std::string> errors;
  for (const auto& line : trace.Lines()) {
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
