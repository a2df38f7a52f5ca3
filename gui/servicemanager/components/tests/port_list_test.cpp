// The port list check of the connection dialogs: the ports and pools each protocol takes,
// the boxes in order with their captions, the normalised text, and silent mode's
// captions-only boxes with pools for every protocol.
#include "svccomponents/port_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using svccomponents::CheckPortList;
using svccomponents::PoolWarningCaption;
using svccomponents::PortKind;

constexpr PortKind kUdp = PortKind::kIpUdp;
constexpr PortKind kPipe = PortKind::kIpPipe;
constexpr PortKind kSpipe = PortKind::kIpSpipe;

// The boxes as "text number/caption", joined by ",".
std::string Boxes(const svccomponents::PortListCheck& check) {
  // No messages gives an empty string, so "" in a table's boxes column means that no box was
  // raised. The joined text also fixes the order of the messages, not just their presence.
  std::string boxes;
  for (const auto& message : check.messages) {
    if (!boxes.empty()) boxes += ",";
    boxes += std::to_string(message.textNumber) + "/" + message.caption;
  }
  return boxes;
}

TEST(PortListTest, PortsAndPoolsByProtocol) {
  // The rows work in pairs around a limit. 1100-2123 spans 2123 - 1100 + 1 = 1024 ports and
  // passes, while 1100-2124 spans 1025 and is refused with 6047. Port 1024 draws the 6049 warning
  // but is accepted, and 1025 draws none. The twenty-digit row is 2^64 + 1918, which would wrap to
  // the valid port 1918 if it were summed in 64 bits without an overflow check.
  struct Case {
    PortKind kind;
    const char* text;
    bool accepted;
    // Runs of blanks shrink to one and outer blanks go. Refused rows carry "" here because the
    // loop compares the field with "" for them.
    const char* normalised;
    // A warning (6049) can stand beside accepted = true; 6026, 6027 and 6047 come with a refusal.
    const char* boxes;
  } cases[] = {
      {kUdp, "1918  2000-2010", true, "1918 2000-2010", ""},
      {kPipe, "1918  2000-2010", false, "", "6026/Invalid Port Pool"},
      {kSpipe, "3660 4000-4001", false, "", "6026/Invalid Port Pool"},
      {kPipe, "  1918   1920 ", true, "1918 1920", ""},
      {kUdp, "1024", true, "1024", "6049/Invalid Port Number"},
      {kUdp, "1025", true, "1025", ""},
      {kUdp, "1918a", false, "", "6027/Invalid Port Number"},
      {kUdp, "1000-2023", true, "1000-2023", "6049/Invalid Port Pool"},
      {kUdp, "1100-2123", true, "1100-2123", ""},
      {kUdp, "1100-2124", false, "", "6047/Invalid Port Pool"},
      {kUdp, "1x-2000", false, "", "6027/Invalid Port Pool"},
      // The bounds of the range: 0 and anything above 65535 are no ports.
      {kPipe, "0", false, "", "6027/Invalid Port Number"},
      {kPipe, "1", true, "1", "6049/Invalid Port Number"},
      {kPipe, "65535", true, "65535", ""},
      {kPipe, "65536", false, "", "6027/Invalid Port Number"},
      {kPipe, "99999", false, "", "6027/Invalid Port Number"},
      {kPipe, "18446744073709553534", false, "", "6027/Invalid Port Number"},
      {kPipe, "001918", false, "", "6027/Invalid Port Number"},
      {kUdp, "65000-65536", false, "", "6027/Invalid Port Pool"},
      {kUdp, "2000-1000", false, "", "6027/Invalid Port Pool"},
      {kUdp, "-5", false, "", "6027/Invalid Port Pool"},
      {kUdp, "5-", false, "", "6027/Invalid Port Pool"},
      {kUdp, "1-2-3", false, "", "6027/Invalid Port Pool"},
      {kUdp, "2000-2000", true, "2000-2000", ""},
      // The check stops at the first refusal; warnings before it stay in their order.
      {kUdp, "80 443 x", false, "",
       "6049/Invalid Port Number,6049/Invalid Port Number,"
       "6027/Invalid Port Number"},
      {kUdp, "", true, "", ""},
      {kUdp, "   ", true, "", ""},
      {kUdp, "1918\t1920", false, "", "6027/Invalid Port Number"},
  };
  for (const Case& c : cases) {
    auto check = CheckPortList(c.kind, c.text, false, PoolWarningCaption::kInvalidPortPool);
    EXPECT_EQ(check.accepted, c.accepted) << c.text;
    // A refusal puts "" in place of the normalised text, so this line says nothing about what the
    // check leaves in that field after refusing.
    EXPECT_EQ(check.accepted ? check.normalised : "", c.normalised) << c.text;
    EXPECT_EQ(Boxes(check), c.boxes) << c.text;
    for (const auto& message : check.messages) EXPECT_FALSE(message.text.empty()) << c.text;
  }
}

