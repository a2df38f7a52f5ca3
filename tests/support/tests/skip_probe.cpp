// Not a test of its own (ctest never runs it): a program for the test of the shared test
// main, which runs it with QTEST_SKIP_PROBE=1 to see that a skipped case is recorded and
// fails the program under CI. Run any other way, the case fails with its reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
