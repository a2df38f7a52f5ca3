// The pipe protocol's byte formats: EBCDIC text, scalars, packet headers and
// identification buffers, checked against byte fixtures; vector sets; and
// how the layer's settings are read.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pipe.h"

using namespace qtrp;
using Bytes = std::vector<uint8_t>;

namespace {

// Calls the pipe layer's encoders, parsers and setting readers directly and compares the results
// with fixed bytes, with no server or connection involved. The vector tests register a small table
// with two callbacks: build_xid asks send_values for each element's value, and parse_xid reports
// to receive_values, framed by a begin and an end code. The callbacks reach the running test
// through one global pointer, which the fixture sets, so two such tests cannot run at once in a
// process. The last vector test registers the layer's own vectors instead and sends a contact
// through both directions.
TEST(PipeProtocol, TextGoesToEbcdicAndBack) {
  uint8_t text[] = {'H', 'e', 'l', 'l', 'o', '\n'};
  QTRP1_ToEBCDIC(text, sizeof text);
  EXPECT_EQ(Bytes(text, text + sizeof text), (Bytes{0xC8, 0x85, 0x93, 0x93, 0x96, 0x15}));
  QTRP1_FromEBCDIC(text, sizeof text);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), sizeof text), "Hello\n");
  // Two EBCDIC codes come back as the vertical bar and the circumflex.
  uint8_t odd[] = {0xBB, 0xBD};
  // The conversions are not inverse for every byte: 0xBB becomes 0x6A, which comes back as 0x7C.
  QTRP1_ToEBCDIC(odd, 2);
  EXPECT_EQ(Bytes(odd, odd + 2), (Bytes{0x6A, 0x71}));
  QTRP1_FromEBCDIC(odd, 2);
  EXPECT_EQ(Bytes(odd, odd + 2), (Bytes{0x7C, 0x5E}));
}

TEST(PipeProtocol, ScalarsTakeTheirShortestBigEndianForm) {
  struct Case {
    uint32_t value;
    Bytes bytes;
  } cases[] = {{0, {0x00}},
               {0x7F, {0x7F}},
               {4096, {0x10, 0x00}},
               {65536, {0x01, 0x00, 0x00}},
               {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}}};
  for (const Case& c : cases) {
    uint8_t out[4];
    // Leading zero bytes are dropped but at least one byte remains: 4096 is 0x1000 and takes two
    // bytes, while 0 still takes one. Four bytes are enough for the largest value.
    uint32_t length = encode_scalar(c.value, out);
    EXPECT_EQ(Bytes(out, out + length), c.bytes) << c.value;
  }
}

TEST(PipeProtocol, PacketHeaders) {
  uint8_t packet[8];
  write_header(packet, 2050, 1918);
  // Byte 0 is the header length, 6. The source follows in bytes 2 and 3 (2050 is 0x0802) and the
  // destination in bytes 4 and 5 (1918 is 0x077E), both big-endian.
  EXPECT_EQ(Bytes(packet, packet + 6), (Bytes{0x06, 0x00, 0x08, 0x02, 0x07, 0x7E}));
  struct Case {
    Bytes packet;
    QTR1_stc_t status;
    uint32_t offset;
  } cases[] = {
      {{6, 0, 0, 1, 0, 2}, QTR1_STC_PACKETHEADERINVALID, 0},          // no payload
      {{6, 0, 0, 1, 0, 2, 'x'}, QTR1_STC_OK, 6},                      // one-byte message
      {{5, 0, 0, 1, 0, 2, 'x'}, QTR1_STC_PACKETHEADERINVALID, 0},     // header too short
      {{7, 0, 0, 1, 0, 2, 'x'}, QTR1_STC_OK, 7},                      // longer header, empty payload
      {{0x80, 0, 0, 1, 0, 2, 'x', 'y'}, QTR1_STC_PACKETHEADERINVALID, 0},  // beyond the packet
  };
  // The first byte says where the payload starts. Six bytes with a header of 6 are refused, yet
  // seven bytes with a header of 7 pass although their payload is empty too. The outputs are
  // checked only for packets that parse.
  for (const Case& c : cases) {
    uint16_t source = 0, destination = 0;
    uint32_t offset = 0;
    EXPECT_EQ(parse_header(c.packet.data(), static_cast<uint32_t>(c.packet.size()), &source,
                           &destination, &offset),
              c.status)
        << c.packet.size() << " bytes, header " << int(c.packet[0]);
    if (c.status == QTR1_STC_OK) {
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(source, 1);
      EXPECT_EQ(destination, 2);
    }
  }
  Bytes header_0x80(0x80, 0);
  // The same first byte fails above in an eight-byte packet, so the length must be read as
  // unsigned 128 and compared with the packet size, not refused for its top bit.
  header_0x80[0] = 0x80;
  uint16_t s, d;
  uint32_t offset;
  EXPECT_EQ(parse_header(header_0x80.data(), 0x80, &s, &d, &offset), QTR1_STC_OK)
      << "a long header is valid when the packet is that long";
}

