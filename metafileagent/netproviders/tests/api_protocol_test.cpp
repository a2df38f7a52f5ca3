// The API request protocol and its framing without sockets: the version tag and call
// codes, the parameters of each call, the reply text, and per-sender framing with a test
// clock (joining, caps, the 3 s limit, a second sender kept apart).
#include "xdpudp/api_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_framing.h"

namespace {

namespace api = xdpudp::api;
using Clock = api::FramingClock;

TEST(ApiProtocol, VersionTagAndCallCodes) {
  struct Case {
    std::string request;
    bool version;
    int call;
  } cases[] = {
      {"QAVPAPI300BGNINPA T ", true, 1}, {"QAVPAPI300ENDINP", true, 2},
      {"QAVPAPI300BGNROW", true, 3},     {"QAVPAPI300ENDROW", true, 4},
      {"QAVPAPI300SNDDTAx;", true, 5},   {"QAVPAPI300ACCREQ1;", true, 6},
      {"QAVPAPI300RCVREQ", true, 7},     {"QAVPAPI300RESULT1;x", true, 8},
      {"QAVPAPI300SETSRCn ", true, 9},   {"QAVPAPI300RTNDTA1;r", true, 10},
      {"QAVPAPI300CNCREQ1;", true, 11},  {"QAVPAPI300CLRPRD", true, 12},
      {"QAVPAPI300bgninp", true, 0},     {"QAVPAPI300BGNIN", true, 0},
      {"QAVPAPI301BGNINP", false, 1},    {"XAVPAPI300BGNINP", false, 1},
      {"QAVPAPI30", false, 0},           {"", false, 0},
  };
  for (const Case& c : cases) {
    int length = static_cast<int>(c.request.size());
    EXPECT_EQ(QAVP_ValidateAPIversion(c.request.data(), length), c.version) << c.request;
    EXPECT_EQ(QAVP_ExtractAPIcallType(c.request.data(), length), c.call) << c.request;
  }
  // A wrong character in any position of the tag fails the check.
  for (size_t i = 0; i < api::kVersionTag.size(); ++i) {
    std::string request = "QAVPAPI300BGNINP";
    request[i] = request[i] == 'Q' ? 'X' : 'Q';
    EXPECT_FALSE(QAVP_ValidateAPIversion(request.data(), 16)) << i;
  }
}

TEST(ApiProtocol, RequestCheckPointsAtTheParametersWithinTheLength) {
  std::string request = "QAVPAPI300RESULT12;done";
  char* parameters = reinterpret_cast<char*>(1);
  EXPECT_TRUE(QAVP_ValidateAPIrequest(nullptr, "RESULT", request.data(),
                                      static_cast<int>(request.size()), &parameters));
  EXPECT_EQ(std::string(parameters), "12;done");
  EXPECT_FALSE(QAVP_ValidateAPIrequest(nullptr, "RTNDTA", request.data(),
                                       static_cast<int>(request.size()), &parameters));
  EXPECT_EQ(parameters, nullptr);
  EXPECT_FALSE(QAVP_ValidateAPIrequest(nullptr, "RESULT", request.data(), 15, &parameters))
      << "the code lies beyond the received length";
  std::string withNul("QAVPAPI300SNDDTAa;1\0b;2", 23);
  EXPECT_EQ(api::Parameters(withNul.data(), 23), "a;1") << "parameters end at the first NUL";
  EXPECT_EQ(api::Parameters(withNul.data(), 18), "a;") << "and within the length";
  EXPECT_EQ(api::Parameters(withNul.data(), 16), "");
}

TEST(ApiProtocol, BeginInputTokens) {
  api::BeginInput b = api::ParseBeginInput("ORDERS ROWS ");
  EXPECT_EQ(b.application, "ORDERS");
  EXPECT_EQ(b.table, "ROWS");
  EXPECT_EQ(b.source, "");
  b = api::ParseBeginInput("ORDERS  ROWS Feeder1 ");
  EXPECT_EQ(b.table, "ROWS");
  EXPECT_EQ(b.source, "Feeder1");
  b = api::ParseBeginInput("ORDERS");
  EXPECT_EQ(b.table, "");
}

TEST(ApiProtocol, AcceptRequestFields) {
  struct Case {
    std::string parameters;
    api::Delimiters delimiters;
    int enable;
    bool hasWait;
    int wait;
  } cases[] = {
      {"1;30;", {"", ";"}, 1, true, 30}, {"2;-1;", {"", ";"}, 2, true, -1},
      {"0;0;", {"", ";"}, 0, true, 0},   {"7;30;", {"", ";"}, 0, true, 30},
      {"1;", {"", ";"}, 1, false, 0},    {"<1><45>", {"<", ">"}, 1, true, 45},
      {"160", {}, 1, true, 60},          {"2", {}, 2, false, 0},
      {"x;5;", {"", ";"}, 0, true, 5},
  };
  for (const Case& c : cases) {
    api::AcceptRequest a = api::ParseAcceptRequest(c.parameters, c.delimiters);
    EXPECT_EQ(a.enable, c.enable) << c.parameters;
    EXPECT_EQ(a.hasWait, c.hasWait) << c.parameters;
    if (c.hasWait) EXPECT_EQ(a.wait, c.wait) << c.parameters;
  }
}

TEST(ApiProtocol, ResultReturnDataAndSourceName) {
  api::ActionResult r = api::ParseRequestResult("12;all done;", {"", ";"});
  EXPECT_EQ(r.id, 12);
  EXPECT_EQ(r.text, "all done;") << "the trailing delimiter goes with the completion";
  r = api::ParseRequestResult("5;text!!!!!!!!", {});
  EXPECT_EQ(r.text, "text") << "without a delimiter the text follows the first ';'";
  r = api::ParseRequestResult("<9><x>", {"<", ">"});
  EXPECT_EQ(r.id, 9);
  EXPECT_EQ(r.text, "<x>");
  r = api::ParseRequestResult("3;" + std::string(400, 'z'), {"", ";"});
  EXPECT_EQ(r.text.size(), api::kMaxResultText);
  r = api::ParseRequestResult("99999999999999;x", {"", ";"});
  EXPECT_GT(r.id, 0) << "a long number is held, not overflowed";

  api::ReturnData d = api::ParseReturnData("7;a;1;\nb;2;");
  EXPECT_EQ(d.id, 7);
  EXPECT_TRUE(d.hasRows);
  EXPECT_EQ(d.rows, "a;1;\nb;2;");
  EXPECT_FALSE(api::ParseReturnData("7").hasRows);
  EXPECT_FALSE(api::ParseReturnData("7;").hasRows);

  EXPECT_EQ(api::ParseSourceName("Feeder rest"), "Feeder");
  EXPECT_EQ(api::ParseSourceName(""), "");
}

TEST(ApiProtocol, RowsAndTheEndMark) {
  EXPECT_EQ(api::SplitRows("a\n\nb\n"), (std::vector<std::string_view>{"a", "b"}));
  struct Case {
    std::string segment;
    bool data;
    std::string kept;
  } cases[] = {
      {"!!!!!!!!", false, ""},
      {"x!!!!!!!!", true, "x!!!!!!!!"},
      {"ab;1;!!!!!!!!", true, "ab;1;"},
      {"ab;1;", true, "ab;1;"},
  };
  for (const Case& c : cases) {
    std::string_view segment = c.segment;
    EXPECT_EQ(api::TrimRowSegment(&segment), c.data) << c.segment;
    if (c.data) EXPECT_EQ(segment, c.kept);
  }
}

TEST(ApiProtocol, ReplyText) {
  EXPECT_EQ(api::FormatReply(0, 1700000000, ";"), "0 1700000000#;");
  EXPECT_EQ(api::FormatReply(0, 1700000000, ""), "0 1700000000");
  EXPECT_EQ(api::FormatReply(85, 5, ""), "85 5");
  EXPECT_EQ(api::CallCode(5), "SNDDTA");
  EXPECT_EQ(api::CallCode(13), "      ");
}

std::string Message(size_t size, bool mark) {
  std::string bytes = "QAVPAPI300SNDDTA";
  bytes.resize(size - (mark ? 8 : 0), 'r');
  if (mark) bytes += "!!!!!!!!";
  return bytes;
}

TEST(ApiFraming, UdpPiecesPerSender) {
  api::MessageFraming framing;
  auto t0 = Clock::now();
  std::string first = Message(600, false);
  std::string second(100, 's');
  second.replace(92, 8, "!!!!!!!!");
  EXPECT_FALSE(framing.Add("a", first.data(), first.size(), false, t0));
  // A datagram of another sender between them stays its own.
  std::string other = Message(40, true);
  auto b = framing.Add("b", other.data(), other.size(), false, t0);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bytes.size(), 32u);
  auto a = framing.Add("a", second.data(), second.size(), false, t0 + std::chrono::seconds(2));
  ASSERT_TRUE(a) << "completed 2 s later";
  EXPECT_EQ(a->bytes.size(), 692u);
  EXPECT_TRUE(a->ended);
  EXPECT_EQ(framing.HeldMessages(), 0u);
  EXPECT_EQ(framing.HeldBytes(), 0u);
}