TEST(PortListTest, TheLowPoolWarningTakesTheCallersCaption) {
  // The pool starts at 1000, within the reserved range, and so earns the 6049 warning. The table
  // above passes kInvalidPortPool and sees that warning captioned for a pool; the other enumerator
  // changes the caption, while the number stays 6049.
  auto check = CheckPortList(kUdp, "1000-1010", false, PoolWarningCaption::kInvalidPortNumber);
  EXPECT_TRUE(check.accepted);
  EXPECT_EQ(Boxes(check), "6049/Invalid Port Number");
  // An assertion that ends the test here keeps messages[0] from being read out of an empty list.
  ASSERT_EQ(check.messages.size(), 1u);
  EXPECT_EQ(check.messages[0].text,
            "Specifying a TCP/IP port number between 0 and 1024 may cause a\nconflict as these "
            "ports are reserved for well-known services.");
}

// The pipe protocols, which refuse a pool with 6026 in the test above, take it here, and their
// malformed pools now get 6027 instead. 1000-2024 holds 1025 ports and is refused with 6047 alone:
// although it starts low, no 6049 warning comes with it.
TEST(PortListTest, SilentModeTakesPoolsForEveryProtocolAndShowsCaptionsOnly) {
  struct Case {
    PortKind kind;
    const char* text;
    bool accepted;
    const char* boxes;
  } cases[] = {
      {kPipe, "1918 2000-2010", true, ""},
      {kSpipe, "2000-2010", true, ""},
      {kPipe, "900-910", true, "6049/Invalid Port Number"},
      {kPipe, "2000-1000", false, "6027/Invalid Port Pool"},
      {kPipe, "-5", false, "6027/Invalid Port Pool"},
      {kUdp, "0", false, "6027/Invalid Port Number"},
      {kUdp, "1000-2024", false, "6047/Invalid Port Pool"},
  };
  for (const Case& c : cases) {
    auto check = CheckPortList(c.kind, c.text, true, PoolWarningCaption::kInvalidPortNumber);
    EXPECT_EQ(check.accepted, c.accepted) << c.text;
    EXPECT_EQ(Boxes(check), c.boxes) << c.text;
    // The message still carries its number and caption; just the body text is left empty.
    for (const auto& message : check.messages) EXPECT_EQ(message.text, "") << c.text;
  }
}

TEST(PortListTest, ValidatePortListGivesBackTheNormalisedTextOnlyWhenAccepted) {
  // The argument is both input and output: an accepted list is rewritten in place with single
  // blanks.
  std::string text = "1918   2000-2010";
  EXPECT_TRUE(svccomponents::ValidatePortList(kUdp, text, true));
  EXPECT_EQ(text, "1918 2000-2010");
  // The first entry is valid and the second is not. The three blanks must survive, which shows
  // that the text is not rewritten port by port before the refusal is known.
  text = "1918   x";
  EXPECT_FALSE(svccomponents::ValidatePortList(kUdp, text, true));
  EXPECT_EQ(text, "1918   x");
}

}  // namespace
