#include "logon/logon.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "qtest/case_directory.h"

namespace {

using namespace qlogon;

// Each case runs in its own process, so the table setting is set before the first read.
class LogonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = qtest::NamedDirectory("logon", true) + "/hosts";
    setenv("QFN_LOGON_TABLE", path_.c_str(), 1);
    Write(MakeTableLine("winbox", "alice", "s3cret", 1000) +
          MakeTableLine("WinBox", "bob", "hunter2", 1000) + "# a comment line\n\n" +
          MakeTableLine("other.example", "alice", "elsewhere", 1000));
  }
  void TearDown() override { RevertToSelf(); }
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  std::string Read() {
    std::stringstream text;
    text << std::ifstream(path_).rdbuf();
    return text.str();
  }
  std::string path_;
};

TEST_F(LogonTest, TheTableHoldsSaltedHashesOnly) {
  std::string text = Read();
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  // The same password twice gets two salts, so two different lines.
  EXPECT_NE(MakeTableLine("h", "u", "same", 1000), MakeTableLine("h", "u", "same", 1000));
}

TEST(LogonTableLineTest, RefusesMalformedLines) {
  const std::string salt(32, 'a'), hash(64, 'b');
  EXPECT_TRUE(ParseTableLine("h u 10 " + salt + " " + hash));
  EXPECT_TRUE(ParseTableLine("h u 10 " + salt + " " + hash + "\r"));
  const std::string cases[] = {
      "# h u 10 " + salt + " " + hash,                 // a comment
      "",                                              // blank
      "h u 10 " + salt,                                // no hash
      "h u 10 " + salt + " " + hash + " x",            // a word too many
      "h u 0 " + salt + " " + hash,                    // no iterations
      "h u 10x " + salt + " " + hash,                  // not a number
      "h u 99999999999 " + salt + " " + hash,          // beyond the bound
      "h u 10 abc " + hash,                            // odd hex
      "h u 10 " + salt + " " + hash.substr(2),         // hash of the wrong size
      "h u 10 zz " + hash,                             // not hex
      "h u 10 " + std::string(130, 'a') + " " + hash,  // salt too long
  };
  for (const std::string& line : cases) EXPECT_FALSE(ParseTableLine(line)) << line;
}

TEST_F(LogonTest, ShareConnectionResults) {
  struct Case {
    const char16_t* share;
    const char16_t* user;
    const char16_t* password;
    uint32_t expected;
  } cases[] = {
      {u"\\\\winbox\\admin$", u"alice", u"s3cret", ERROR_SUCCESS},
      {u"//WINBOX/ADMIN$", u"bob", u"hunter2", ERROR_SUCCESS},  // names in any case
      {u"\\\\winbox\\admin$", u"alice", u"wrong", ERROR_LOGON_FAILURE},
      {u"\\\\winbox\\admin$", u"mallory", u"s3cret", ERROR_LOGON_FAILURE},
      {u"\\\\winbox\\admin$", u"alice", nullptr, ERROR_LOGON_FAILURE},
      {u"\\\\winbox\\c$", u"alice", u"s3cret", ERROR_BAD_NET_NAME},
      {u"\\\\nosuchhost\\admin$", u"alice", u"s3cret", ERROR_BAD_NETPATH},
      {u"\\\\localhost\\admin$", u"alice", u"s3cret", ERROR_DUP_NAME},
      {u"\\\\127.0.0.1\\admin$", u"alice", u"s3cret", ERROR_DUP_NAME},
      {u"\\\\::1\\admin$", u"alice", u"s3cret", ERROR_DUP_NAME},
      {u"winbox\\admin$", u"alice", u"s3cret", ERROR_INVALID_PARAMETER},
      {u"\\\\winbox", u"alice", u"s3cret", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WNetAddConnection2W(c.share, c.password, c.user, 0), c.expected)
        << std::string(c.share, c.share + std::char_traits<char16_t>::length(c.share));
  }
}