TEST(ApiFraming, WholeShortAndEndMarkOnly) {
  api::MessageFraming framing;
  auto t0 = Clock::now();
  std::string shortOne = Message(300, false);
  auto whole = framing.Add("a", shortOne.data(), shortOne.size(), false, t0);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->bytes, shortOne) << "handed on whole, nothing removed";
  EXPECT_FALSE(whole->ended);
  EXPECT_FALSE(framing.Add("a", "!!!!!!!!", 8, false, t0)) << "the end mark alone is nothing";
  EXPECT_FALSE(framing.Add("a", "abc", 3, true, t0));
  EXPECT_EQ(framing.HeldMessages(), 0u);
}

TEST(ApiFraming, PartialMessagesAreTakenUnchangedAfterThreeSeconds) {
  api::MessageFraming framing;
  auto t0 = Clock::now();
  std::string open = Message(700, false);
  EXPECT_FALSE(framing.Add("a", open.data(), open.size(), false, t0));
  EXPECT_EQ(framing.NextDeadline(), t0 + std::chrono::seconds(3));
  EXPECT_TRUE(framing.TakeExpired(t0 + std::chrono::milliseconds(2999)).empty());
  auto taken = framing.TakeExpired(t0 + std::chrono::seconds(3));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].bytes, open);
  EXPECT_EQ(taken[0].sender, "a");
  EXPECT_FALSE(framing.NextDeadline());
}

