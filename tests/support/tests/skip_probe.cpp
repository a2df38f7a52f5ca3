// A test program with one case that runs and one that skips itself, for the test of the
// shared test main.
#include <gtest/gtest.h>

TEST(Probe, Runs) { EXPECT_TRUE(true); }
TEST(Probe, SkipsItself) { GTEST_SKIP() << "no such tool here"; }
