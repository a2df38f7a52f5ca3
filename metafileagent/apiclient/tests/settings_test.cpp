// Anchor settings read at first use: run with QAVP_API_TRANSPORT=r and QAVP_API_VERBOSE=N.
#include <gtest/gtest.h>

#include <string>

#include "qavclient/qavclient.h"

namespace {

TEST(Settings, SecondTransportRefusesSessionsAndVerboseOffWritesNothing) {
  testing::internal::CaptureStdout();
  int status = -1;
  DP_API_Handle* handle = dp_AllocateHandle(&status);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(dp_OpenSession(handle, &status), 0);
  EXPECT_EQ(status, 5) << "the lower-case letter chooses the transport too";
  dp_WriteVerboseMessage("not written");
  EXPECT_EQ(dp_FreeHandle(handle, &status), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
