// BER primitives against X.690's own examples and hand-written octets: each form read,
// each malformed or short input refused, and the shortest forms written.
#include "qfn/ber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Octets = std::vector<uint8_t>;

TEST(Ber, ReadsTagsAndLengths) {
  struct Case {
    Octets in;
    size_t maxOctets;
    size_t used;  // 0: refused
    uint32_t value;
  };
  // The value is the tag's octets packed big-endian, class bits included. Five low bits all set in
  // the first octet (0x9F) announce more octets, and a set top bit in those says another follows:
  // 0x81 goes on, 0x01 ends. maxOctets counts the whole tag here, so a limit of 1 refuses 0x9F
  // 0x21.
  const Case tags[] = {
      {{0x30}, 1, 1, 0x30},
      {{0xA3, 0x00}, 1, 1, 0xA3},
      {{0x9F, 0x21}, 4, 2, 0x9F21},               // high tag number in one more octet
      {{0x9F, 0x81, 0x01}, 4, 3, 0x9F8101},       // ... in two
      {{0x9F, 0x21}, 1, 0, 0},                    // the form refused
      {{0x9F, 0x81}, 4, 0, 0},                    // cut short
      {{0x9F, 0x81, 0x81, 0x81, 0x01}, 8, 0, 0},  // more than a 32-bit word holds
      {{}, 1, 0, 0},
  };
  for (const Case& c : tags) {
    uint32_t tag = 0;
    EXPECT_EQ(c.used, qfn::ber::ReadTag(c.in.data(), c.in.size(), &tag, c.maxOctets));
    // A refusal is judged by the returned 0 alone; what the read leaves in tag is not checked.
    if (c.used) EXPECT_EQ(c.value, tag);
  }
  // Up to 0x7F the octet is the length itself. From 0x81 its low seven bits count the octets that
  // follow: 0x82 0x01 0x00 uses three octets and gives 1 * 256 + 0. Unlike for tags, maxOctets
  // leaves out the first octet, so a limit of 4 admits the five-octet form.
  const Case lengths[] = {
      {{0x00}, 4, 1, 0},
      {{0x7F}, 4, 1, 127},
      {{0x81, 0x80}, 4, 2, 128},
      {{0x82, 0x01, 0x00}, 4, 3, 256},
      {{0x82, 0x00, 0x05}, 4, 3, 5},  // longer than needed is still BER
      {{0x84, 0xFF, 0xFF, 0xFF, 0xFF}, 4, 5, 0xFFFFFFFF},
      {{0x83, 0x01, 0x00, 0x00}, 2, 0, 0},  // more octets than the caller takes
      {{0x85, 1, 2, 3, 4, 5}, 4, 0, 0},
      {{0x80}, 4, 0, 0},        // the indefinite form
      {{0x82, 0x01}, 4, 0, 0},  // cut short
      {{}, 4, 0, 0},
  };
  for (const Case& c : lengths) {
    uint32_t length = 0;
    EXPECT_EQ(c.used, qfn::ber::ReadLength(c.in.data(), c.in.size(), &length, c.maxOctets));
    if (c.used) EXPECT_EQ(c.value, length);
  }
}

