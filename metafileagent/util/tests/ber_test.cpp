#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtest/hex_fixture.h"
#include "qtest/trace_capture.h"
#include "xdpudp/ber.h"
#include "xdpudp/storage.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Ber, ReadsFields) {
  struct Case {
    const char* fixture;
    uint8_t type;
    int32_t length;
    int value_offset;  // -1: no value
  } cases[] = {
      {"30 03 02 01 05", 0x30, 3, 2},
      {"02 82 00 01 07", 0x02, 1, 4},
      {"04 00", 0x04, 0, -1},
      {"04 81 02 AA BB", 0x04, 2, 3},
      {"04 80", 0x04, 0, -1},
  };
  for (const Case& c : cases) {
    Bytes data = qtest::ParseFixture(c.fixture);
    uint8_t* cursor = data.data();
    int32_t length = -1;
    uint8_t* value = data.data();
    EXPECT_EQ(QAV0_ExtractBERfield(&cursor, data.data() + data.size(), &length, &value), c.type)
        << c.fixture;
    EXPECT_EQ(length, c.length) << c.fixture;
    EXPECT_EQ(value, c.value_offset < 0 ? nullptr : data.data() + c.value_offset) << c.fixture;
    EXPECT_EQ(cursor, data.data() + data.size()) << c.fixture;
  }
}

TEST(Ber, RefusesFieldsPastTheEnd) {
  const char* cases[] = {"30", "30 05 02 01", "02 82 00", "04 84 7F FF FF FF 00", "04 85 00 00 00 00 01 00",
                         "04 82 01 00 AA"};
  for (const char* fixture : cases) {
    qtest::TraceCapture trace("ALL");
    Bytes data = qtest::ParseFixture(fixture);
    uint8_t* cursor = data.data();
    int32_t length = -1;
    uint8_t* value = nullptr;
    EXPECT_EQ(QAV0_ExtractBERfield(&cursor, data.data() + data.size(), &length, &value), 0) << fixture;
    EXPECT_EQ(cursor, data.data()) << fixture;
  }
}

TEST(Ber, ReadsIntegersSignExtended) {
  struct Case {
    const char* fixture;
    int result;
    int32_t value;
  } cases[] = {
      {"02 01 05", 1, 5},         {"02 01 FF", 1, -1},        {"02 02 FF 38", 1, -200},
      {"02 02 00 80", 1, 128},    {"02 03 01 11 70", 1, 70000}, {"02 04 80 00 00 00", 1, INT32_MIN},
      {"02 05 00 01 02 03 04", 0, 0}, {"04 01 05", 0, 0},
  };
  for (const Case& c : cases) {
    Bytes data = qtest::ParseFixture(c.fixture);
    uint8_t* cursor = data.data();
    int32_t value = 0;
    EXPECT_EQ(QAV0_ExtractBERinteger(&cursor, data.data() + data.size(), &value), c.result) << c.fixture;
    if (c.result == 1) {
      EXPECT_EQ(value, c.value) << c.fixture;
      EXPECT_EQ(cursor, data.data() + data.size());
    } else {
      EXPECT_EQ(cursor, data.data()) << c.fixture;
    }
  }
}

TEST(Ber, WritesIntegersInMinimalTwosComplement) {
  struct Case {
    int32_t value;
    const char* wire;
  } cases[] = {
      {127, "02 01 7F"},        {128, "02 02 00 80"},         {-1, "02 01 FF"},
      {70000, "02 03 01 11 70"}, {-129, "02 02 FF 7F"},       {-200, "02 02 FF 38"},
      {-128, "02 01 80"},        {0, "02 01 00"},             {INT32_MIN, "02 04 80 00 00 00"},
      {0x7FFF, "02 02 7F FF"},   {0x8000, "02 03 00 80 00"},  {INT32_MAX, "02 04 7F FF FF FF"},
  };
  for (const Case& c : cases) {
    Bytes out(8, 0);
    uint8_t* cursor = out.data();
    Bytes wire = qtest::ParseFixture(c.wire);
    EXPECT_EQ(QAV0_FormatBERintegerType(&cursor, out.data() + out.size(), 0x02, c.value),
              static_cast<int>(wire.size()))
        << c.value;
    EXPECT_EQ(Bytes(out.data(), cursor), wire) << c.value;
  }
  Bytes small(3, 0);
  uint8_t* cursor = small.data();
  EXPECT_EQ(QAV0_FormatBERintegerType(&cursor, small.data() + 3, 0x02, 128), 0);
  EXPECT_EQ(cursor, small.data());
}

