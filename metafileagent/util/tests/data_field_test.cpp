#include "xdpudp/data_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qtest/hex_fixture.h"
#include "qtest/trace_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A message as a data collector sends it, written out byte by byte.
const char* kReceivedMessage = R"(
  00 00 00 4B                 # message length 75
  00 00 00 08  00 10  10 30   # request type 4144
  00 00 00 0A  00 11  FF FF FF FE   # status -2
  00 00 00 0C  00 20  "Appl01"      # application name
  00 00 00 0A  00 51  00 01 00 02   # attribute value, counter of 4 bytes
  00 00 00 08  00 51  01 02         # attribute value, short
  00 00 00 07  00 51  "7"           # attribute value, number text
  00 00 00 06  00 13                # id 19: unknown, nothing converted
  00 00 00 0A  01 70  DE AD BE EF   # object handle, left as it is
)";

struct Expected {
  int id;
  char type;
  Bytes value;
};

TEST(DataField, ReadsAHandWrittenMessage) {
  Bytes message = qtest::ParseFixture(kReceivedMessage);
  ASSERT_EQ(message.size(), 0x4Bu);
  uint16_t host16 = 4144;
  int32_t status = -2;
  uint32_t counter = 0x00010002;
  uint16_t short_value = 0x0102;
  auto bytes_of = [](const void* p, size_t n) {
    return Bytes(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  Expected expected[] = {
      {16, 0, bytes_of(&host16, 2)},
      {17, 0, bytes_of(&status, 4)},
      {32, 0, Bytes{'A', 'p', 'p', 'l', '0', '1'}},
      {81, 'C', bytes_of(&counter, 4)},
      {81, 'G', bytes_of(&short_value, 2)},
      {81, '+', Bytes{'7'}},
      {19, 0, Bytes{}},
      {368, 0, Bytes{0xDE, 0xAD, 0xBE, 0xEF}},
  };
  uint8_t* cursor = message.data() + 4;
  const uint8_t* end = message.data() + message.size();
  for (const Expected& e : expected) {
    uint8_t* value = nullptr;
    int32_t length = -1;
    ASSERT_EQ(QAV0_ExtractDataField(&cursor, end, &value, &length, &e.type), e.id);
    EXPECT_EQ(Bytes(value, value + length), e.value) << "field " << e.id;
  }
  EXPECT_EQ(cursor, end);
}

TEST(DataField, ReaderRefusesShortAndOverlongFields) {
  struct Case {
    const char* name;
    const char* fixture;
  } cases[] = {
      {"length under 6", "00 00 00 05  00 10  AA"},
      {"length past the end", "00 00 00 0C  00 20  41 42"},
      {"header cut", "00 00 00"},
      {"huge length", "FF FF FF FF  00 20  41"},
  };
  for (const Case& c : cases) {
    qtest::TraceCapture trace("ERROR");
    Bytes field = qtest::ParseFixture(c.fixture);
    uint8_t* cursor = field.data();
    uint8_t* value = nullptr;
    int32_t length = 0;
    EXPECT_EQ(QAV0_ExtractDataField(&cursor, field.data() + field.size(), &value, &length, nullptr),
              -1)
        << c.name;
    EXPECT_EQ(cursor, field.data()) << c.name;
    EXPECT_FALSE(trace.Lines().empty()) << c.name;
  }
}

TEST(DataField, WriterBuildsTheWireForm) {
  struct Case {
    const char* name;
    uint16_t id;
    std::vector<uint8_t> value;
    int32_t size;
    char type;
    const char* wire;  // the field as it must appear
  } cases[] = {
      {"short", 16, {0x30, 0x10}, 0, 0, "00 00 00 08 00 10 10 30"},
      {"long", 17, {0xFE, 0xFF, 0xFF, 0xFF}, 0, 0, "00 00 00 0A 00 11 FF FF FF FE"},
      {"string", 34, {'s', 'r', 'c', 0}, 0, 0, "00 00 00 09 00 22 \"src\""},
      {"empty string", 35, {0}, 0, 0, "00 00 00 06 00 23"},
      {"byte", 48, {'K'}, 0, 0, "00 00 00 07 00 30 \"K\""},
      {"block", 18, {1, 2, 3}, 3, 0, "00 00 00 09 00 12 01 02 03"},
      {"counter 4", 81, {0x04, 0x03, 0x02, 0x01}, 4, 'C', "00 00 00 0A 00 51 01 02 03 04"},
      {"counter 2", 81, {0x02, 0x01}, 2, '%', "00 00 00 08 00 51 01 02"},
      {"gauge size 8", 81, std::vector<uint8_t>(8, 1), 8, 'G', "00 00 00 06 00 51"},
      {"short attribute", 81, {0x34, 0x12, 0x99}, 3, 'S', "00 00 00 08 00 51 12 34"},
      {"number text", 81, {'0', '0', '7', 0}, 4, '+', "00 00 00 07 00 51 \"7\""},
      {"negative number text", 81, {'-', '4', '2', 0}, 4, '-', "00 00 00 09 00 51 \"-42\""},
      {"other attribute", 81, {'a', 'b'}, 2, 'D', "00 00 00 08 00 51 \"ab\""},
  };
  for (const Case& c : cases) {
    Bytes message(64, 0xEE);
    int32_t written =
        QAV0_FormatDataField(message.data(), message.data() + 4, message.data() + message.size(),
                             c.id, c.value.data(), c.size, &c.type);
    Bytes wire = qtest::ParseFixture(c.wire);
    ASSERT_EQ(written, static_cast<int32_t>(wire.size())) << c.name;
    EXPECT_EQ(Bytes(message.begin() + 4, message.begin() + 4 + written), wire) << c.name;
    Bytes prefix = {0, 0, 0, static_cast<uint8_t>(4 + written)};
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 4), prefix) << c.name;
  }
}

