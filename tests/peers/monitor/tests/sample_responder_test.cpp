// Which datagrams the sample responder answers itself, and the response it writes, against
// a hand-written request header as this host's runtime sends it.
#include "sample_responder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server_interface.h"

namespace monitor {
namespace {

constexpr uint32_t kBoot = 0x6B2805E9;

// A sample request: header (little-endian ASCII, the runtime's request flag, sequence 7,
// hints 0x0003 / 0xFFFE, boot time known) and a 4-byte body.
std::vector<uint8_t> Request() {
  std::vector<uint8_t> p(84, 0);
  p[0] = 4;
  p[2] = 0x80;
  p[4] = 0x10;
  for (int i = 0; i < 16; ++i) p[8 + i] = static_cast<uint8_t>(0xA0 + i);  // object
  const uuid__t& id = kServerInterface.id;
  p[24] = static_cast<uint8_t>(id.time_high);
  p[25] = static_cast<uint8_t>(id.time_high >> 8);
  p[26] = static_cast<uint8_t>(id.time_high >> 16);
  p[27] = static_cast<uint8_t>(id.time_high >> 24);
  p[28] = static_cast<uint8_t>(id.time_low);
  p[29] = static_cast<uint8_t>(id.time_low >> 8);
  p[32] = id.family;
  for (int i = 0; i < 7; ++i) p[33 + i] = id.host[i];
  for (int i = 0; i < 16; ++i) p[40 + i] = static_cast<uint8_t>(0x10 + i);  // activity
  p[56] = 0xE9, p[57] = 0x05, p[58] = 0x28, p[59] = 0x6B;                   // boot time
  p[60] = static_cast<uint8_t>(kServerInterface.version);
  p[64] = 7;                   // sequence
  p[68] = kSample;             // opnum
  p[70] = 3;                   // interface hint
  p[72] = 0xFE, p[73] = 0xFF;  // activity hint
  p[74] = 4;                   // body length
  p[80] = 0xAB;
  return p;
}

TEST(SampleResponder, AnswersOnlyTheSamplesTheDoubleWouldServe) {
  struct Case {
    std::string name;
    std::function<void(std::vector<uint8_t>&)> change;
    uint32_t boot;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"as sent", [](std::vector<uint8_t>&) {}, kBoot, true},
      {"first call of a thread (no boot time)", [](auto& p) { p[56] = p[57] = p[58] = p[59] = 0; },
       kBoot, true},
      {"boot time not learnt", [](std::vector<uint8_t>&) {}, 0, false},
      {"another boot time", [](auto& p) { p[56] ^= 1; }, kBoot, false},
      {"protocol version", [](auto& p) { p[0] = 5; }, kBoot, false},
      {"ping", [](auto& p) { p[1] = 1; }, kBoot, false},
      {"big-endian header", [](auto& p) { p[4] = 0x00; }, kBoot, false},
      {"forwarded", [](auto& p) { p[2] |= 0x01; }, kBoot, false},
      {"maybe", [](auto& p) { p[2] |= 0x10; }, kBoot, false},
      {"sealed", [](auto& p) { p[78] = 1; }, kBoot, false},
      {"other interface", [](auto& p) { p[24] ^= 1; }, kBoot, false},
      {"other interface version", [](auto& p) { p[60] ^= 1; }, kBoot, false},
      {"other operation", [](auto& p) { p[68] = kStopped; }, kBoot, false},
      {"fragment number without the fragment flag", [](auto& p) { p[76] = 1; }, kBoot, false},
      {"body past the datagram", [](auto& p) { p[74] = 5; }, kBoot, false},
      {"short header", [](auto& p) { p.resize(79); }, kBoot, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> p = Request();
    c.change(p);
    std::optional<SampleCall> call = AnswerableSample(p.data(), p.size(), c.boot);
    EXPECT_EQ(c.answered, call.has_value()) << c.name;
    if (call && c.answered) {
      EXPECT_EQ(p.data() + 80, call->body) << c.name;
      EXPECT_EQ(4u, call->length) << c.name;
      EXPECT_EQ(1u, call->drep) << c.name;
      EXPECT_FALSE(call->fragment) << c.name;
    }
  }
}

TEST(SampleResponder, TellsTheFragmentsOfASample) {
  struct Case {
    uint8_t flags;
    uint16_t number;
    bool last, wants_ack;
  };
  const Case cases[] = {
      {0x8C, 0, false, false},  // more of the burst follow
      {0x84, 0, false, true},   // the burst ends: acknowledged
      {0x86, 1, true, false},   // the last fragment: answered
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> p = Request();
    p[2] = c.flags;
    p[76] = static_cast<uint8_t>(c.number);
    std::optional<SampleCall> call = AnswerableSample(p.data(), p.size(), kBoot);
    ASSERT_TRUE(call.has_value()) << int{c.flags};
    EXPECT_TRUE(call->fragment);
    EXPECT_EQ(c.number, call->number);
    EXPECT_EQ(c.last, call->last) << int{c.flags};
    EXPECT_EQ(c.wants_ack, call->wants_ack) << int{c.flags};
  }
}

TEST(SampleResponder, ResponseIsTheDoublesReplyToTheRequest) {
  std::vector<uint8_t> request = Request();
  request[2] = 0x86;  // the last of two fragments
  request[76] = 1;
  request[56] = request[57] = request[58] = request[59] = 0;
  std::vector<uint8_t> expected(request.begin(), request.begin() + 80);
  expected[1] = 2;  // response
  expected[2] = 0;  // one packet, no flags
  expected[56] = 0xE9, expected[57] = 0x05, expected[58] = 0x28, expected[59] = 0x6B;
  expected[74] = 4;  // the status word
  expected[76] = 0;  // fragment 0
  expected.insert(expected.end(), {0x03, 0x00, 0x06, 0x21});
  EXPECT_EQ(expected, SampleResponse(request.data(), kBoot, 0x21060003));
}

}  // namespace
}  // namespace monitor
