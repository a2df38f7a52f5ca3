// First-failure reports: their trace lines and the faults they raise.
#include <gtest/gtest.h>

#include <string>

#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/ffdc.h"
#include "qtest/trace_capture.h"

namespace {

// Captures trace output while reports are issued, and runs the raising forms under PFM1_Run to get
// their status. Each test sets the trace level itself, since the level decides whether lines
// appear but not whether a fault is raised.
class Reports : public ::testing::Test {
 protected:
  bool Traced(const std::string& text) { return trace_.Has(text); }
  qtest::TraceCapture trace_{nullptr};
};

TEST_F(Reports, NoThrowFormReturnsAfterItsTwoLines) {
  ASSERT_EQ(RAS1_Configure("ERROR"), 0);
  vexo_ras_no_throw_sa(VEXO_STATUS_NO_STORAGE, "kqgnpool.cpp", 77);
  EXPECT_TRUE(Traced("Vexo FFDC Report: "));
  // The status is printed in decimal: 553779202 is 0x21020002.
  EXPECT_TRUE(Traced("The Vexo method in file kqgnpool.cpp at line 77 detected the error "
                     "condition: 553779202"));
}

TEST_F(Reports, ThrowingFormsRaiseTheirStatus) {
  ASSERT_EQ(RAS1_Configure("ERROR"), 0);
  EXPECT_EQ(PFM1_Run([] { vexo_ras_throw_sa(VEXO_STATUS_NO_STORAGE, "kqgnlist.cpp", 12); }),
            VEXO_STATUS_NO_STORAGE);
  EXPECT_EQ(PFM1_Run([] { VEXO_INVARIANT(1 + 1 == 3); }), VEXO_STATUS_INVARIANT);
  EXPECT_TRUE(Traced("Vexo Invariant Violated: "));
  EXPECT_TRUE(Traced("Invariant (1 + 1 == 3) in file"));
}

TEST_F(Reports, RaiseHappensWithoutTrace) {
  ASSERT_EQ(RAS1_Configure("NONE"), 0);
  // With tracing off, the status 5 still has to reach the caller.
  EXPECT_EQ(PFM1_Run([] { vexo_ras_throw_sa(5, "f", 1); }), 5u);
  EXPECT_FALSE(Traced("Vexo FFDC Report"));
}

}  // namespace
