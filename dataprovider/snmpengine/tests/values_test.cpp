// Containers, OIDs, values and their text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "gnxhost/snmp_values.h"

using namespace gnxhost;

namespace {

std::string Text(snmpContainer* value, int raw = 0) {
  char* text = snmp_value_to_string(value, raw);
  std::string out = text ? text : "<null>";
  snmp_free_text(text);
  return out;
}

const uint8_t* Block(const snmpContainer* c) { return reinterpret_cast<const uint8_t*>(c) - 12; }

TEST(SnmpContainer, GuardHeaderAndBlockSizes) {
  struct Case {
    uint8_t kind;
    uint32_t capacity;
    uint32_t block;
  } cases[] = {{5, 3, 44}, {5, 10, 46}, {11, 10, 76}, {11, 1, 44}, {3, 1, 44}, {4, 1, 44}, {12, 1, 44}, {8, 0, 44}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    EXPECT_EQ(snmp_container_size(c.kind, c.capacity), c.block);
    snmpContainer* container = snmp_alloc_container(c.kind, c.capacity);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(std::memcmp(Block(container), "SnMp", 4), 0);
    uint32_t size;
    std::memcpy(&size, Block(container) + 4, 4);
    EXPECT_EQ(size, c.block);
    EXPECT_EQ(std::memcmp(Block(container) + 8, "PmNs", 4), 0);
    EXPECT_EQ(container->size, c.capacity);
    EXPECT_EQ(container->value_rep, c.kind);
    snmp_free_container(container);
  }
  EXPECT_EQ(snmp_alloc_container(0, 1), nullptr);
  EXPECT_EQ(snmp_alloc_container(13, 1), nullptr);
  EXPECT_EQ(snmp_container_size(13, 1), 0u);
}

TEST(SnmpContainer, DamagedGuardIsRefused) {
  snmpContainer* c = snmp_alloc_container(5, 4);
  uint8_t* block = const_cast<uint8_t*>(Block(c));
  block[0] = 'X';
  EXPECT_EQ(snmp_realloc_container(c, 5, 100), nullptr);
  EXPECT_EQ(snmp_grow_container(c, 100), nullptr);
  snmp_free_container(c);  // left alone
  EXPECT_EQ(block[1], 'n');
  block[0] = 'S';
  snmp_free_container(c);
}

TEST(SnmpContainer, ReallocKeepsOrReplacesTheBlock) {
  snmpContainer* c = snmp_create_value_container("abcdefgh", 8, SNMP_TYPE_OCTET_STRING, SNMP_TC_DISPLAY_STRING);
  c->access = 3;
  snmpContainer* same = snmp_realloc_container(c, SNMP_REP_OCTETS, 4);
  ASSERT_EQ(same, c);
  EXPECT_EQ(same->size_in_use, 0u);
  EXPECT_EQ(same->tc_type, SNMP_TC_DISPLAY_STRING);
  EXPECT_EQ(same->access, 3);
  snmpContainer* bigger = snmp_realloc_container(same, SNMP_REP_OCTETS, 400);
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(bigger->size, 400u);
  EXPECT_EQ(bigger->tc_type, 0);
  snmpContainer* oid = snmp_create_oid_container("1.3.6");
  snmpContainer* grown = snmp_grow_container(oid, 50);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown->size, 53u);
  EXPECT_EQ(grown->size_in_use, 3u);
  EXPECT_EQ(snmp_words(grown)[2], 6u);
  snmpContainer* copy = snmp_copy_container(nullptr, grown);
  EXPECT_EQ(snmp_oid_compare(copy, grown, 0), 0);
  snmp_free_container(copy);
  snmp_free_container(grown);
  snmp_free_container(bigger);
}

