// Received datagrams through the manager's decoder and accessors, from a hand-written
// SNMPv2c Response.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gnxhost_manager/snmp_mgr_log.h"
#include "gnxhost_manager/snmp_mgr_pdu.h"

namespace gnxhost {
namespace {

// Response, request id 0x12345678, error status 2, index 3, five bindings:
// sysName.0 = "abc", ifHCInOctets.1 = Counter64 4294967298, sysObjectID.0 = 1.3.6.1.4.1,
// sysUpTime.0 = TimeTicks 10000000, sysORLastChange... .9.0 = noSuchObject.
const char kResponse[] =
    "307502010104067075626c6963a268020412345678020102020103305a300f06082b06010201010500040361"
    "62633014060b2b060102011f010101060146050100000002301106082b0601020101020006052b0601040130"
    "1006082b06010201010300430400989680300c06082b060102010109008000";

// Takes two digits at a time, so "3075" gives 0x30, 0x75. A last digit without a partner is left
// out.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Frees the PDU even when an assertion leaves the test early; after a failed parse pdu is null and
// nothing is freed.
struct Decoded {
  snmpDecodedPdu pdu = nullptr;
  ~Decoded() {
    if (pdu) snmpFreeDecodedPDU(pdu);
  }
};

// Taken by value because the PDU structure wants a writable pointer. The copy is gone once the
// call is over, so the fields read later show that the decoder does not depend on the datagram's
// memory.
int32_t Parse(std::vector<uint8_t> bytes, Decoded& out) {
  snmpEncodedPdu received{};
  received.length = static_cast<uint32_t>(bytes.size());
  received.bytes = bytes.data();
  snmpTDomainAddress origin{SNMP_TDOMAIN_UDP, {SNMP_FAMILY_IPV4, {127, 0, 0, 1}}, 161};
  return snmpParsePDU(&out.pdu, &received, &origin);
}

TEST(SnmpManagerPdu, ResponseFieldsAndBindings) {
  Decoded d;
  ASSERT_EQ(Parse(Hex(kResponse), d), 0);
  uint32_t id = 0;
  ASSERT_EQ(snmpGetRequestId(d.pdu, &id), 0);
  EXPECT_EQ(id, 0x12345678u);
  int32_t index = 0, status = 0, count = 0;
  // The index comes before the status in the argument list; the different values 3 and 2 would
  // reveal a swap.
  ASSERT_EQ(snmpGetErrorInfo(d.pdu, &index, &status), 0);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(index, 3);
  ASSERT_EQ(snmpGetNumberOfVarBinds(d.pdu, &count), 0);
  ASSERT_EQ(count, 5);
  EXPECT_EQ(snmpDecodedMessageOf(d.pdu)->pdu_type, SNMP_PDU_RESPONSE);
  EXPECT_EQ(snmpDecodedMessageOf(d.pdu)->version, SNMP_VERSION_2C);

  // What word means depends on the type. For type 4 it is the byte count, for type 6 the number of
  // arcs, for 67 the number itself. For 70 it is the high half: 1 * 2^32 + low 2 = 4294967298. The
  // exception 0x80 is read without error and leaves all of them 0.
  struct Expected {
    const char* oid;
    uint32_t type;
    uint32_t size;
    uint32_t word;
    uint32_t low;
  };
  const std::vector<Expected> expected = {
      {"1.3.6.1.2.1.1.5.0", 4, 8, 3, 0},    {"1.3.6.1.2.1.31.1.1.1.6.1", 70, 8, 1, 2},
      {"1.3.6.1.2.1.1.2.0", 6, 0, 6, 0},    {"1.3.6.1.2.1.1.3.0", 67, 4, 10000000, 0},
      {"1.3.6.1.2.1.1.9.0", 0x80, 0, 0, 0},
  };
  for (int32_t i = 0; i < count; ++i) {
    snmpVarBind binding{};
    ASSERT_EQ(snmpGetVarBind(d.pdu, i, &binding), 0);
    char* oid = nullptr;
    ASSERT_EQ(snmpGetOID(&binding, &oid), 0);
    EXPECT_STREQ(oid, expected[i].oid);
    snmpFreeOID(oid);
    snmpValue value{};
    ASSERT_EQ(snmpGetValue(&binding, &value), 0) << i;
    EXPECT_EQ(value.type, expected[i].type) << i;
    EXPECT_EQ(value.size, expected[i].size) << i;
    EXPECT_EQ(value.word, expected[i].word) << i;
    if (value.type == 70) {
      EXPECT_EQ(value.low, expected[i].low);
    }
    if (value.type == 4) {
      // Comparing as a C string also needs a terminator after the three bytes.
      EXPECT_STREQ(reinterpret_cast<const char*>(value.bytes), "abc");
    }
    if (value.type == 6) {
      const std::vector<uint32_t> arcs(value.subids, value.subids + value.word);
      EXPECT_EQ(arcs, (std::vector<uint32_t>{1, 3, 6, 1, 4, 1}));
    }
    // The value can own memory, as for strings and identifiers, so each round releases its own.
    snmpValueRelease(&value);
  }
  snmpVarBind binding{};
  EXPECT_EQ(snmpGetVarBind(d.pdu, -1, &binding), -41);
  // Five bindings have the indexes 0 to 4, so 5 is the first one past the end.
  EXPECT_EQ(snmpGetVarBind(d.pdu, 5, &binding), -41);
}

TEST(SnmpManagerPdu, BadDatagramsAndMissingArguments) {
  std::vector<uint8_t> truncated = Hex(kResponse);
  // The outer header announces 117 bytes after itself; with three cut off only 114 remain.
  truncated.resize(truncated.size() - 3);
  // In order: nothing at all, a tag without a length, an INTEGER where a SEQUENCE must stand, and
  // the shortened response.
  const std::vector<std::vector<uint8_t>> bad = {{}, {0x30}, {0x02, 0x01, 0x00}, truncated};
  for (const std::vector<uint8_t>& bytes : bad) {
    Decoded d;
    EXPECT_LT(Parse(bytes, d), 0) << bytes.size() << " bytes";
    EXPECT_EQ(d.pdu, nullptr);
  }
  snmpEncodedPdu received{};
  snmpDecodedPdu pdu = nullptr;
  EXPECT_EQ(snmpParsePDU(nullptr, &received, nullptr), -69);
  EXPECT_EQ(snmpParsePDU(&pdu, nullptr, nullptr), -69);
  uint32_t id;
  int32_t a, b;
  EXPECT_EQ(snmpGetRequestId(nullptr, &id), -69);
  EXPECT_EQ(snmpGetErrorInfo(nullptr, &a, &b), -69);
  EXPECT_EQ(snmpGetNumberOfVarBinds(nullptr, &a), -69);
  EXPECT_EQ(snmpFreeDecodedPDU(nullptr), -69);
  snmpValue value{};
  EXPECT_EQ(snmpGetValue(nullptr, &value), -69);
  snmpVarBind empty{};
  // The binding is there but holds no value, which has its own code, apart from the -69 of a
  // missing argument.
  EXPECT_EQ(snmpGetValue(&empty, &value), -12);
}

}  // namespace
}  // namespace gnxhost
