// The local road through the basic-services logon, against pam_matrix's
// password file (no system account is involved).
#include <gtest/gtest.h>

#include <string>

#include "crypto_test_support.h"
#include "qbscore/lgn1.h"
#include "qtest/trace_capture.h"

namespace {

TEST(Lgn1Pam, LocalRoadAcceptsOnlyTheRightPassword) {
  // QBS_LDAP_VALIDATE is "yes" in this process: only "YES" selects the directory.
  qtest::TraceCapture trace;
  struct Case {
    const char* user;
    const char* password;
    int32_t status;
  } cases[] = {
      {"alice", "wonderland", LGN1_VALID},
      {"alice", "Wrong-Guess-1", LGN1_BAD_PASSWORD},
      {"bob", "builder", LGN1_DENIED},  // allowed for another service only
      // The password module here answers an unknown user as a failed
      // authentication, not as an unknown account.
      {"nobody", "x", LGN1_BAD_PASSWORD},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LGN1_ValidateLogonID(c.user, c.password, nullptr, nullptr), c.status) << c.user;
  EXPECT_TRUE(trace.Has("Local Registry Validation is successful for user alice"));
  for (const std::string& line : trace.Lines()) {
    EXPECT_EQ(line.find("wonderland"), std::string::npos) << line;
    EXPECT_EQ(line.find("Wrong-Guess-1"), std::string::npos) << line;
  }
}

}  // namespace