TEST(SnmpOid, TextCounts) {
  struct Case {
    const char* text;
    int rules;
    uint32_t count;
  } cases[] = {{"1.3.6.1", 1, 4}, {".1.3.6.1", 0, 4}, {"3.1", 1, 0},       {"3.1", 0, 2},
               {"1.40", 1, 0},    {"1.39", 1, 2},     {"1..3", 0, 0},      {"1.3.", 0, 0},
               {"1.a", 0, 0},     {"", 0, 1},         {"4294967295", 0, 1}, {"4294967296", 0, 0},
               {".3.1", 0, 0},    {"2.100", 1, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(snmp_oid_string_count(c.text, c.rules), c.count) << c.text << " rules " << c.rules;
  }
}

TEST(SnmpOid, ParsingComparingAppending) {
  snmpContainer* a = snmp_create_oid_container("1.3.6.1");
  snmpContainer* b = snmp_create_oid_container(".1.3.6.1");
  snmpContainer* c = snmp_create_oid_container("1.3.6");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->smi_type, SNMP_TYPE_OID);
  EXPECT_EQ(snmp_oid_compare(a, b, 0), 0);
  EXPECT_EQ(snmp_oid_compare(c, a, 0), -1);
  EXPECT_EQ(snmp_oid_compare(a, c, 0), 1);
  EXPECT_EQ(snmp_oid_compare(c, a, 3), 0);
  snmpContainer* integer = snmp_create_value_container("\1\0\0\0", 4, SNMP_TYPE_INTEGER, 0);
  EXPECT_EQ(snmp_oid_compare(a, integer, 0), SNMP_RC_INVALID_OID);
  EXPECT_EQ(snmp_oid_append_string(integer, "1"), nullptr);
  EXPECT_EQ(snmp_create_oid_container("3.1"), nullptr);

  c = snmp_oid_append_string(c, "1.2.4294967295");
  ASSERT_NE(c, nullptr);
  uint8_t octets[] = {7, 255};
  c = snmp_oid_append_bytes(c, octets, 2);
  c = snmp_oid_append_oid(c, a);
  char* text = snmp_oid_to_string(c);
  EXPECT_STREQ(text, "1.3.6.1.2.4294967295.7.255.1.3.6.1");
  snmp_free_text(text);
  uint32_t subid = 0;
  EXPECT_EQ(snmp_oid_get_subid(c, &subid, 5), 0);
  EXPECT_EQ(subid, 4294967295u);
  EXPECT_EQ(snmp_oid_get_subid(c, &subid, c->size_in_use), -1);
  EXPECT_EQ(snmp_oid_append_array(c, &subid, 0), nullptr);
  EXPECT_EQ(snmp_create_oid_container_from_array(&subid, 0), nullptr);
  for (snmpContainer* x : {a, b, c, integer}) snmp_free_container(x);
}

TEST(SnmpValue, CreationFromHostOctets) {
  uint16_t fffe = 0xfffe;
  snmpContainer* integer = snmp_create_value_container(&fffe, 2, SNMP_TYPE_INTEGER, 0);
  snmpContainer* gauge = snmp_create_value_container(&fffe, 2, SNMP_TYPE_GAUGE32, 0);
  ASSERT_TRUE(integer && gauge);
  EXPECT_EQ(static_cast<int32_t>(snmp_words(integer)[0]), -2);
  EXPECT_EQ(integer->value_rep, SNMP_REP_SIGNED32);
  EXPECT_EQ(snmp_words(gauge)[0], 65534u);
  EXPECT_EQ(gauge->value_rep, SNMP_REP_UNSIGNED32);
  EXPECT_EQ(snmp_create_value_container(&fffe, 3, SNMP_TYPE_INTEGER, 0), nullptr);
  EXPECT_EQ(snmp_create_value_container(&fffe, 2, 0x03, 0), nullptr);
  EXPECT_EQ(snmp_create_value_container(&fffe, 2, SNMP_TYPE_COUNTER64, 0), nullptr);
  snmpContainer* empty = snmp_create_value_container("", 0, SNMP_TYPE_OCTET_STRING, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size_in_use, 0u);
  // A set that needs a larger block moves the value.
  empty = snmp_set_value_container(empty, "1.3.6.1.4.1.32473.1.2.3.4.5.6.7.8.9.10", 0, SNMP_TYPE_OID, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size_in_use, 17u);
  for (snmpContainer* x : {integer, gauge, empty}) snmp_free_container(x);
}