TEST(PipeProtocol, OnlyMessagesMarkedAsContinuedAreNotFlushed) {
  struct Case {
    Bytes payload;
    uint32_t flag;
  } cases[] = {{{0, 0, 0x0C}, 0}, {{0, 0, 0x0D}, 0}, {{0, 0, 0x0E}, QTRP_SEND_FLUSH},
               {{0, 0, 0x00}, QTRP_SEND_FLUSH}, {{0, 0}, QTRP_SEND_FLUSH}};
  // The third payload byte decides: 0x0C and 0x0D give no flag, 0x0E and 0x00 give the flush flag.
  // A two-byte payload has no such byte and is flushed.
  for (const Case& c : cases)
    EXPECT_EQ(send_flag(c.payload.data(), static_cast<uint32_t>(c.payload.size())), c.flag);
}

// A pipe transport with only test vector sets: records what the callbacks
// see and sends what they are told.
struct Recorder {
  std::vector<std::pair<uint32_t, Bytes>> seen;  // code, value
  // Grows together with seen, one entry per callback, so scalars[1] belongs to seen[1].
  std::vector<uint32_t> scalars;
};

// Set by the PipeVectors constructor to that fixture's own member, so it is valid only while such
// a test runs.
Recorder* recorder = nullptr;

// Supplies values in host form: scalars as a uint32_t, texts in ASCII with their length. The layer
// encodes them afterwards, and a nonzero return leaves the element out.
QTR1_stc_t send_values(QTRP_handle_t*, QTRP1_vctx_t*, uint32_t code, void* value, uint32_t* length) {
  switch (code) {
    case 0x10: *static_cast<uint32_t*>(value) = 4096; return 0;
    case 0x11: memcpy(value, "Hi", 2); *length = 2; return 0;
    case 0x12: return 1;  // left out
    case 0x13: memcpy(value, "\x01\x02\x03", 3); *length = 3; return 0;
    case 0x14: *static_cast<uint32_t*>(value) = 0; return 0;
    default: return 0;
  }
}

QTR1_stc_t receive_values(QTRP_handle_t*, QTRP1_vctx_t*, uint32_t code, const void* value,
                          uint32_t length, uint32_t scalar) {
  const auto* bytes = static_cast<const uint8_t*>(value);
  // The begin and end codes are recorded like elements. Without a value the length is ignored and
  // an empty entry is stored.
  recorder->seen.push_back({code, Bytes(bytes, bytes + (value ? length : 0))});
  recorder->scalars.push_back(scalar);
  return 0;
}

// Each entry holds the tag, the smallest and largest value length in bytes, and the kind that
// selects the encoding.
const QTRP1_vector_t kTestVectors[] = {{0x10, 1, 4, QTRP_VECTOR_SCALAR},
                                       {0x11, 1, 8, QTRP_VECTOR_TEXT},
                                       {0x12, 1, 8, QTRP_VECTOR_RAW},
                                       {0x13, 1, 8, QTRP_VECTOR_RAW},
                                       {0x14, 1, 4, QTRP_VECTOR_SCALAR}};

class PipeVectors : public ::testing::Test {
 protected:
  PipeVectors() {
    // The list of vector sets must start out null, because the destructor walks it to its end.
    memset(&family_, 0, sizeof family_);
    memset(&contact_, 0, sizeof contact_);
    recorder = &recorder_;
  }
  ~PipeVectors() override {
    while (QTRP_vset_t* set = family_.vectors) {
      // The next pointer is read before the set that holds it is freed.
      family_.vectors = set->next;
      free(set);
    }
  }
  // Takes the buffer by value, so parse_xid gets a writable copy and the case's own bytes stay as
  // they were.
  QTR1_stc_t parse(Bytes buffer) {
    return parse_xid(&family_, &record_, &contact_, buffer.data(), static_cast<uint32_t>(buffer.size()));
  }
  QTRP_family_t family_;
  QTRP_contact_t contact_;
  QTRP_handle_t record_{};
  Recorder recorder_;
};

