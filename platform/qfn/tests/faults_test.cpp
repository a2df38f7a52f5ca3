// Fault frames.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "qfn/pfm1.h"

namespace {

TEST(QfnFaultFrames, RunGivesZeroOrTheRaisedStatus) {
  // The expected value is the raised status itself except for 0, which would look like a normal
  // end and is replaced by PFM1_STATUS_ZERO.
  struct Case {
    bool raise;
    uint32_t status;
    uint32_t expected;
  } cases[] = {
      {false, 0, 0},
      {true, 0x1C010001, 0x1C010001},
      {true, 0, PFM1_STATUS_ZERO},  // a raise of 0 is still a fault
      {true, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    bool after_raise = false;
    uint32_t got = PFM1_Run([&] {
      if (c.raise) PFM1__Raise(c.status);
      after_raise = true;
    });
    EXPECT_EQ(got, c.expected) << std::hex << c.status;
    // The flag stays false only if the raise leaves the body at once.
    EXPECT_EQ(after_raise, !c.raise);
  }
  EXPECT_EQ(PFM1_Thread()->depth, 0u);
}

TEST(QfnFaultFrames, InnermostFrameCatchesAndOuterGoesOn) {
  uint32_t inner = 0;
  bool outer_continued = false;
  // Depth counts the frames open on this thread. The raise of 7 ends just the inner one, and the
  // outer body runs on to its own raise of 9.
  uint32_t outer = PFM1_Run([&] {
    EXPECT_EQ(PFM1_Thread()->depth, 1u);
    inner = PFM1_Run([&] {
      EXPECT_EQ(PFM1_Thread()->depth, 2u);
      PFM1__Raise(PFM1_Thread(), 7);
    });
    outer_continued = true;
    PFM1__Raise(9);
  });
  EXPECT_EQ(inner, 7u);
  EXPECT_TRUE(outer_continued);
  EXPECT_EQ(outer, 9u);
  EXPECT_EQ(PFM1_Thread()->depth, 0u);
}

TEST(QfnFaultFrames, OtherExceptionsPassThroughAndFramesUnwind) {
  // PFM1_Run turns only its own faults into a status, but its frame is still taken off when
  // another exception passes.
  EXPECT_THROW(PFM1_Run([] { throw std::logic_error("not a fault"); }), std::logic_error);
  EXPECT_EQ(PFM1_Thread()->depth, 0u);
}

TEST(QfnFaultFrames, AllowAndInhibitArePerThread) {
  // Both calls return the setting from before: non-zero here, 0 from PFM1_Allow below.
  EXPECT_NE(PFM1_Inhibit(), 0u);  // allowed at start
  EXPECT_EQ(PFM1_Thread()->allowed, 0u);
  std::thread other([] { EXPECT_EQ(PFM1_Thread()->allowed, 1u); });
  // Joined before PFM1_Allow, so the other thread is seen allowed while this one is still
  // inhibited.
  other.join();
  EXPECT_EQ(PFM1_Allow(), 0u);
  EXPECT_EQ(PFM1_Thread()->allowed, 1u);
}

}  // namespace
