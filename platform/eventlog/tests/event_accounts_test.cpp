// SID texts and the accounts they name over the passwd database.
#include "qevtlog/event_accounts.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

TEST(EventAccounts, SidsNameAccountsOfThePasswdDatabase) {
  struct passwd* me = getpwuid(geteuid());
  ASSERT_NE(nullptr, me) << "the test's own account is in the passwd database";
  // On this platform a user's SID is a fixed prefix with the numeric user id behind it.
  EXPECT_EQ("S-1-22-1-" + std::to_string(geteuid()), qevt::ProcessUserSid());
  std::string name, domain;
  ASSERT_TRUE(qevt::LookupAccountSid(nullptr, qevt::ProcessUserSid(), &name, &domain));
  EXPECT_EQ(me->pw_name, name);
  EXPECT_EQ(qevt::ComputerName(), domain);
  ASSERT_TRUE(qevt::LookupAccountSid("", qevt::UserSid(0), &name, &domain));
  EXPECT_EQ("root", name);
  // A well-known SID resolves without a passwd entry, and its domain is not the computer's name.
  ASSERT_TRUE(qevt::LookupAccountSid(nullptr, "S-1-5-18", &name, &domain));
  EXPECT_EQ("NT AUTHORITY", domain);
  EXPECT_EQ("SYSTEM", name);

  // In turn: no text, no user id, trailing junk, an id that fits 32 bits but is expected to have
  // no account, one beyond 32 bits, a SID of another authority, and an account name in place of a
  // SID.
  for (const char* unknown : {"", "S-1-22-1-", "S-1-22-1-12x", "S-1-22-1-4000000000",
                              "S-1-22-1-99999999999", "S-1-5-21-1-2-3-500", "root"})
    EXPECT_FALSE(qevt::LookupAccountSid(nullptr, unknown, &name, &domain)) << unknown;
  EXPECT_FALSE(qevt::LookupAccountSid("\\\\other", qevt::ProcessUserSid(), &name, &domain))
      << "other systems are not looked up";
}

TEST(EventAccounts, TheNewServiceSwitch) {
  unsetenv("QUENDAL_EVENTLOG_NEW_SERVICE");
  EXPECT_FALSE(qevt::NewEventLogServicePresent());
  setenv("QUENDAL_EVENTLOG_NEW_SERVICE", "Y", 1);
  EXPECT_TRUE(qevt::NewEventLogServicePresent());
  setenv("QUENDAL_EVENTLOG_NEW_SERVICE", "maybe", 1);
  // Checked after the switch was on, so the result comes from the text and not from an unset
  // variable.
  EXPECT_FALSE(qevt::NewEventLogServicePresent()) << "bad text keeps the default";
  unsetenv("QUENDAL_EVENTLOG_NEW_SERVICE");
}

}  // namespace