struct RenderCase {
  const char* name;
  uint8_t type;
  uint8_t tc;
  std::string octets;
  int raw;
  const char* text;
};

TEST(SnmpValue, RenderingTable) {
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  uint32_t words[2] = {1, 2};
  std::string counter64(reinterpret_cast<const char*>(words), 8);
  const RenderCase cases[] = {
      {"ticks 0", SNMP_TYPE_TIMETICKS, 0, u32(0), 0, "0 - 0.00 seconds"},
      {"one day", SNMP_TYPE_TIMETICKS, 0, u32(8640000), 0, "8640000 - 1 days, 0 hours, 0 minutes, 0.00 seconds"},
      {"one hour", SNMP_TYPE_TIMETICKS, 0, u32(360100), 0, "360100 - 1 hours, 0 minutes, 1.00 seconds"},
      {"ticks raw", SNMP_TYPE_TIMETICKS, 0, u32(360100), 1, "360100"},
      {"longest ticks", SNMP_TYPE_TIMETICKS, 0, u32(0xffffffff), 0,
       "4294967295 - 497 days, 2 hours, 27 minutes, 52.95 seconds"},
      {"row status", SNMP_TYPE_INTEGER, SNMP_TC_ROW_STATUS, u32(1), 0, "active (1)"},
      {"row status 9", SNMP_TYPE_INTEGER, SNMP_TC_ROW_STATUS, u32(9), 0, "unknown/other (9)"},
      {"row status raw", SNMP_TYPE_INTEGER, SNMP_TC_ROW_STATUS, u32(9), 1, "9"},
      {"truth", SNMP_TYPE_INTEGER, SNMP_TC_TRUTH_VALUE, u32(2), 0, "false (2)"},
      {"storage", SNMP_TYPE_INTEGER, SNMP_TC_STORAGE_TYPE, u32(3), 0, "nonVolatile (3)"},
      {"negative", SNMP_TYPE_INTEGER, 0, u32(0xfffffffe), 0, "-2"},
      {"counter", SNMP_TYPE_COUNTER32, 0, u32(0xfffffffe), 0, "4294967294"},
      {"ip", SNMP_TYPE_IPADDRESS, 0, std::string("\x0a\x00\x00\x01", 4), 0, "10.0.0.1"},
      {"counter64", SNMP_TYPE_COUNTER64, 0, counter64, 0, "4294967298"},
      {"text", SNMP_TYPE_OCTET_STRING, 0, "abc", 0, "abc"},
      {"trailing nul", SNMP_TYPE_OCTET_STRING, 0, std::string("ab\0", 3), 0, "ab"},
      {"inner nul", SNMP_TYPE_OCTET_STRING, 0, std::string("a\0b", 3), 0, "0x610062"},
      {"empty", SNMP_TYPE_OCTET_STRING, 0, "", 0, ""},
      {"high octet", SNMP_TYPE_OCTET_STRING, 0, "\xff\x01", 0, "0xff01"},
      {"lone cr", SNMP_TYPE_OCTET_STRING, 0, "a\rb", 0, "0x610d62"},
      {"crlf", SNMP_TYPE_OCTET_STRING, 0, "a\r\nb", 0, "a\r\nb"},
      {"mac", SNMP_TYPE_OCTET_STRING, SNMP_TC_MAC_ADDRESS, std::string("\x00\x1a\xff", 3), 0, "00:1a:ff"},
      {"empty mac", SNMP_TYPE_OCTET_STRING, SNMP_TC_PHYS_ADDRESS, "", 0, ""},
      {"date", SNMP_TYPE_OCTET_STRING, SNMP_TC_DATE_AND_TIME,
       std::string("\x07\xd9\x08\x18\x11\x2c\x24\x00+\x02\x00", 11), 0, "2009-8-24,17:44:36.0,UTC+2:0"},
      {"short date", SNMP_TYPE_OCTET_STRING, SNMP_TC_DATE_AND_TIME, std::string("\x07\xd9", 2), 0, "0x07d9"},
      {"oid", SNMP_TYPE_OID, 0, "1.3.6.1.2", 0, "1.3.6.1.2"},
      {"no such object", SNMP_TYPE_NO_SUCH_OBJECT, 0, "", 0, "noSuchObject"},
      {"end of view", SNMP_TYPE_END_OF_MIB_VIEW, 0, "", 0, "endOfMibView"},
      {"null", SNMP_TYPE_NULL, 0, "", 0, ""},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string octets = c.octets;
    snmpContainer* v = snmp_create_value_container(octets.c_str(), static_cast<uint32_t>(octets.size()), c.type, c.tc);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Text(v, c.raw), c.text);
    snmp_free_container(v);
  }
}