TEST(Ber, IntegersBothWays) {
  struct Case {
    int64_t value;
    Octets content;
  };
  // Two's complement in the fewest octets that keep the sign. 128 needs a leading zero because
  // 0x80 alone reads as -128; -129 is 0xFF 0x7F, that is -256 + 127.
  const Case cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x00, 0x80}},
      {256, {0x01, 0x00}},
      {-1, {0xFF}},
      {-128, {0x80}},
      {-129, {0xFF, 0x7F}},
      {INT32_MAX, {0x7F, 0xFF, 0xFF, 0xFF}},
      {INT32_MIN, {0x80, 0x00, 0x00, 0x00}},
      {INT64_MIN, {0x80, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    uint8_t out[qfn::ber::kMaxInteger];
    // Both sizes are asserted first, since the comparison below builds its vector from out over
    // the expected length and would read unset octets after a shorter write.
    ASSERT_EQ(c.content.size(), qfn::ber::SignedSize(c.value));
    ASSERT_EQ(c.content.size(), qfn::ber::WriteSigned(out, c.value));
    EXPECT_EQ(c.content, Octets(out, out + c.content.size()));
    // Starting from 1 lets the zero case show that the read stored its result.
    int64_t back = 1;
    ASSERT_TRUE(qfn::ber::ReadSigned(c.content.data(), c.content.size(), &back));
    EXPECT_EQ(c.value, back);
  }
  int64_t value = 1;
  // Empty content reads as 0, and a null pointer is accepted with it. Nine octets are more than an
  // int64_t holds.
  EXPECT_TRUE(qfn::ber::ReadSigned(nullptr, 0, &value));
  EXPECT_EQ(0, value);
  const Octets nine(9, 0x01);
  EXPECT_FALSE(qfn::ber::ReadSigned(nine.data(), nine.size(), &value));

  struct Unsigned {
    uint64_t value;
    Octets content;
  };
  // A value whose top bit is set gets a zero octet in front so that it does not read as negative.
  // UINT64_MAX therefore takes nine octets, and kMaxInteger has to be at least that.
  const Unsigned unsigneds[] = {
      {0, {0x00}},
      {0x80, {0x00, 0x80}},
      {0xFFFFFFFF, {0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {UINT64_MAX, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Unsigned& c : unsigneds) {
    uint8_t out[qfn::ber::kMaxInteger];
    ASSERT_EQ(c.content.size(), qfn::ber::WriteUnsigned(out, c.value));
    EXPECT_EQ(c.content, Octets(out, out + c.content.size()));
    uint64_t back = 1;
    ASSERT_TRUE(qfn::ber::ReadUnsigned(c.content.data(), c.content.size(), &back));
    EXPECT_EQ(c.value, back);
  }
  uint64_t number = 0;
  // Nine octets fit a uint64_t only when the first is zero, as for UINT64_MAX above. This one is
  // 2^64, one past the largest value.
  const Octets nineNotZero = {0x01, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(qfn::ber::ReadUnsigned(nineNotZero.data(), nineNotZero.size(), &number));
}

TEST(Ber, LengthsAreWrittenShortestOrAsAsked) {
  struct Case {
    uint32_t length;
    Octets shortest;
  };
  // 127 and 128 lie on either side of the change from one octet to a count octet with the length
  // after it; 255 and 256 do the same for one and two length octets.
  const Case cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x80}},
      {255, {0x81, 0xFF}},
      {256, {0x82, 0x01, 0x00}},
      {0x10000, {0x83, 0x01, 0x00, 0x00}},
      {0xFFFFFFFF, {0x84, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    uint8_t out[qfn::ber::kMaxLength];
    ASSERT_EQ(c.shortest.size(), qfn::ber::WriteLength(out, c.length));
    EXPECT_EQ(c.shortest, Octets(out, out + c.shortest.size()));
  }
  uint8_t out[qfn::ber::kMaxLength];
  // The third argument fixes the number of length octets whatever the value needs, so 5 is padded
  // with zeros and takes 1 + 4 octets.
  ASSERT_EQ(5u, qfn::ber::WriteLength(out, 5, 4));
  EXPECT_EQ((Octets{0x84, 0, 0, 0, 5}), Octets(out, out + 5));
}

TEST(Ber, ObjectIdentifiersBothWays) {
  struct Case {
    std::vector<uint32_t> arcs;
    Octets content;
  };
  // The first two arcs share one sub-identifier, 40 * first + second: 1.3 gives 43, which is 0x2B.
  // Sub-identifiers are written in base 128 with the top bit set on all but the last octet, so 180
  // = 1 * 128 + 52 becomes 0x81 0x34.
  const Case cases[] = {
      {{1, 3, 6, 1, 2, 1, 1, 5, 0}, {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00}},
      {{2, 100, 3}, {0x81, 0x34, 0x03}},  // X.690's example: the first sub-identifier is 180
      {{1, 2, 840, 113549}, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D}},
      {{0, 0, 0xFFFFFFFF}, {0x00, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    uint8_t out[64];
    ASSERT_EQ(c.content.size(), qfn::ber::ObjectIdentifierSize(c.arcs.data(), c.arcs.size()));
    ASSERT_EQ(c.content.size(), qfn::ber::WriteObjectIdentifier(out, c.arcs.data(), c.arcs.size()));
    EXPECT_EQ(c.content, Octets(out, out + c.content.size()));
    uint32_t arcs[16];
    size_t count = 0;
    ASSERT_TRUE(
        qfn::ber::ReadObjectIdentifier(c.content.data(), c.content.size(), arcs, 16, &count));
    EXPECT_EQ(c.arcs, std::vector<uint32_t>(arcs, arcs + count));
  }

  // Size 0 says the arcs have no encoding: none given, a first arc above 2, or a second above 39
  // under 0 or 1. 1.40 would come to 80, the same as 2.0.
  const std::vector<std::vector<uint32_t>> notIdentifiers = {{}, {3, 1}, {1, 40}, {0, 99}};
  for (const auto& arcs : notIdentifiers)
    EXPECT_EQ(0u, qfn::ber::ObjectIdentifierSize(arcs.data(), arcs.size()));

  // In the second entry 0x90 carries 16, moved up by four groups of seven bits: 16 * 2^28 = 2^32,
  // one more than a uint32_t holds.
  const Octets refused[] = {
      {0x2B, 0x86},                          // the last octet says more follow
      {0x2B, 0x90, 0x80, 0x80, 0x80, 0x00},  // above 32 bits
  };
  for (const Octets& content : refused) {
    uint32_t arcs[16];
    size_t count = 0;
    EXPECT_FALSE(qfn::ber::ReadObjectIdentifier(content.data(), content.size(), arcs, 16, &count));
  }
  // Five octets make six arcs, because 0x2B alone gives 1 and 3. An array of four is refused, not
  // filled with the first four.
  const Octets long_one = {0x2B, 1, 2, 3, 4};
  uint32_t arcs[4];
  size_t count = 0;
  EXPECT_FALSE(qfn::ber::ReadObjectIdentifier(long_one.data(), long_one.size(), arcs, 4, &count));
  ASSERT_TRUE(qfn::ber::ReadObjectIdentifier(nullptr, 0, arcs, 4, &count));
  EXPECT_EQ(0u, count);
}

}  // namespace
