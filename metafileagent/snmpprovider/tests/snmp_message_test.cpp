// Building requests and checking answers, against hand-written datagrams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "snmp_decoders.h"
#include "snmp_fixture.h"
#include "xdpudp/snmp_request.h"

namespace {

using snmp_test::Bytes;
using snmp_test::Hex;

Bytes Build(uint8_t type, const Bytes& oid, const Bytes* value, int32_t id,
            const std::string& community, int size = QAVP_SNMP_UDP_BUFFER_SIZE) {
  Bytes buffer(static_cast<size_t>(size), 0xEE);
  int length = QAVP_SNMPconstructPDUbuffer(
      buffer.data(), size, type, oid.data(), static_cast<int>(oid.size()),
      value != nullptr ? value->data() : nullptr,
      value != nullptr ? static_cast<int>(value->size()) : 0, id, community.c_str());
  for (int i = length; i < size; ++i) EXPECT_EQ(buffer[static_cast<size_t>(i)], 0) << "byte " << i;
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

TEST(SnmpRequest, GetOfSysDescrIsByteExact) {
  // GET sysDescr.0, request id 200, community "public".
  EXPECT_EQ(Build(QAVP_SNMP_GET, snmp_test::kSysDescr, nullptr, 200, "public"),
            Hex("30 27 02 01 00 04 06 70 75 62 6C 69 63 A0 1A 02 02 00 C8 02 01 00 02 01 00"
                " 30 0E 30 0C 06 08 2B 06 01 02 01 01 01 00 05 00"));
}

TEST(SnmpRequest, RequestTypesAndSetValue) {
  Bytes value = Hex("02 01 05");
  Bytes set = Build(QAVP_SNMP_SET, snmp_test::kSysDescr, &value, 1, "private");
  // 30 LL 02 01 00 04 07 "private" A3 ...; the binding ends with the caller's value.
  ASSERT_GT(set.size(), 16u);
  EXPECT_EQ(set[14], QAVP_SNMP_SET);  // after 04 07 "private"
  EXPECT_EQ(Bytes(set.end() - 3, set.end()), value);
  Bytes next = Build(QAVP_SNMP_GETNEXT, snmp_test::kSysDescr, nullptr, 1, "public");
  EXPECT_EQ(next[13], QAVP_SNMP_GETNEXT);
}

TEST(SnmpRequest, RequestIdAndCommunityLengths) {
  struct Case {
    int32_t id;
    Bytes field;
  } ids[] = {{127, Hex("02 01 7F")},
             {128, Hex("02 02 00 80")},
             {200, Hex("02 02 00 C8")},
             {70000, Hex("02 03 01 11 70")}};
  for (const Case& c : ids) {
    Bytes message = Build(QAVP_SNMP_GET, snmp_test::kSysDescr, nullptr, c.id, "public");
    EXPECT_EQ(Bytes(message.begin() + 15, message.begin() + 15 + static_cast<long>(c.field.size())),
              c.field)
        << c.id;
  }
  // A community of 127 characters has a one-byte length, one of 128 the 0x82 form.
  // Either message passes 127 bytes: 30 82 00 LL 02 01 00, then the community.
  Bytes short_form = Build(QAVP_SNMP_GET, snmp_test::kSysDescr, nullptr, 1, std::string(127, 'c'));
  EXPECT_EQ(Bytes(short_form.begin(), short_form.begin() + 9), Hex("30 82 00 9F 02 01 00 04 7F"));
  Bytes long_form = Build(QAVP_SNMP_GET, snmp_test::kSysDescr, nullptr, 1, std::string(128, 'c'));
  EXPECT_EQ(Bytes(long_form.begin() + 7, long_form.begin() + 11), Hex("04 82 00 80"));
  EXPECT_EQ(Bytes(long_form.begin(), long_form.begin() + 4), Hex("30 82 00 A2"));
}

TEST(SnmpRequest, RefusedParts) {
  Bytes buffer(64, 0xEE);
  // An empty community, an identifier that does not fit, a buffer too small.
  EXPECT_EQ(QAVP_SNMPconstructPDUbuffer(buffer.data(), 64, QAVP_SNMP_GET,
                                        snmp_test::kSysDescr.data(), 10, nullptr, 0, 1, ""),
            0);
  EXPECT_EQ(buffer, Bytes(64, 0)) << "the whole buffer is cleared";
  EXPECT_EQ(
      QAVP_SNMPconstructPDUbuffer(buffer.data(), 64, QAVP_SNMP_GET, snmp_test::kSysDescr.data(), 10,
                                  nullptr, 0, 1, std::string(60, 'c').c_str()),
      0);
  EXPECT_EQ(QAVP_SNMPconstructPDUbuffer(buffer.data(), 64, QAVP_SNMP_GET, nullptr, 0, nullptr, 0, 1,
                                        "public"),
            0);
}

// Every answer fixture through the checks: accepted or not, the error status and the
// request id read.
TEST(SnmpAnswer, VerifyTable) {
  struct Case {
    const char* fixture;
    int32_t expected_id;
    bool accepted;
    int32_t status;
    int32_t received;
  } cases[] = {
      {"good_127", 127, true, 0, 127},
      {"good_128", 128, true, 0, 128},
      {"good_200", 200, true, 0, 200},
      {"good_127", 128, false, 0, 127},  // another request's answer
      {"error_status_1", 127, false, 1, 127},
      {"error_status_2", 127, false, 2, 127},
      {"error_status_3", 127, false, 3, 127},
      {"error_status_4", 127, false, 4, 127},
      {"error_status_5", 127, false, 5, 127},
      {"version_2c", 127, false, 0, 0},
      {"echoed_request", 127, false, 0, 0},
      {"truncated", 127, false, 0, 0},
      {"oversized", 127, true, 0, 127},  // whole in memory; the exchange cuts it at 1600
      {"newer_id", 127, false, 0, 128},
  };
  for (const Case& c : cases) {
    Bytes answer = snmp_test::FixtureDatagrams(c.fixture).at(0);
    int32_t status = -1;
    int32_t index = -1;
    int32_t received = -1;
    uint8_t* binding = QAVP_SNMPverifyResponsePDU(answer.data(), static_cast<int>(answer.size()),
                                                  c.expected_id, &status, &index, &received);
    EXPECT_EQ(binding != nullptr, c.accepted) << c.fixture;
    EXPECT_EQ(received, c.received) << c.fixture;
    if (c.status != 0 || c.accepted) EXPECT_EQ(status, c.status) << c.fixture;
    if (c.accepted) EXPECT_EQ(*binding, 0x30) << c.fixture;
  }
}

TEST(SnmpAnswer, FieldChecksAdvanceTheCursor) {
  Bytes fields = Hex("02 01 00 02 02 00 C8 02 01 02 02 01 01 02 01 01");
  uint8_t* cursor = fields.data();
  const uint8_t* end = fields.data() + fields.size();
  EXPECT_EQ(QAVP_CheckSNMPversion(&cursor, end), 0);
  int32_t received = 0;
  EXPECT_EQ(QAVP_CheckSNMPrequestID(&cursor, end, 200, &received), 1);
  EXPECT_EQ(received, 200);
  int32_t status = 0;
  int32_t index = 0;
  EXPECT_EQ(QAVP_CheckSNMPresponseStatus(&cursor, end, &status, &index), 1);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(QAVP_CheckSNMPversion(&cursor, end), -1) << "version 1 is not SNMPv1";
  // An INTEGER of five content bytes is refused.
  Bytes wide = Hex("02 05 00 00 00 00 00");
  cursor = wide.data();
  EXPECT_EQ(QAVP_CheckSNMPversion(&cursor, wide.data() + wide.size()), -1);
}

TEST(SnmpAnswer, GetNextInstances) {
  struct Case {
    const char* fixture;
    const char* column;
    int result;
    const char* instance;
  } cases[] = {
      {"getnext_ifdescr", "1.3.6.1.2.1.2.2.1.2", 1, ".1"},
      {"getnext_ifdescr", "1.3.6.1.2.1.2.2.1", 1, ".2.1"},
      {"getnext_other_column", "1.3.6.1.2.1.2.2.1.2", 0, "before"},
      // A column that is a prefix of the name's text but not of its sub-identifiers.
      {"getnext_ifdescr", "1.3.6.1.2.1.2.2.1.", 0, "before"},
      {"getnext_ifdescr", "1.3.6.1.2.1.2.2.1.2.1", 0, "before"},
      {"good_127", "1.3.6.1.2.1.2.2.1.2", 0, "before"},  // another request id
  };
  for (const Case& c : cases) {
    Bytes answer = snmp_test::FixtureDatagrams(c.fixture).at(0);
    char instance[QAVP_SNMP_INSTANCE_SIZE] = "before";
    EXPECT_EQ(xdpudp::snmp::InstanceOfAnswer(answer.data(), static_cast<int>(answer.size()), 1,
                                             c.column, instance),
              c.result)
        << c.fixture << " " << c.column;
    EXPECT_STREQ(instance, c.instance) << c.fixture << " " << c.column;
  }
}

// The longest identifier the decoder takes (96 content bytes, 96 sub-identifiers: 379
// characters) is an instance; a longer one is none.
TEST(SnmpAnswer, LongestInstance) {
  auto answerFor = [](int arcs) {
    // Tag, the 0x82 length form (lengths here pass 127), content.
    auto wrap = [](uint8_t tag, const Bytes& content) {
      Bytes out{tag, 0x82, static_cast<uint8_t>(content.size() >> 8),
                static_cast<uint8_t>(content.size() & 0xFF)};
      out.insert(out.end(), content.begin(), content.end());
      return out;
    };
    // 1.3, then arcs of 127, one byte each.
    Bytes oid = Hex("2B");
    oid.insert(oid.end(), static_cast<size_t>(arcs), 0x7F);
    Bytes binding = wrap(0x06, oid);
    binding.insert(binding.end(), {0x05, 0x00});
    Bytes pdu = Hex("02 01 01 02 01 00 02 01 00");
    Bytes bindings = wrap(0x30, wrap(0x30, binding));
    pdu.insert(pdu.end(), bindings.begin(), bindings.end());
    Bytes message = Hex("02 01 00 04 06 70 75 62 6C 69 63");
    Bytes wrapped = wrap(0xA2, pdu);
    message.insert(message.end(), wrapped.begin(), wrapped.end());
    return wrap(0x30, message);
  };
  for (auto [arcs, result] : {std::pair{94, 1}, std::pair{95, 0}, std::pair{96, 0}}) {
    Bytes answer = answerFor(arcs);
    char instance[QAVP_SNMP_INSTANCE_SIZE] = "";
    EXPECT_EQ(xdpudp::snmp::InstanceOfAnswer(answer.data(), static_cast<int>(answer.size()), 1,
                                             "1.3", instance),
              result)
        << arcs;
    if (result == 1) EXPECT_EQ(strlen(instance), 94u * 4);
  }
}

}  // namespace
