// A remote host answers only for a thread that impersonates a user connected to it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "logon/logon.h"
#include "pdh/pdh.h"
#include "qtest/case_directory.h"

namespace {

// Gives each test a host table with one user on "winbox" and an open query, but no logon; tests
// that need one call LogOn.
class PdhRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = qtest::NamedDirectory("logon", true) + "/hosts";
    std::ofstream(path) << qlogon::MakeTableLine("winbox", "alice", "s3cret", 1000);
    // The table is written in full before the variable points to it, and both come before the
    // first pdh call.
    setenv("QFN_LOGON_TABLE", path.c_str(), 1);
    ASSERT_EQ(PdhOpenQueryA(nullptr, 0, &query_), PDH_CSTATUS_VALID_DATA);
  }
  void TearDown() override {
    // Impersonation belongs to the thread, and the next test may run on this same one, so it is
    // dropped here even if a test failed halfway.
    qlogon::RevertToSelf();
    PdhCloseQuery(query_);
  }
  // The order matters: the token must exist before the thread can impersonate it, and the
  // connection is made while impersonating so that it belongs to that user.
  void LogOn() {
    ASSERT_EQ(
        qlogon::LogonUserW(u"alice", nullptr, u"s3cret", qlogon::LOGON32_LOGON_NEW_CREDENTIALS,
                           qlogon::LOGON32_PROVIDER_WINNT50, &token_),
        0u);
    ASSERT_EQ(qlogon::ImpersonateLoggedOnUser(*token_), 0u);
    ASSERT_EQ(qlogon::WNetAddConnection2W(u"\\\\winbox\\admin$", u"s3cret", u"alice", 0), 0u);
  }
  PDH_HQUERY query_ = nullptr;
  // Kept in the fixture so the token outlives LogOn.
  std::unique_ptr<qlogon::LogonToken> token_;
};

constexpr const char16_t* kRemotePath = u"\\\\winbox\\Process(*)\\ID Process";

TEST_F(PdhRemoteTest, NothingAnswersWithoutALogon) {
  PDH_HCOUNTER counter = nullptr;
  EXPECT_EQ(PdhAddCounterW(query_, kRemotePath, 0, &counter), PDH_CSTATUS_NO_MACHINE);
  EXPECT_EQ(PdhValidatePathW(kRemotePath), PDH_CSTATUS_NO_MACHINE);
  char16_t name[64];
  uint32_t chars = 64;
  EXPECT_EQ(PdhLookupPerfNameByIndexW(u"winbox", 2, name, &chars), PDH_CSTATUS_NO_MACHINE);
  uint32_t bytes = 0;
  EXPECT_EQ(qpdh::RegQueryCounter009(u"winbox", nullptr, &bytes), qpdh::kErrorBadNetPath);
}

TEST_F(PdhRemoteTest, AConnectedUserReadsTheHostUntilTheShareIsCancelled) {
  LogOn();
  PDH_HCOUNTER counter = nullptr;
  EXPECT_EQ(PdhValidatePathW(kRemotePath), PDH_CSTATUS_VALID_DATA);
  ASSERT_EQ(PdhAddCounterW(query_, kRemotePath, 0, &counter), PDH_CSTATUS_VALID_DATA);
  uint32_t bytes = 0;
  // With no buffer given, asking for more room is the sign that the host answered.
  EXPECT_EQ(qpdh::RegQueryCounter009(u"winbox", nullptr, &bytes), qpdh::kErrorMoreData);

  // The connection made stays usable under the program's own identity, on any thread.
  qlogon::RevertToSelf();
  PDH_STATUS collected = 0;
  // A new thread has never impersonated anyone. The join comes before the result is read.
  std::thread([&] { collected = PdhCollectQueryData(query_); }).join();
  EXPECT_EQ(collected, PDH_CSTATUS_VALID_DATA);
  // But the reverted thread cannot add anything more.
  PDH_HCOUNTER another = nullptr;
  EXPECT_EQ(PdhAddCounterW(query_, u"\\\\winbox\\Memory\\Available Bytes", 0, &another),
            PDH_CSTATUS_NO_MACHINE);

  ASSERT_EQ(qlogon::WNetCancelConnection2W(u"\\\\winbox\\admin$", 0, false), 0u);
  // The counter is still in the query, but its host no longer gives it any data.
  EXPECT_EQ(PdhCollectQueryData(query_), PDH_NO_DATA);
}

}  // namespace