TEST_F(LogonTest, TheOwnHostNameIsADuplicate) {
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0) << "no host name to test with";
  std::u16string share = u"\\\\";
  for (const char* p = name; *p; ++p) share.push_back(static_cast<char16_t>(*p));
  share += u"\\admin$";
  EXPECT_EQ(WNetAddConnection2W(share.c_str(), u"s3cret", u"alice", 0), ERROR_DUP_NAME);
  EXPECT_TRUE(IsOwnHost(name));
  EXPECT_FALSE(IsOwnHost("winbox"));
}

TEST_F(LogonTest, ARemoteReadNeedsTheThreadsIdentityAndAnOpenConnection) {
  std::unique_ptr<LogonToken> token;
  ASSERT_EQ(LogonUserW(u"alice", nullptr, u"anything", LOGON32_LOGON_NEW_CREDENTIALS,
                       LOGON32_PROVIDER_WINNT50, &token),
            ERROR_SUCCESS)
      << "a new-credentials logon checks nothing locally";
  EXPECT_EQ(LogonUserW(u"alice", nullptr, u"s3cret", 2, LOGON32_PROVIDER_WINNT50, &token),
            ERROR_INVALID_PARAMETER);
  ASSERT_EQ(LogonUserW(u"alice", nullptr, u"s3cret", LOGON32_LOGON_NEW_CREDENTIALS,
                       LOGON32_PROVIDER_WINNT50, &token),
            ERROR_SUCCESS);
  ASSERT_EQ(ImpersonateLoggedOnUser(*token), ERROR_SUCCESS);
  EXPECT_EQ(ThreadIdentity(), "alice");
  EXPECT_FALSE(ThreadMayReadHost("winbox")) << "no connection yet";

  ASSERT_EQ(WNetAddConnection2W(u"\\\\winbox\\admin$", u"s3cret", u"alice", 0), ERROR_SUCCESS);
  EXPECT_TRUE(ThreadMayReadHost("winbox"));
  EXPECT_TRUE(ThreadMayReadHost("WINBOX"));
  EXPECT_FALSE(ThreadMayReadHost("other.example")) << "alice connected winbox only";

  bool other_thread = true;
  std::thread([&] { other_thread = ThreadMayReadHost("winbox"); }).join();
  EXPECT_FALSE(other_thread) << "impersonation belongs to the calling thread";

  RevertToSelf();
  EXPECT_FALSE(ThreadIdentity());
  EXPECT_FALSE(ThreadMayReadHost("winbox"));
  EXPECT_TRUE(IsHostConnected("winbox"));

  EXPECT_EQ(WNetCancelConnection2W(u"\\\\winbox\\admin$", 0, false), ERROR_SUCCESS);
  EXPECT_FALSE(IsHostConnected("winbox"));
  EXPECT_EQ(WNetCancelConnection2W(u"\\\\winbox\\admin$", 0, false), ERROR_NOT_CONNECTED);
}

TEST_F(LogonTest, ImpersonationFailsOnceTheUserIsGone) {
  std::unique_ptr<LogonToken> token;
  ASSERT_EQ(LogonUserW(u"bob", nullptr, u"hunter2", LOGON32_LOGON_NEW_CREDENTIALS,
                       LOGON32_PROVIDER_WINNT50, &token),
            ERROR_SUCCESS);
  EXPECT_EQ(ImpersonateLoggedOnUser(*token), ERROR_SUCCESS);
  RevertToSelf();
  Write(MakeTableLine("winbox", "alice", "s3cret", 1000) + "winbox bob garbage\n");
  EXPECT_EQ(ImpersonateLoggedOnUser(*token), ERROR_NO_SUCH_LOGON_SESSION);
  EXPECT_FALSE(ThreadIdentity());
}

TEST(LogonWithoutTableTest, EveryRemoteHostIsUnknown) {
  unsetenv("QFN_LOGON_TABLE");
  EXPECT_EQ(WNetAddConnection2W(u"\\\\winbox\\admin$", u"s3cret", u"alice", 0), ERROR_BAD_NETPATH);
  EXPECT_EQ(WNetAddConnection2W(u"\\\\localhost\\admin$", u"s3cret", u"alice", 0), ERROR_DUP_NAME);
}

}  // namespace
