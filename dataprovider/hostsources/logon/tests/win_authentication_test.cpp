// Logons to remote hosts over the logon stand-in's table of hosts and users.
#include "gnxhost_logon/win_authentication.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "qtest/case_directory.h"

namespace gnxhost {
namespace {

class WinAuthenticationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = qtest::NamedDirectory("logon", true) + "/hosts";
    WriteTable(true);
    setenv("QFN_LOGON_TABLE", path_.c_str(), 1);
  }
  void TearDown() override { qlogon::RevertToSelf(); }
  // Three hosts for alice; with_bob adds bob on winbox.
  void WriteTable(bool with_bob) {
    std::ofstream table(path_);
    for (const char* host : {"winbox", "winbox2", "winbox3"})
      table << qlogon::MakeTableLine(host, "alice", "s3cret", 1000);
    if (with_bob) table << qlogon::MakeTableLine("winbox", "bob", "hunter2", 1000);
  }
  static std::u16string OwnHostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return std::u16string(name, name + std::char_traits<char>::length(name));
  }
  std::string path_;
};

TEST_F(WinAuthenticationTest, ALogonIsMadeOnceAndImpersonatedAfterwards) {
  WinAuthentication authentication;
  EXPECT_EQ(authentication.activateSavedCredentials(u"winbox"), WinAuthentication::kNotLoggedOn);
  EXPECT_EQ(authentication.authenticate(u"winbox", u"alice", u"s3cret"), 0);
  EXPECT_EQ(qlogon::ThreadIdentity(), "alice") << "the thread keeps impersonating";
  EXPECT_TRUE(qlogon::ThreadMayReadHost("winbox"));

  // A second authentication, here with a wrong password, only impersonates again.
  qlogon::RevertToSelf();
  EXPECT_EQ(authentication.authenticate(u"winbox", u"alice", u"wrong"), 0);
  EXPECT_TRUE(qlogon::ThreadMayReadHost("winbox"));

  // Another thread impersonates the remembered logon.
  int32_t other = -2;
  bool may_read = false;
  std::thread([&] {
    other = authentication.activateSavedCredentials(u"winbox");
    may_read = qlogon::ThreadMayReadHost("winbox");
    qlogon::RevertToSelf();
  }).join();
  EXPECT_EQ(other, 0);
  EXPECT_TRUE(may_read);
}

TEST_F(WinAuthenticationTest, AFailedLogonIsNotRemembered) {
  WinAuthentication authentication;
  EXPECT_EQ(authentication.authenticate(u"winbox", u"alice", u"wrong"),
            static_cast<int32_t>(qlogon::ERROR_LOGON_FAILURE));
  EXPECT_FALSE(qlogon::ThreadIdentity()) << "the thread is back to its own identity";
  EXPECT_EQ(authentication.authenticate(u"nosuchhost", u"alice", u"s3cret"),
            static_cast<int32_t>(qlogon::ERROR_BAD_NETPATH));
  EXPECT_EQ(authentication.activateSavedCredentials(u"winbox"), WinAuthentication::kNotLoggedOn);
  // The next collection tries again.
  EXPECT_EQ(authentication.authenticate(u"winbox", u"alice", u"s3cret"), 0);
}

TEST_F(WinAuthenticationTest, ThisMachineIsCollectedLocally) {
  WinAuthentication authentication;
  for (std::u16string host : {OwnHostName(), std::u16string(u"localhost")}) {
    EXPECT_EQ(authentication.authenticate(host.c_str(), u"alice", u"s3cret"),
              WinAuthentication::kLocalHost);
    EXPECT_FALSE(qlogon::ThreadIdentity());
    // Later calls answer at once, without a logon.
    EXPECT_EQ(authentication.activateSavedCredentials(host.c_str()), WinAuthentication::kLocalHost);
    EXPECT_EQ(authentication.authenticate(host.c_str(), u"nobody", u"x"),
              WinAuthentication::kLocalHost);
  }
}

// A remembered logon that can no longer be impersonated is an error for the caller, not
// a success that would read the host with the program's own identity.
TEST_F(WinAuthenticationTest, AFailedImpersonationOfARememberedLogonIsAnError) {
  WinAuthentication authentication;
  ASSERT_EQ(authentication.authenticate(u"winbox", u"bob", u"hunter2"), 0);
  qlogon::RevertToSelf();
  WriteTable(false);
  int32_t result = authentication.activateSavedCredentials(u"winbox");
  EXPECT_NE(result, 0);
  EXPECT_NE(result, WinAuthentication::kLocalHost);
  EXPECT_NE(result, WinAuthentication::kNotLoggedOn);
  EXPECT_EQ(result, static_cast<int32_t>(qlogon::ERROR_NO_SUCH_LOGON_SESSION));
  EXPECT_EQ(authentication.authenticate(u"winbox", u"bob", u"hunter2"), result);
  EXPECT_FALSE(qlogon::ThreadMayReadHost("winbox"));
}

TEST_F(WinAuthenticationTest, EndingLogons) {
  WinAuthentication authentication;
  EXPECT_EQ(authentication.unauthenticate(u"winbox", true), 0) << "not in the table";
  for (const char16_t* host : {u"winbox", u"winbox2", u"winbox3"})
    ASSERT_EQ(authentication.authenticate(host, u"alice", u"s3cret"), 0);
  qlogon::RevertToSelf();

  EXPECT_EQ(authentication.unauthenticate(u"winbox", true), 0);
  EXPECT_FALSE(qlogon::IsHostConnected("winbox"));
  EXPECT_EQ(authentication.activateSavedCredentials(u"winbox"), WinAuthentication::kNotLoggedOn);
  ASSERT_EQ(authentication.authenticate(u"winbox", u"alice", u"s3cret"), 0);
  qlogon::RevertToSelf();

  // One share is gone behind the object's back: its cancellation fails.
  ASSERT_EQ(qlogon::WNetCancelConnection2W(u"\\\\winbox2\\admin$", 0, false), 0u);
  EXPECT_EQ(authentication.unauthenticate(), 1);
  for (const char16_t* host : {u"winbox", u"winbox2", u"winbox3"})
    EXPECT_EQ(authentication.activateSavedCredentials(host), WinAuthentication::kNotLoggedOn);
  EXPECT_FALSE(qlogon::IsHostConnected("winbox3"));
  EXPECT_EQ(WinAuthentication::getLocator(u"winbox"), u"\\\\winbox\\admin$");
}

}  // namespace
}  // namespace gnxhost
