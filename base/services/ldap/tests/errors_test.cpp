// Result codes, their texts and the handle's option interface (no network).
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "qbscore/ldap.h"

namespace qbscore {
namespace {

TEST(ResultTexts, KnownAndUnknownCodes) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {{0, "Success"}, {15, "Unknown error"}, {-1, "Unknown error"}, {49, "Invalid credentials"},
               {129, "Could not obtain lock"}, {208, "gss_init_sec_context failed"}, {999, "Unknown error"}};
  for (const auto& c : cases) EXPECT_STREQ(ldap_err2string(c.code), c.text) << c.code;
  EXPECT_STREQ(ldap_pwdpolicy_err2string(2), "Warning, %ld grace logins remain");
  EXPECT_STREQ(ldap_pwdpolicy_err2string(12), "Unknown error");
}

TEST(ResultTexts, LastResultAndPerror) {
  LDAP* ld = ldap_init("127.0.0.1", 389);
  ASSERT_NE(ld, nullptr);
  ASSERT_EQ(ldap_set_last_result(ld, 32, "o=acme", nullptr), 0);
  char* matched = nullptr;
  char* error = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(ldap_last_result_texts(ld, &matched, &error), 32);
  EXPECT_STREQ(matched, "o=acme");
  EXPECT_EQ(error, nullptr);
  free(matched);
  testing::internal::CaptureStderr();
  ldap_perror(ld, "lookup");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "lookup: No such object\nlookup: matched: o=acme\n");
  ldap_set_last_result(ld, 999, nullptr, "why");
  testing::internal::CaptureStderr();
  ldap_perror(ld, "lookup");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "lookup: Not an LDAP errno 999\n");
  testing::internal::CaptureStderr();
  ldap_perror(ld, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ldap_last_result(nullptr), -1);
  EXPECT_EQ(ldap_set_last_result(nullptr, 1, nullptr, nullptr), LDAP_PARAM_ERROR);
  ldap_unbind(ld);
}

TEST(HandleOptions, DefaultsAndRangeChecks) {
  LDAP* ld = ldap_init("127.0.0.1", 0);
  ASSERT_NE(ld, nullptr);
  int v = 0;
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v), 0);
  EXPECT_EQ(v, 3);
  char* host = nullptr;
  ASSERT_EQ(ldap_get_option(ld, LDAP_OPT_HOST_NAME, &host), 0);
  EXPECT_STREQ(host, "127.0.0.1");
  free(host);
  struct Case {
    int option;
    int value;
    int rc;
  } cases[] = {{LDAP_OPT_DEREF, 4, 89},          {LDAP_OPT_DEREF, 3, 0},        {LDAP_OPT_DEBUG, 70000, 89},
               {LDAP_OPT_SSL_TIMEOUT, 86401, 89}, {LDAP_OPT_SSL_TIMEOUT, 86400, 0}, {LDAP_OPT_PROTOCOL_VERSION, 4, 89},
               {LDAP_OPT_SIZELIMIT, -1, 89},      {LDAP_OPT_SIZELIMIT, 10, 0},   {LDAP_OPT_UTF8_IO, 2, 89}};
  for (const auto& c : cases) {
    EXPECT_EQ(ldap_set_option(ld, c.option, &c.value), c.rc) << c.option << "=" << c.value;
    if (c.rc) {
      int err = 0;
      ldap_get_option(ld, LDAP_OPT_ERROR_NUMBER, &err);
      EXPECT_EQ(err, c.rc);
    }
  }
  LDAPAPIInfo info{};
  info.ldapai_info_version = 7;
  LDAPAPIInfo* pinfo = &info;
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_API_INFO, &pinfo), 89);
  EXPECT_EQ(info.ldapai_info_version, 1);
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_API_INFO, &pinfo), 0);
  EXPECT_EQ(info.ldapai_api_version, 2004);
  EXPECT_EQ(ldap_get_option(ld, 300, &v), 89);
  EXPECT_EQ(ldap_unbind(ld), 0);
}

TEST(HandleOptions, DefaultHandleDoesNotLeakIntoNewHandles) {
  int two = 2;
  ASSERT_EQ(ldap_set_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &two), 0);
  LDAP* ld = ldap_init("localhost", 1389);
  ASSERT_NE(ld, nullptr);
  int v = 0;
  ldap_get_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v);
  EXPECT_EQ(v, 3);
  ldap_get_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &v);
  EXPECT_EQ(v, 2);
  int three = 3;
  ldap_set_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &three);
  ldap_unbind(ld);
}

// Whether the thread sleeps in the kernel (its state in /proc), within the time given.
bool SleepsWithin(const std::atomic<long>& tid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (tid != 0) {
      std::ifstream stat("/proc/self/task/" + std::to_string(tid.load()) + "/stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S')
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A thread sharing the handle keeps its result while it holds the handle lock: another
// thread that waits for the lock leaves the holder's result alone.
TEST(HandleOptions, WaitingForTheLockLeavesTheHoldersResult) {
  LDAP* ld = ldap_init("127.0.0.1", 389);
  ASSERT_NE(ld, nullptr);
  int status = -1;
  ldap_lock_handle(ld, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ldap_get_values(ld, nullptr, "cn"), nullptr);
  ASSERT_EQ(ldap_last_result(ld), LDAP_PARAM_ERROR);
  std::atomic<long> waiter{0};
  std::thread other([&] {
    waiter = syscall(SYS_gettid);
    const int ten = 10;
    EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SIZELIMIT, &ten), 0);
  });
  EXPECT_TRUE(SleepsWithin(waiter, std::chrono::seconds(10)))
      << "the other thread waits for the lock";
  EXPECT_EQ(ldap_last_result(ld), LDAP_PARAM_ERROR) << "the holder's result is still its own";
  ldap_unlock_handle(ld);
  other.join();
  EXPECT_EQ(ldap_last_result(ld), 0) << "then the other thread's call has its result";
  EXPECT_EQ(ldap_unbind(ld), 0);
}

TEST(HandleCreation, HostTextsAndUrls) {
  EXPECT_EQ(ldap_init("", 0), nullptr);
  LDAP* ld = ldap_init("LDAP://MixedCase.Example:636", 0);
  ASSERT_NE(ld, nullptr);
  char* host = nullptr;
  ldap_get_option(ld, LDAP_OPT_HOST_NAME, &host);
  EXPECT_STREQ(host, "mixedcase.example");
  free(host);
  ldap_unbind(ld);
  LDAP* local = ldap_init(nullptr, 0);
  ASSERT_NE(local, nullptr);
  ldap_unbind(local);
  LDAPVersion ver{};
  EXPECT_EQ(ldap_get_version_info(&ver), 600);
  EXPECT_EQ(ver.protocol_version, 300);
  EXPECT_EQ(ldap_get_version_info(nullptr), 600);
  EXPECT_STREQ(ldap_get_lib_build_name(), "qbs600");
}

TEST(HandleCreation, OverlongHostEntriesAreRefused) {
  std::string host(600, 'h');
  LDAP* ld = ldap_open(host.c_str(), 389);
  EXPECT_EQ(ld, nullptr);
}

}  // namespace
}  // namespace qbscore