TEST(DataField, MessageLengthGrowsFieldByField) {
  Bytes message(32, 0);
  uint8_t* field = message.data() + 4;
  const uint8_t* end = message.data() + message.size();
  uint16_t request = 4112;
  field += QAV0_FormatDataField(message.data(), field, end, 16, &request, 0, nullptr);
  EXPECT_EQ(Bytes(message.begin(), message.begin() + 4), (Bytes{0, 0, 0, 12}));
  field += QAV0_FormatDataField(message.data(), field, end, 32, "ab", 0, nullptr);
  EXPECT_EQ(Bytes(message.begin(), message.begin() + 4), (Bytes{0, 0, 0, 20}));
  // 12 bytes left: a string of 7 does not fit; the message stays as it was
  qtest::TraceCapture trace("ERROR");
  EXPECT_EQ(QAV0_FormatDataField(message.data(), field, end, 32, "abcdefg", 0, nullptr), -1);
  EXPECT_EQ(Bytes(message.begin(), message.begin() + 4), (Bytes{0, 0, 0, 20}));
  EXPECT_EQ(message[20], 0);
  EXPECT_EQ(QAV0_FormatDataField(message.data(), field, end, 32, "abcdef", 0, nullptr), 12);
}

// Callers pass only the value arguments their field uses; the writer takes no more.
TEST(DataField, WriterTakesOnlyTheArgumentsOfTheKind) {
  Bytes message(64, 0);
  uint8_t* field = message.data() + 4;
  const uint8_t* end = message.data() + message.size();
  uint16_t request = 4144;
  uint32_t status = 0xFFFFFFFE;
  const uint8_t block[] = {9, 8, 7};
  uint32_t counter = 0x01020304;
  char type = 'C';
  field += QAV0_FormatDataField(message.data(), field, end, 16, &request);
  field += QAV0_FormatDataField(message.data(), field, end, 17, &status);
  field += QAV0_FormatDataField(message.data(), field, end, 32, static_cast<const char*>(nullptr));
  field += QAV0_FormatDataField(message.data(), field, end, 18, block, 3);
  field += QAV0_FormatDataField(message.data(), field, end, 81, &counter, 4, &type);
  field += QAV0_FormatDataField(message.data(), field, end, 368, 0x11223344u);
  Bytes expected = qtest::ParseFixture(R"(
    00 00 00 39
    00 00 00 08  00 10  10 30
    00 00 00 0A  00 11  FF FF FF FE
    00 00 00 06  00 20
    00 00 00 09  00 12  09 08 07
    00 00 00 0A  00 51  01 02 03 04
    00 00 00 0A  01 70  44 33 22 11
  )");
  ASSERT_EQ(field - message.data(), static_cast<ptrdiff_t>(expected.size()));
  EXPECT_EQ(Bytes(message.begin(), message.begin() + static_cast<ptrdiff_t>(expected.size())),
            expected);
}

TEST(DataField, UnknownIdIsAProgrammingError) {
  EXPECT_DEATH(
      {
        uint8_t message[16] = {};
        QAV0_FormatDataField(message, message + 4, message + 16, 19, "x", 0, nullptr);
      },
      "");
  EXPECT_DEATH(
      {
        uint8_t message[16] = {};
        QAV0_FormatDataField(message, message + 4, message + 16, 16 + 0x10000, "x");
      },
      "");
}

TEST(DataField, ObjectHandlesMapBackOnlyWhileRegistered) {
  int first_object = 1;
  int second_object = 2;
  uint32_t handle = QAV0_RegisterObjectHandle(&first_object);
  ASSERT_NE(handle, 0u);
  Bytes message(32, 0);
  ASSERT_EQ(
      QAV0_FormatDataField(message.data(), message.data() + 4, message.data() + 32, 368, handle),
      10);
  uint8_t* cursor = message.data() + 4;
  uint8_t* value = nullptr;
  int32_t length = 0;
  ASSERT_EQ(QAV0_ExtractDataField(&cursor, message.data() + 14, &value, &length, nullptr), 368);
  ASSERT_EQ(length, 4);
  uint32_t echoed;
  memcpy(&echoed, value, 4);
  EXPECT_EQ(QAV0_ObjectFromHandle(echoed), &first_object);

  QAV0_ReleaseObjectHandle(handle);
  EXPECT_EQ(QAV0_ObjectFromHandle(echoed), nullptr);
  uint32_t reused = QAV0_RegisterObjectHandle(&second_object);  // may take the same slot
  EXPECT_NE(reused, handle);
  EXPECT_EQ(QAV0_ObjectFromHandle(echoed), nullptr);  // the stale handle stays stale
  EXPECT_EQ(QAV0_ObjectFromHandle(reused), &second_object);
  EXPECT_EQ(QAV0_ObjectFromHandle(0), nullptr);
  EXPECT_EQ(QAV0_ObjectFromHandle(0xFFFFFFFF), nullptr);
  QAV0_ReleaseObjectHandle(reused);
}

}  // namespace