TEST(Ber, WritesLengthsNullAndOctetStrings) {
  struct Case {
    uint32_t length;
    const char* wire;
  } cases[] = {{5, "05"}, {127, "7F"}, {128, "82 00 80"}, {200, "82 00 C8"}, {0x10000, "83 01 00 00"},
               {0x1000000, "84 01 00 00 00"}};
  for (const Case& c : cases) {
    Bytes out(8, 0);
    uint8_t* cursor = out.data();
    EXPECT_EQ(QAV0_FormatBERlengthField(&cursor, out.data() + out.size(), c.length), 1);
    EXPECT_EQ(Bytes(out.data(), cursor), qtest::ParseFixture(c.wire)) << c.length;
  }
  Bytes out(16, 0);
  uint8_t* cursor = out.data();
  EXPECT_EQ(QAV0_FormatBERlengthField(&cursor, out.data() + 16, 0), 0);
  EXPECT_EQ(QAV0_FormatBERnullType(&cursor, out.data() + 16), 2);
  EXPECT_EQ(QAV0_FormatBERoctetstringType(&cursor, out.data() + 16, 0x04, "public", 6), 8);
  EXPECT_EQ(Bytes(out.data(), cursor), qtest::ParseFixture("05 00 04 06 \"public\""));
  qtest::TraceCapture trace("ALL");
  EXPECT_EQ(QAV0_FormatBERoctetstringType(&cursor, out.data() + 16, 0x04, "too long", 8), 0);
  EXPECT_EQ(QAV0_FormatBERoctetstringType(&cursor, out.data() + 16, 0x04, "x", 0), 0);
  EXPECT_EQ(cursor, out.data() + 10);
}

TEST(Ber, EncodesIdentifiers) {
  struct Case {
    const char* text;
    const char* wire;  // null: refused
  } cases[] = {
      {"1.3.6.1.4.1", "06 05 2B 06 01 04 01"},
      {"1.3.200", "06 03 2B 81 48"},
      {"2.39.4294967295", "06 06 77 8F FF FF FF 7F"},
      {"0.0", "06 01 00"},
      {"3.1", nullptr},
      {"1.40", nullptr},
      {"1", nullptr},
      {"", nullptr},
      {"1.3.x", nullptr},
      {"1.3.4294967296", nullptr},
  };
  for (const Case& c : cases) {
    qtest::TraceCapture trace("ALL");
    uint8_t* result = nullptr;
    int32_t length = -1;
    int ok = QAV0_FormatOIDfromString(c.text, &result, &length);
    if (c.wire == nullptr) {
      EXPECT_EQ(ok, 0) << c.text;
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(length, 0);
      EXPECT_TRUE(trace.Has("*****Error detected in input OID string")) << c.text;
      continue;
    }
    ASSERT_EQ(ok, 1) << c.text;
    EXPECT_EQ(Bytes(result, result + length), qtest::ParseFixture(c.wire)) << c.text;
    QAV0_FreeStorage(&result);
  }
}

TEST(Ber, DecodesIdentifiers) {
  struct Case {
    const char* content;
    std::vector<uint32_t> ids;
    bool null_result;
  } cases[] = {
      {"2B 06 01", {1, 3, 6, 1}, false},
      {"05", {0, 5}, false},
      {"77 8F FF FF FF 7F", {2, 39, 4294967295u}, false},
      {"2B 81 48", {1, 3, 200}, false},
      {"81 34 03", {2, 100, 3}, false},    // a first sub-identifier of two bytes
      {"2B 81 81 81 81 81 01", {}, true},  // more than 4 high-bit bytes
      {"2B 90 80 80 80 00", {}, true},     // above 32 bits
      {"2B 81", {}, true},                 // run cut at the end
  };
  for (const Case& c : cases) {
    qtest::TraceCapture trace("ALL");
    Bytes content = qtest::ParseFixture(c.content);
    int32_t count = -1;
    uint32_t* ids = QAV0_DecodeOIDfromBER(content.data(), static_cast<int32_t>(content.size()), &count);
    if (c.null_result) {
      EXPECT_EQ(ids, nullptr) << c.content;
      EXPECT_EQ(count, 0);
      continue;
    }
    ASSERT_NE(ids, nullptr) << c.content;
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + count), c.ids) << c.content;
    QAV0_FreeStorage(&ids);
  }
  qtest::TraceCapture trace("ALL");
  int32_t count = -1;
  EXPECT_EQ(QAV0_DecodeOIDfromBER(nullptr, 3, &count), nullptr);
  Bytes big(97, 0x01);
  uint32_t* ids = QAV0_DecodeOIDfromBER(big.data(), 97, &count);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(count, 0);
  QAV0_FreeStorage(&ids);
  Bytes full(96, 0x01);  // 1 + 95 bytes: 97 sub-identifiers do not fit the array
  ids = QAV0_DecodeOIDfromBER(full.data(), 96, &count);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(trace.Has("for OIDout array"));
  QAV0_FreeStorage(&ids);
}

TEST(Ber, TypeNamesAndServices) {
  EXPECT_STREQ(QAV0_GetASN1typeString(0x43), "ASN_TIMETICKS");
  EXPECT_STREQ(QAV0_GetASN1typeString(0x06), "ASN_OBJECTIDENTIFIER");
  EXPECT_STREQ(QAV0_GetASN1typeString(0xA2), "UNKNOWN");
  struct Case {
    int value;
    const char* text;
  } cases[] = {{72, "Applications,Hosts"}, {78, "Applications,Hosts,Gateways,Bridges"},
               {0, "Unspecified"}, {-3, "Unspecified"}, {1, "Repeaters"},
               {79, "Applications,Hosts,Gateways,Bridges,Repeaters"}};
  for (const Case& c : cases) {
    char* text = QAV0_DetermineNodeServiceType(c.value);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text) << c.value;
    QAV0_FreeStorage(&text);
  }
}

}  // namespace
