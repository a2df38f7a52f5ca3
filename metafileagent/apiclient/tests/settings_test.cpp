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
  const struct {
    const char* name;
    int (*call)(DP_API_Handle*, int*);
  } requests[] = {{"begin sample", dp_BeginSample},
                  {"clear prior data", dp_ClearPriorData},
                  {"end input", dp_EndInput}};
  for (const auto& request : requests) {
    EXPECT_EQ(request.call(handle, &status), 0) << request.name;
    EXPECT_EQ(status, 5) << request.name << ": requests answer 5 on that transport";
  }
  EXPECT_EQ(dp_Ping(&status), 0);
  EXPECT_EQ(status, 5);
  dp_WriteVerboseMessage("not written");
  EXPECT_EQ(dp_FreeHandle(handle, &status), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