TEST(SnmpValue, TimeTicksTextBelongsToItsThread) {
  const char* mine = snmp_timeticks_to_string(100);
  std::string other;
  std::thread([&] { other = snmp_timeticks_to_string(200); }).join();
  EXPECT_STREQ(mine, "100 - 1.00 seconds");
  EXPECT_EQ(other, "200 - 2.00 seconds");
}

TEST(SnmpNames, ReturnCodesAndConventions) {
  EXPECT_STREQ(snmp_rc_name(0), "SNMP_RC_OK");
  EXPECT_STREQ(snmp_rc_name(-27), "?? unused ??");
  EXPECT_STREQ(snmp_rc_name(-48), "SNMP_RC_MPD_INVALID_HDR_DATA");
  EXPECT_STREQ(snmp_rc_name(-59), "SNMP_RC_MPD_INVALID_SECPARMS");
  EXPECT_STREQ(snmp_rc_name(-62), "SNMP_RC_MPD_UNKNOWN_PDU_HANDLER");
  EXPECT_STREQ(snmp_rc_name(-68), "SNMP_RC_USM_DECRYPTION_ERROR");
  EXPECT_STREQ(snmp_rc_name(-72), "SNMP_RC_APPL_UNAVAILABLE_CONTEXT");
  EXPECT_STREQ(snmp_rc_name(-73), "SNMP_RC_Unknown yet");
  EXPECT_STREQ(snmp_rc_name(1), "SNMP_RC_Unknown yet");
  EXPECT_STREQ(snmp_tc_name(0), "None/Unknown");
  EXPECT_STREQ(snmp_tc_name(34), "SnmpEngineID");
  EXPECT_STREQ(snmp_tc_name(39), "SnmpTagList");
  EXPECT_STREQ(snmp_tc_name(40), "*** No SNMP TC type ***");
}

TEST(SnmpOctets, CountedStrings) {
  uint8_t long_text[256] = {};
  snmpOctets o{};
  EXPECT_EQ(snmp_set_octets(&o, long_text, 256), SNMP_RC_INCORRECT_LENGTH);
  EXPECT_EQ(snmp_set_octets(&o, nullptr, 3), SNMP_RC_NULL_PTR);
  EXPECT_EQ(snmp_set_octets(&o, reinterpret_cast<const uint8_t*>("abc"), 3), 0);
  EXPECT_EQ(o.octets[3], 0);
  snmpOctets* ab = snmp_new_octets(reinterpret_cast<const uint8_t*>("zz"), 2);
  EXPECT_EQ(snmp_compare_octets(ab, &o, 0), -1);  // shorter first
  EXPECT_EQ(snmp_compare_octets(ab, &o, 1), 1);   // octets first
  EXPECT_EQ(snmp_copy_octets(&o, ab), 0);
  EXPECT_EQ(o.length, 2u);
  EXPECT_STREQ(reinterpret_cast<char*>(o.octets), "zz");
  snmpOctets* tag = snmp_new_octets(reinterpret_cast<const uint8_t*>("b c"), 3);
  snmpOctets* list = snmp_new_octets(reinterpret_cast<const uint8_t*>("a b c d"), 7);
  EXPECT_EQ(snmp_octets_contain(list, tag), 1);
  EXPECT_EQ(snmp_octets_contain(tag, list), 0);
  EXPECT_EQ(snmp_compare_octets(nullptr, ab, 0), SNMP_RC_NULL_PTR);
  snmp_free_octets(ab);
  snmp_free_octets(tag);
  snmp_free_octets(list);
  std::free(o.octets);
}

}  // namespace
