// The token report of a fixed identity, the process's own token against the system's
// tools, the output buffer's bound, and a run with nothing ticked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "qvrlogin/capability_names.h"
#include "qvrlogin/gathering.h"
#include "qvrlogin/output_buffer.h"
#include "qvrlogin/token.h"
#include "tool_output.h"

namespace {

using qvrlogin::Sid;
using qvrlogin_test::FirstWord;
using qvrlogin_test::Output;

std::optional<qvrlogin::SidAccount> FixedLookup(const Sid& sid) {
  if (sid == qvrlogin::UserSid(1001))
    return qvrlogin::SidAccount{"ada", "box", qvrlogin::SidUse::kUser};
  if (sid == qvrlogin::GroupSid(1001))
    return qvrlogin::SidAccount{"ada", "box", qvrlogin::SidUse::kGroup};
  if (sid == qvrlogin::AdministratorsSid())
    return qvrlogin::SidAccount{"Administrators", "BUILTIN", qvrlogin::SidUse::kAlias};
  return std::nullopt;
}

TEST(QvrloginReport, TokenReportOfAFixedIdentity) {
  qvrlogin::Token token;
  token.user = qvrlogin::UserSid(1001);
  token.groups = {{{qvrlogin::GroupSid(1001), 0x7},
                   {qvrlogin::AdministratorsSid(), 0x7},
                   {qvrlogin::LogonSid(42), 0xC0000007}}};
  token.privileges = {{0, 0x3}, {21, 0x1}, {12, 0x80000002}, {63, 0x3}};  // 63: unnamed, skipped
  EXPECT_EQ(
      qvrlogin::TokenReport(token, FixedLookup),
      "USER SID:\r\n\r\n"
      "SID:\t\tS-1-22-1-1001\r\nUse:\t\tUser SID\r\nName:\t\tada\r\nDomain Name:\tbox\r\n\r\n"
      "GROUP SIDS:\r\n\r\nGroup Count:\t3\r\n\r\n"
      "Sid #0\r\n"
      "SID:\t\tS-1-22-2-1001\r\nUse:\t\tGroup SID\r\nName:\t\tada\r\nDomain Name:\tbox\r\n\r\n"
      "SID Attribs:\r\n\t\tSE_GROUP_MANDATORY\r\n\t\tSE_GROUP_ENABLED_BY_DEFAULT\r\n"
      "\t\tSE_GROUP_ENABLED\r\n"
      "Sid #1\r\n"
      "SID:\t\tS-1-5-32-544\r\nUse:\t\tAlias SID\r\nName:\t\tAdministrators\r\n"
      "Domain Name:\tBUILTIN\r\n\r\n"
      "SID Attribs:\r\n\t\tSE_GROUP_MANDATORY\r\n\t\tSE_GROUP_ENABLED_BY_DEFAULT\r\n"
      "\t\tSE_GROUP_ENABLED\r\n"
      "Sid #2\r\n"
      "SID:\t\tS-1-5-5-0-42\r\nUse:\t\tLogon SID\r\nName:\t\t[Logon SID]\r\nDomain Name:\t\r\n\r\n"
      "SID Attribs:\r\n\t\tSE_GROUP_MANDATORY\r\n\t\tSE_GROUP_ENABLED_BY_DEFAULT\r\n"
      "\t\tSE_GROUP_ENABLED\r\n\t\tSE_GROUP_LOGON_ID\r\n"
      "Priveleges\r\n"
      "cap_chown\r\n\tSE_PRIVILEGE_ENABLED_BY_DEFAULT\r\n\tSE_PRIVILEGE_ENABLED\r\n"
      "cap_sys_admin\r\n\tSE_PRIVILEGE_ENABLED_BY_DEFAULT\r\n"
      "cap_net_admin\r\n\tSE_PRIVILEGE_ENABLED\r\n\tSE_PRIVILEGE_USED_FOR_ACCESS\r\n");
}

TEST(QvrloginReport, UnreadableUserAndGroupsGiveTheirLines) {
  qvrlogin::Token token;
  EXPECT_EQ(qvrlogin::TokenReport(token, FixedLookup),
            "Unable to dump Token User\r\nUnable to dump Token Groups\r\nPriveleges\r\n");
}

TEST(QvrloginReport, OutputStopsAtTheBufferWithOneTruncationLine) {
  constexpr size_t kUnits = qvrlogin::kOutputBufferBytes / 2 - 1;  // besides the terminator
  const std::u16string line(qvrlogin::kTruncatedLine);
  {
    qvrlogin::OutputBuffer exact;
    exact.Append(std::string(kUnits, 'a'));
    EXPECT_FALSE(exact.Truncated());
    EXPECT_EQ(exact.BytesUsed(), qvrlogin::kOutputBufferBytes);
    exact.Append("b");
    EXPECT_TRUE(exact.Truncated());
    EXPECT_EQ(exact.Text().size(), kUnits);
    EXPECT_TRUE(exact.Text().ends_with(line));
  }
  {
    qvrlogin::OutputBuffer buffer;
    for (int i = 0; i < 10000; ++i) buffer.Append("Sid #" + std::to_string(i) + "\r\n");
    EXPECT_TRUE(buffer.Truncated());
    EXPECT_LE(buffer.BytesUsed(), qvrlogin::kOutputBufferBytes);
    EXPECT_TRUE(buffer.Text().ends_with(line));
    const size_t size = buffer.Text().size();
    buffer.Append("more");
    EXPECT_EQ(buffer.Text().size(), size);
    EXPECT_EQ(buffer.Text().find(line), size - line.size());  // the one line, once
    buffer.Clear();
    EXPECT_TRUE(buffer.Text().empty());
    EXPECT_FALSE(buffer.Truncated());
  }
  {
    // A character outside the basic plane is not split at the cut.
    qvrlogin::OutputBuffer buffer;
    buffer.Append(std::string(kUnits - line.size() - 1, 'a'));
    buffer.Append("\xF0\x9F\x98\x80" + std::string(100, 'b'));
    EXPECT_TRUE(buffer.Truncated());
    const std::u16string& text = buffer.Text();
    const char16_t before = text[text.size() - line.size() - 1];
    EXPECT_EQ(before, u'a');
  }
}

TEST(QvrloginReport, NothingTickedGivesString105AndWipesThePassword) {
  qvrlogin::GatherRequest request{"someone", "Secret-1", false, false};
  const qvrlogin::GatherResult result = qvrlogin::RunGathering(request, nullptr);
  EXPECT_EQ(result.text, u"ERROR: Select type of data to gather.\r\n");
  EXPECT_FALSE(result.inventory.has_value());
  EXPECT_TRUE(request.password.empty());
}

}  // namespace
