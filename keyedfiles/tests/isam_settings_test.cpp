// The pool settings of the databases, read once per process: this program runs with
// QBS_CBTBUFSZ=16384 and QBS_CBTBUFCNT=3.
#include <gtest/gtest.h>

#include "qbsfiles/qbscb.h"
#include "qbsfiles/qbsis.h"

namespace {

TEST(IsamSettings, ThePoolSettingsOnlyRaiseTheFirstStart) {
  // 16384 is above the 8192 asked for; 3 buffers are fewer than the 6 asked for.
  ASSERT_EQ(qbsisini(6, 8192), 1);
  EXPECT_EQ(qbscbbus(), 16384);
  EXPECT_EQ(qbscbbcn(), 6);
  ASSERT_EQ(qbsisxit(), 1);
  // Above the setting the argument holds.
  ASSERT_EQ(qbsisini(2, 32768), 1);
  EXPECT_EQ(qbscbbus(), 32768);
  EXPECT_EQ(qbscbbcn(), 4);  // the pool's own floor: 3 raises 2, and the pool makes it 4
  ASSERT_EQ(qbsisxit(), 1);
}

}  // namespace