TEST_F(PipeVectors, BuildWritesElementsInOrderWithEncodedValues) {
  ASSERT_EQ(register_vectors(&family_, nullptr, send_values, receive_values, 5, kTestVectors, 1), 0u);
  uint8_t buffer[64];
  uint32_t length = build_xid(&family_, &record_, &contact_, buffer, sizeof buffer);
  // An element is a length byte that counts itself and the tag, then the tag, then the value. Two
  // value bytes therefore give a length of 4.
  EXPECT_EQ(Bytes(buffer, buffer + length),
            (Bytes{0x04, 0x10, 0x10, 0x00,           // scalar 4096
                   0x04, 0x11, 0xC8, 0x89,           // text "Hi" in EBCDIC
                   0x05, 0x13, 0x01, 0x02, 0x03,     // raw; 0x12 left out by its callback
                   0x03, 0x14, 0x00}));              // scalar 0 as one byte
}

TEST_F(PipeVectors, ElementsThatDoNotFitAreLeftOut) {
  ASSERT_EQ(register_vectors(&family_, nullptr, send_values, receive_values, 5, kTestVectors, 1), 0u);
  uint8_t buffer[64];
  // Tags 0x10 and 0x11 take 4 bytes each, 8 in all. Tag 0x13 would need 5 more and 0x14 would need
  // 3, so neither fits in the remaining byte.
  EXPECT_EQ(build_xid(&family_, &record_, &contact_, buffer, 9), 8u) << "two elements fit in 9 bytes";
}

TEST_F(PipeVectors, ParseDeliversDecodedValuesAndSkipsWhatNoSetHolds) {
  ASSERT_EQ(register_vectors(&family_, nullptr, send_values, receive_values, 5, kTestVectors, 1), 0u);
  EXPECT_EQ(parse({0x05, 0x10, 0x01, 0x00, 0x00,  // scalar 65536
                   0x03, 0x77, 0xAA,              // unknown tag
                   0x04, 0x11, 0xC8, 0x89,        // text
                   0x0B, 0x14, 1, 2, 3, 4, 5, 6, 7, 8, 9,  // scalar beyond its limit
                   0x02, 0x13}),                  // empty value below the minimum
            QTR1_STC_OK);
  // Begin, 0x10, 0x11 and end. The unknown tag, the nine-byte scalar with a limit of 4 and the
  // empty value are passed over without a callback, and the parse still succeeds.
  ASSERT_EQ(recorder_.seen.size(), 4u);
  EXPECT_EQ(recorder_.seen[0].first, QTRP_VECTORS_BEGIN);
  EXPECT_EQ(recorder_.seen[1].first, 0x10u);
  EXPECT_EQ(recorder_.scalars[1], 65536u);
  EXPECT_EQ(recorder_.seen[2], (std::pair<uint32_t, Bytes>{0x11, {'H', 'i'}}));
  EXPECT_EQ(recorder_.seen[3].first, QTRP_VECTORS_END);
}

TEST_F(PipeVectors, AnElementClaimingTooMuchEndsTheWalkAfterTheGoodOnes) {
  ASSERT_EQ(register_vectors(&family_, nullptr, send_values, receive_values, 5, kTestVectors, 1), 0u);
  struct Case {
    Bytes buffer;
    // The first case claims 9 bytes where 4 remain; the other two claim 1 and 0, less than the
    // length and tag bytes themselves.
    size_t delivered;  // elements before the bad one
  } cases[] = {{{0x03, 0x10, 0x07, 0x09, 0x13, 1, 2}, 1},
               {{0x03, 0x10, 0x07, 0x01, 0x13}, 1},
               {{0x00}, 0}};
  for (const Case& c : cases) {
    recorder_.seen.clear();
    EXPECT_EQ(parse(c.buffer), QTR1_STC_INVALIDXIDBUFFER);
    // The two extra entries are the begin and end codes, which come even when no element was good.
    ASSERT_EQ(recorder_.seen.size(), c.delivered + 2);
    EXPECT_EQ(recorder_.seen.back().first, QTRP_VECTORS_END) << "every set sees the end";
  }
}

