// SID texts, SID and attribute blocks, and the system's accounts behind the SIDs.
#include "qvrlogin/sid.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "qvrlogin/capability_names.h"
#include "qvrlogin/token.h"
#include "tool_output.h"

namespace {

using qvrlogin::Sid;
using qvrlogin_test::FirstWord;
using qvrlogin_test::Output;

TEST(QvrloginSid, TextFormsOfAuthoritiesAndSubAuthorities) {
  const struct {
    Sid sid;
    const char* text;
  } cases[] = {
      {Sid::Of(5, {32, 544}), "S-1-5-32-544"},
      {Sid::Of(22, {1, 1000}), "S-1-22-1-1000"},
      {Sid::Of(0, {}), "S-1-0"},
      {Sid::Of(5, {5, 0, 4294967295u}), "S-1-5-5-0-4294967295"},
      // The low four bytes as one number while the two high bytes are 0.
      {Sid::Of(0xFFFFFFFF, {1}), "S-1-4294967295-1"},
      {Sid::Of(0x01020304, {}), "S-1-16909060"},
      // Either high byte set: all six bytes in hexadecimal.
      {Sid::Of(0x010000000005, {7}), "S-1-0x010000000005-7"},
      {Sid::Of(0x00AB00000000, {}), "S-1-0x00ab00000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvrlogin::SidText(c.sid), c.text);
}

TEST(QvrloginSid, BlocksShowTheLookedUpAccountOrTheLogonSidPlaceholder) {
  const qvrlogin::SidLookup knowsAdministrators = [](const Sid& sid) {
    return sid == qvrlogin::AdministratorsSid()
               ? std::optional(
                     qvrlogin::SidAccount{"Administrators", "BUILTIN", qvrlogin::SidUse::kAlias})
               : std::nullopt;
  };
  EXPECT_EQ(qvrlogin::SidBlock(qvrlogin::AdministratorsSid(), knowsAdministrators),
            "SID:\t\tS-1-5-32-544\r\nUse:\t\tAlias SID\r\nName:\t\tAdministrators\r\n"
            "Domain Name:\tBUILTIN\r\n\r\n");
  EXPECT_EQ(
      qvrlogin::SidBlock(qvrlogin::LogonSid(3), knowsAdministrators),
      "SID:\t\tS-1-5-5-0-3\r\nUse:\t\tLogon SID\r\nName:\t\t[Logon SID]\r\nDomain Name:\t\r\n\r\n");
  // Not a logon SID: the use stays empty.
  EXPECT_EQ(qvrlogin::SidBlock(Sid::Of(5, {21, 9}), knowsAdministrators),
            "SID:\t\tS-1-5-21-9\r\nUse:\t\t\r\nName:\t\t[Logon SID]\r\nDomain Name:\t\r\n\r\n");
  const struct {
    qvrlogin::SidUse use;
    const char* text;
  } uses[] = {{qvrlogin::SidUse::kUser, "User SID"},
              {qvrlogin::SidUse::kGroup, "Group SID"},
              {qvrlogin::SidUse::kDomain, "Domain SID"},
              {qvrlogin::SidUse::kAlias, "Alias SID"},
              {qvrlogin::SidUse::kWellKnownGroup, "Well-Known Group SID"},
              {qvrlogin::SidUse::kDeletedAccount, "Deleted Account"},
              {qvrlogin::SidUse::kInvalid, "Invalid SID"},
              {qvrlogin::SidUse::kUnknown, "Unknown SID"}};
  for (const auto& u : uses) EXPECT_EQ(qvrlogin::SidUseText(u.use), u.text);
}

TEST(QvrloginSid, AttributeBlocksNameEachSetBit) {
  const struct {
    uint32_t attributes;
    const char* lines;
  } cases[] = {
      {0, ""},
      {0x7,
       "\t\tSE_GROUP_MANDATORY\r\n\t\tSE_GROUP_ENABLED_BY_DEFAULT\r\n\t\tSE_GROUP_ENABLED\r\n"},
      {0x18, "\t\tSE_GROUP_OWNER\r\n\t\tSE_GROUP_USE_FOR_DENY_ONLY\r\n"},
      // Either logon-id bit gives the one line.
      {0x40000000, "\t\tSE_GROUP_LOGON_ID\r\n"},
      {0xC0000004, "\t\tSE_GROUP_ENABLED\r\n\t\tSE_GROUP_LOGON_ID\r\n"},
      {0x20, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qvrlogin::AttributeBlock(c.attributes), std::string("SID Attribs:\r\n") + c.lines)
        << std::hex << c.attributes;
}

}  // namespace
