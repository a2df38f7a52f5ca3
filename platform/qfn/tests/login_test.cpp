// Logon through PAM, against pam_matrix's password file (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qfn/acf1.h"
#include "qfn/ras1.h"

namespace {

std::vector<std::string> lines;
void Capture(void*, const char* line, size_t length) { lines.emplace_back(line, length); }

TEST(QfnLogin, AcceptsOnlyTheRightPasswordForTheService) {
  struct Case {
    const char* user;
    const char* password;
    int status;
  } cases[] = {
      {"alice", "wonderland", 0},
      {"alice", "wrong", ACF1_STATUS_BADPASSWORD},
      {"alice", "", ACF1_STATUS_BADPASSWORD},
      {"bob", "builder", ACF1_STATUS_DENIED},  // allowed for another service only
      // The password module here answers an unknown user as a failed
      // authentication, not as an unknown account.
      {"nobody", "x", ACF1_STATUS_BADPASSWORD},
      {"", "x", ACF1_STATUS_NEEDCREDENTIALS},
  };
  for (const Case& c : cases) EXPECT_EQ(ACF1_Login(c.user, c.password), c.status) << c.user << "/" << c.password;
  EXPECT_EQ(ACF1_Login("alice", nullptr), ACF1_STATUS_NEEDCREDENTIALS);
}

TEST(QfnLogin, PasswordNeverReachesTheTrace) {
  RAS1_SetWriter(Capture, nullptr);
  ASSERT_EQ(RAS1_Configure("ALL"), 0);
  EXPECT_EQ(ACF1_Login("alice", "wonderland"), 0);
  EXPECT_EQ(ACF1_Login("alice", "Guessed-Secret"), ACF1_STATUS_BADPASSWORD);
  RAS1_SetWriter(nullptr, nullptr);
  ASSERT_FALSE(lines.empty());
  bool user_seen = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("wonderland"), std::string::npos) << line;
    EXPECT_EQ(line.find("Guessed-Secret"), std::string::npos) << line;
    user_seen = user_seen || line.find("alice") != std::string::npos;
  }
  EXPECT_TRUE(user_seen);
}

}  // namespace