TEST_F(PipeVectors, RegistrationRefusesBadCountsAndDuplicateTags) {
  // The repeated tag 0x10 is at positions 0 and 2, so comparing only neighbours would not find it.
  QTRP1_vector_t duplicates[] = {{0x10, 1, 1, 1}, {0x11, 1, 1, 1}, {0x10, 1, 1, 1}, {0x14, 1, 1, 1}};
  EXPECT_EQ(register_vectors(&family_, nullptr, send_values, receive_values, 4, duplicates, 1),
            QTR1_STC_DUPLICATEVECTOR);
  EXPECT_EQ(family_.vectors, nullptr) << "nothing is left behind";
  EXPECT_EQ(register_vectors(&family_, nullptr, send_values, receive_values, 0, duplicates, 1),
            QTR1_STC_VECTORCOUNTINVALID);
  // The array has four entries, so this call relies on the count being refused before entries are
  // read.
  EXPECT_EQ(register_vectors(&family_, nullptr, send_values, receive_values, 256, duplicates, 1),
            QTR1_STC_VECTORCOUNTINVALID);
}

TEST_F(PipeVectors, PipeLayerVectorsCarryTheContact) {
  ASSERT_EQ(register_pipe_vectors(&family_), 0u);
  contact_.type = 8;
  contact_.role = 1;
  uint32_t handle = 0x01020304;
  // Copied in host byte order; the expected bytes 04 03 02 01 below hold on a little-endian
  // machine.
  memcpy(contact_.correlator, &handle, 4);
  contact_.correlator_length = 4;
  uint8_t buffer[4096];
  uint32_t length = build_xid(&family_, &record_, &contact_, buffer, sizeof buffer);
  // Type, role and buffer size lead the buffer.
  ASSERT_GE(length, 10u);
  // The buffer size goes out as 4096 (0x10 0x00) although contact_ holds zero there, so it is not
  // taken from the contact.
  EXPECT_EQ(Bytes(buffer, buffer + 10), (Bytes{0x03, 0x31, 0x08, 0x03, 0x30, 0x01, 0x04, 0x03, 0x10, 0x00}));
  // The correlator is last: 4 bytes as held.
  EXPECT_EQ(Bytes(buffer + length - 6, buffer + length), (Bytes{0x06, 0x32, 0x04, 0x03, 0x02, 0x01}));
  // A fresh, zeroed contact, so what it holds afterwards came out of the parse.
  QTRP_contact_t peer{};
  ASSERT_EQ(parse_xid(&family_, &record_, &peer, buffer, length), 0u);
  EXPECT_EQ(peer.type, 8);
  EXPECT_EQ(peer.role, 1);
  EXPECT_EQ(peer.buffer_size, 4096u);
  EXPECT_EQ(peer.correlator_length, 4u);
  EXPECT_EQ(peer.time, process()->start_time);
  EXPECT_STREQ(peer.build_target, process()->build_target) << "texts travel in EBCDIC and come back";
}

TEST(PipeSettings, ValuesOutsideTheirRangesKeepTheDefault) {
  struct Case {
    const char* text;
    uint32_t setup, limit, threads;
  } cases[] = {{nullptr, 300, 4096, 16},
               {"20", 300, 4096, 20},
               {"30", 30, 4096, 30},
               {"601", 300, 4096, 16},
               {"1024", 300, 4096, 16},
               {"1025", 300, 1025, 16},
               {"0", 300, 4096, 16},
               {"257", 257, 4096, 16},
               {"x", 300, 4096, 16},
               // Whole numbers only: no digits before other text, no wrap into 16 bits.
               {"45x", 300, 4096, 16},
               {"70000", 300, 4096, 16},
               {"-1", 300, 4096, 16},
               {"65535", 300, 65535, 16},
               {"600", 600, 4096, 16},
               {"256", 256, 4096, 256},
               {"1", 300, 4096, 1}};
  // Every text goes through all three readers, each with its own range and default. Setup accepts
  // 30 and 600 but not 20 or 601, the limit accepts 1025 and 65535 but not 1024, and threads
  // accept 1 and 256 but not 0 or 257. Cut to 16 bits, 70000 would become 4464, which lies between
  // accepted limits, so the range check has to see the full number.
  for (const Case& c : cases) {
    const char* name = c.text ? c.text : "(unset)";
    EXPECT_EQ(setup_time_setting(c.text), c.setup) << name;
    EXPECT_EQ(receive_limit_setting(c.text), c.limit) << name;
    EXPECT_EQ(service_threads_setting(c.text), c.threads) << name;
  }
  struct Idle {
    uint32_t idle, period;
  } idles[] = {{29, 0}, {30, 15}, {31, 16}, {86400, 43200}, {86401, 0}};
  // The period is half the idle time, rounded up: 31 gives 16. Outside 30 to 86400 it is 0.
  for (const Idle& i : idles) EXPECT_EQ(idle_period(i.idle), i.period) << i.idle;
}

}  // namespace