TEST(ApiFraming, CapsOfUdpAndTcp) {
  api::MessageFraming framing;
  auto t0 = Clock::now();
  std::string piece = Message(4000, false);
  EXPECT_FALSE(framing.Add("u", piece.data(), piece.size(), false, t0));
  auto udp = framing.Add("u", piece.data(), piece.size(), false, t0);
  ASSERT_TRUE(udp);
  EXPECT_EQ(udp->bytes.size(), api::kMaxUdpMessage) << "cut to 4,095 bytes";
  // A connection whose messages ended with the mark keeps reading until the cap.
  std::string ended = Message(100, true);
  ASSERT_TRUE(framing.Add("t", ended.data(), ended.size(), true, t0));
  std::string read(4096, 'x');
  std::optional<api::FramedMessage> tcp;
  size_t reads = 0;
  while (!tcp && reads < 100) {
    tcp = framing.Add("t", read.data(), read.size(), true, t0);
    ++reads;
  }
  ASSERT_TRUE(tcp);
  EXPECT_EQ(tcp->bytes.size(), api::kMaxTcpMessage) << "over 262,144 bytes cut to 262,143";
  EXPECT_EQ(reads, 64u);
  // One whose messages have not ended with it gets one further read.
  api::MessageFraming fresh;
  EXPECT_FALSE(fresh.Add("t", read.data(), read.size(), true, t0));
  auto two = fresh.Add("t", read.data(), read.size(), true, t0);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->bytes.size(), 8192u);
  fresh.Add("t", read.data(), read.size(), true, t0);
  fresh.Forget("t");
  EXPECT_EQ(fresh.HeldBytes(), 0u);
}

}  // namespace
