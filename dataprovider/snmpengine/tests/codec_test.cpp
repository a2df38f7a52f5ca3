// The message coder: the malformed-input table with its exact codes, round trips of every
// PDU type and version, and the encoder's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_usm.h"
#include "message_fixture.h"
#include "snmp_test_util.h"

using namespace gnxhost;
using snmp_test::MessageRecord;
using snmp_test::Unhex;
using Bytes = std::vector<uint8_t>;

namespace {

// An independent TLV writer for hand-made messages.
Bytes Tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Int(uint32_t v) {
  Bytes c;
  for (int shift = 24; shift >= 0; shift -= 8) c.push_back(static_cast<uint8_t>(v >> shift));
  while (c.size() > 1 && ((c[0] == 0 && !(c[1] & 0x80)) || (c[0] == 0xff && (c[1] & 0x80)))) c.erase(c.begin());
  return Tlv(0x02, c);
}
Bytes Str(const std::string& s) { return Tlv(0x04, Bytes(s.begin(), s.end())); }
const Bytes kSysDescr = Tlv(0x06, Unhex("2b06010201010100"));

Bytes Binding(const Bytes& value = Tlv(0x05, {})) { return Tlv(0x30, Cat({kSysDescr, value})); }
Bytes Pdu(uint8_t type, const Bytes& request_id, const Bytes& bindings) {
  return Tlv(type, Cat({request_id, Int(0), Int(0), Tlv(0x30, bindings)}));
}
Bytes V2c(const std::string& community, const Bytes& pdu) { return Tlv(0x30, Cat({Int(1), Str(community), pdu})); }

struct V3Parts {
  Bytes msg_id = Int(9);
  Bytes max_size = Int(1500);
  Bytes flags = Str(std::string("\x04", 1));
  Bytes model = Int(3);
  uint8_t params_tag = 0x04;
  std::string user = "user";
  std::string context_name = "";
};
Bytes V3(const V3Parts& p) {
  Bytes usm = Tlv(0x30, Cat({Str("\x80\x00\x7e\xd9\x05\x01"), Int(1), Int(100), Str(p.user), Str(""), Str("")}));
  Bytes scoped = Tlv(0x30, Cat({Str(""), Str(p.context_name), Pdu(0xa0, Int(1), Binding())}));
  return Tlv(0x30, Cat({Int(3), Tlv(0x30, Cat({p.msg_id, p.max_size, p.flags, p.model})), Tlv(p.params_tag, usm), scoped}));
}

struct DecodeCase {
  const char* name;
  Bytes octets;
  int32_t rc;
};

TEST(SnmpCodec, DecodeEdgeCases) {
  Bytes many, too_many;
  const Bytes one = Binding();
  for (int i = 0; i < 4096; ++i) many.insert(many.end(), one.begin(), one.end());
  too_many = Cat({many, Binding()});
  Bytes oid129(129, 0x01);
  oid129[0] = 0x2b;
  auto v3 = [](auto change) {
    V3Parts p;
    change(p);
    return V3(p);
  };
  const DecodeCase cases[] = {
      {"not a sequence", Unhex("31 03 02 01 01"), SNMP_RC_DECODE_ERROR},
      {"version not an integer", Tlv(0x30, Cat({Str("x"), Str("public")})), SNMP_RC_DECODE_ERROR},
      {"indefinite length", Unhex("30 80 02 01 01 00 00"), SNMP_RC_DECODE_ERROR},
      {"four length octets", Unhex("30 84 00 00 00 03 02 01 01"), SNMP_RC_DECODE_ERROR},
      {"high tag number", Unhex("30 05 1f 01 01 01 01"), SNMP_RC_DECODE_ERROR},
      {"length past the end", Unhex("30 10 02 01 01"), SNMP_RC_DECODE_ERROR},
      {"community of 255", V2c(std::string(255, 'c'), Pdu(0xa0, Int(1), Binding())), 0},
      {"community of 256", V2c(std::string(256, 'c'), Pdu(0xa0, Int(1), Binding())),
       SNMP_RC_OUT_OF_BUFFER},
      {"4096 bindings", V2c("public", Pdu(0xa0, Int(1), many)), 0},
      {"4097 bindings", V2c("public", Pdu(0xa0, Int(1), too_many)), SNMP_RC_OUT_OF_VARBINDS},
      {"long positive INTEGER value",
       V2c("public", Pdu(0xa2, Int(1), Binding(Unhex("02 05 00 ff ff ff ff")))), 0},
      {"long positive request-id",
       V2c("public", Pdu(0xa2, Unhex("02 05 00 ff ff ff ff"), Binding())), SNMP_RC_DECODE_ERROR},
      {"INTEGER of six octets",
       V2c("public", Pdu(0xa2, Int(1), Binding(Unhex("02 06 00 00 ff ff ff ff")))),
       SNMP_RC_DECODE_ERROR},
      {"Counter64 of nine octets",
       V2c("public", Pdu(0xa2, Int(1), Binding(Unhex("46 09 00 ff ff ff ff ff ff ff ff")))), 0},
      {"Counter32 of five octets",
       V2c("public", Pdu(0xa2, Int(1), Binding(Unhex("41 05 00 ff ff ff ff")))), 0},
      {"Counter32 of six octets",
       V2c("public", Pdu(0xa2, Int(1), Binding(Unhex("41 06 00 00 ff ff ff ff")))),
       SNMP_RC_DECODE_ERROR},
      {"Counter64 of ten octets",
       V2c("public", Pdu(0xa2, Int(1), Binding(Unhex("46 0a 00 00 ff ff ff ff ff ff ff ff")))),
       SNMP_RC_DECODE_ERROR},
      {"sub-identifier over 32 bits",
       V2c("public",
           Pdu(0xa2, Int(1), Tlv(0x30, Cat({Unhex("06 07 2b 90 80 80 80 00 01"), Tlv(0x05, {})})))),
       SNMP_RC_DECODE_ERROR},
      {"sub-identifier of 32 bits",
       V2c("public",
           Pdu(0xa2, Int(1), Tlv(0x30, Cat({Unhex("06 06 2b 8f ff ff ff 7f"), Tlv(0x05, {})})))),
       0},
      {"OID content of 129",
       V2c("public", Pdu(0xa2, Int(1), Tlv(0x30, Cat({Tlv(0x06, oid129), Tlv(0x05, {})})))),
       SNMP_RC_DECODE_ERROR},
      {"OID continuation at the end",
       V2c("public", Pdu(0xa2, Int(1), Tlv(0x30, Cat({Unhex("06 02 2b 81"), Tlv(0x05, {})})))),
       SNMP_RC_DECODE_ERROR},
      {"NULL with content", V2c("public", Pdu(0xa2, Int(1), Binding(Unhex("05 01 00")))),
       SNMP_RC_DECODE_ERROR},
      {"unknown value tag", V2c("public", Pdu(0xa2, Int(1), Binding(Unhex("45 01 00")))),
       SNMP_RC_DECODE_ERROR},
      {"IpAddress of five",
       V2c("public", Pdu(0xa2, Int(1), Binding(Unhex("40 05 01 02 03 04 05")))),
       SNMP_RC_DECODE_ERROR},
      {"PDU tag 0xA9", V2c("public", Pdu(0xa9, Int(1), Binding())), SNMP_RC_DECODE_ERROR},
      {"v1 trap generic 7",
       Tlv(0x30, Cat({Int(0), Str("public"),
                      Tlv(0xa4, Cat({kSysDescr, Tlv(0x40, Unhex("7f000001")), Int(7), Int(0),
                                     Tlv(0x43, {1}), Tlv(0x30, {})}))})),
       SNMP_RC_DECODE_ERROR},
      {"v1 trap",
       Tlv(0x30, Cat({Int(0), Str("public"),
                      Tlv(0xa4, Cat({kSysDescr, Tlv(0x40, Unhex("7f000001")), Int(6), Int(3),
                                     Tlv(0x43, {1}), Tlv(0x30, Binding())}))})),
       0},
      {"v3 plain", v3([](V3Parts&) {}), 0},
      {"v3 header not a sequence", Tlv(0x30, Cat({Int(3), Int(1)})), SNMP_RC_MPD_INVALID_HDR_DATA},
      {"v3 negative msgID", v3([](V3Parts& p) { p.msg_id = Int(0xffffffff); }),
       SNMP_RC_MPD_INVALID_MSGID},
      {"v3 msgMaxSize 483", v3([](V3Parts& p) { p.max_size = Int(483); }), SNMP_RC_MPD_INVALID_MMS},
      {"v3 msgMaxSize 484", v3([](V3Parts& p) { p.max_size = Int(484); }), 0},
      {"v3 msgFlags 2", v3([](V3Parts& p) { p.flags = Str("\x02"); }),
       SNMP_RC_MPD_INVALID_MSGFLAGS},
      {"v3 msgFlags of two octets",
       v3([](V3Parts& p) { p.flags = Str(std::string("\x04\x00", 2)); }),
       SNMP_RC_MPD_INVALID_MSGFLAGS},
      {"v3 security model 2", v3([](V3Parts& p) { p.model = Int(2); }),
       SNMP_RC_MPD_UNKNOWN_SECMODEL},
      {"v3 parameters as INTEGER", v3([](V3Parts& p) {
         p.model = Int(2);
         p.params_tag = 0x02;
       }),
       SNMP_RC_MPD_INVALID_SECPARMS},
      {"v3 user of 33", v3([](V3Parts& p) { p.user = std::string(33, 'u'); }),
       SNMP_RC_MPD_INVALID_USERNAME},
      {"v3 user of 32", v3([](V3Parts& p) { p.user = std::string(32, 'u'); }), 0},
      {"v3 context name of 33", v3([](V3Parts& p) { p.context_name = std::string(33, 'c'); }),
       SNMP_RC_MPD_INVALID_CTXNAME},
  };
  for (const DecodeCase& c : cases) {
    MessageRecord r;
    EXPECT_EQ(snmp_test::Decode(&r, c.octets), c.rc) << c.name;
    // Every prefix of a message is refused without a fault.
    if (c.rc == 0 && c.octets.size() < 400) {
      for (size_t n = 0; n < c.octets.size(); ++n) {
        MessageRecord cut;
        EXPECT_NE(snmp_test::Decode(&cut, Bytes(c.octets.begin(), c.octets.begin() + n)), 0) << c.name << " cut at " << n;
      }
    }
  }
}

TEST(SnmpCodec, DecodedValues) {
  MessageRecord r;
  Bytes list = Cat({Binding(Unhex("02 05 00 ff ff ff ff")), Binding(Unhex("02 01 fe")), Binding(Unhex("46 09 00 ff ff ff ff ff ff ff ff")),
                    Binding(Unhex("40 04 0a 00 00 01")), Binding(Unhex("04 03 61 62 63")), Binding(Unhex("81 00")),
                    Binding(Unhex("06 03 2b 06 01"))});
  ASSERT_EQ(snmp_test::Decode(&r, V2c("public", Pdu(0xa2, Int(77), list))), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(r.community), "public");
  EXPECT_EQ(r.m.pdu->request_id, 77u);
  ASSERT_EQ(r.m.pdu->binding_count, 7u);
  const char* texts[] = {"4294967295", "-2", "18446744073709551615", "10.0.0.1", "abc", "noSuchInstance", "1.3.6.1"};
  const uint8_t types[] = {0x42, 0x02, 0x46, 0x40, 0x04, 0x81, 0x06};
  for (uint32_t i = 0; i < 7; ++i) {
    char* text = snmp_value_to_string(r.m.pdu->bindings[i].value, 1);
    EXPECT_STREQ(text, texts[i]) << i;
    snmp_free_text(text);
    EXPECT_EQ(r.m.pdu->bindings[i].value->smi_type, types[i]) << i;
  }
  // The same record decodes the next message into its containers.
  ASSERT_EQ(snmp_test::Decode(&r, V2c("public", Pdu(0xa2, Int(78), Binding(Unhex("04 00"))))), 0);
  EXPECT_EQ(r.m.pdu->binding_count, 1u);
  EXPECT_EQ(r.m.pdu->bindings[0].value->size_in_use, 0u);
}

TEST(SnmpCodec, RoundTripsOfEveryPduType) {
  struct Case {
    int32_t version;
    uint8_t type;
  } cases[] = {{0, 0xa0}, {0, 0xa1}, {0, 0xa2}, {0, 0xa3}, {1, 0xa0}, {1, 0xa1}, {1, 0xa2}, {1, 0xa3},
               {1, 0xa5}, {1, 0xa6}, {1, 0xa7}, {3, 0xa0}, {3, 0xa5}, {3, 0xa6}, {3, 0xa7}, {3, 0xa8}};
  for (const Case& c : cases) {
    MessageRecord out;
    out.Request(c.version, c.type, 0x7fffff01);
    out.SetCommunity("public");
    out.V3(5, SNMP_SEC_NOAUTH, "nobody", {}, 0, 0);
    out.m.pdu->non_repeaters = 1;
    out.m.pdu->max_repetitions = 10;
    uint32_t counter64[2] = {1, 2};
    out.Add("1.3.6.1.2.1.1.3.0", snmp_create_value_container(counter64, 8, SNMP_TYPE_COUNTER64, 0));
    out.Add("1.3.6.1.2.1.1.5.0", snmp_create_value_container("host", 4, SNMP_TYPE_OCTET_STRING, 0));
    int32_t rc;
    Bytes octets = snmp_test::Encode(&out.m, &rc);
    ASSERT_EQ(rc, 0) << c.version << " " << int(c.type);
    MessageRecord in;
    ASSERT_EQ(snmp_test::Decode(&in, octets), 0);
    EXPECT_EQ(in.m.version, c.version);
    EXPECT_EQ(in.m.pdu_type, c.type);
    EXPECT_EQ(in.m.pdu->request_id, 0x7fffff01u);
    if (c.type == 0xa5) {
      EXPECT_EQ(in.m.pdu->non_repeaters, 1);
      EXPECT_EQ(in.m.pdu->max_repetitions, 10);
    }
    ASSERT_EQ(in.m.pdu->binding_count, 2u);
    EXPECT_EQ(snmp_counter64(in.m.pdu->bindings[0].value), (uint64_t{1} << 32) + 2);
  }
}

TEST(SnmpCodec, NoAuthMessageCarriesTwelveZeroAuthenticationOctets) {
  MessageRecord out;
  out.Request(3, SNMP_PDU_GET, 1);
  out.V3(5, SNMP_SEC_NOAUTH, "nobody", Unhex("80007ed905c0a80001000001"), 1, 2);
  int32_t rc;
  Bytes octets = snmp_test::Encode(&out.m, &rc);
  ASSERT_EQ(rc, 0);
  Bytes expected = Cat({Str("nobody"), Tlv(0x04, Bytes(12, 0)), Str("")});
  EXPECT_NE(std::search(octets.begin(), octets.end(), expected.begin(), expected.end()), octets.end());
}

TEST(SnmpCodec, TrapV1RoundTripLeavesOutCounter64) {
  MessageRecord out;
  out.Request(0, SNMP_PDU_TRAP_V1, 0);
  out.SetCommunity("traps");
  snmpTrapPdu* trap = out.m.trap;
  trap->enterprise = snmp_create_oid_container("1.3.6.1.4.1.32473");
  trap->agent_address.family = SNMP_FAMILY_IPV4;
  std::memcpy(trap->agent_address.address, "\x0a\x00\x00\x07", 4);
  trap->generic_trap = 6;
  trap->specific_trap = 12;
  trap->time_stamp = 4242;
  uint32_t c64[2] = {0, 5};
  trap->bindings[0] = {0, snmp_create_oid_container("1.3.6.1.2.1.1.3.0"),
                       snmp_create_value_container(c64, 8, SNMP_TYPE_COUNTER64, 0)};
  trap->bindings[1] = {0, snmp_create_oid_container("1.3.6.1.2.1.1.5.0"),
                       snmp_create_value_container("x", 1, SNMP_TYPE_OCTET_STRING, 0)};
  trap->binding_count = 2;
  int32_t rc;
  Bytes octets = snmp_test::Encode(&out.m, &rc);
  ASSERT_EQ(rc, 0);
  MessageRecord in;
  ASSERT_EQ(snmp_test::Decode(&in, octets), 0);
  EXPECT_EQ(in.m.trap->generic_trap, 6);
  EXPECT_EQ(in.m.trap->specific_trap, 12);
  EXPECT_EQ(in.m.trap->time_stamp, 4242u);
  EXPECT_STREQ(snmp_address_to_string(&in.m.trap->agent_address), "10.0.0.7");
  EXPECT_EQ(in.m.trap->binding_count, 1u);
}

TEST(SnmpCodec, EncoderRefusals) {
  struct Case {
    const char* name;
    int32_t version;
    uint8_t type;
    const char* first_oid;
    int32_t rc;
  } cases[] = {
      {"v1 GetBulk", 0, 0xa5, "1.3.6", SNMP_RC_ENCODE_ERROR},   {"v1 Inform", 0, 0xa6, "1.3.6", SNMP_RC_ENCODE_ERROR},
      {"v1 v2 trap", 0, 0xa7, "1.3.6", SNMP_RC_ENCODE_ERROR},   {"v2c Report", 1, 0xa8, "1.3.6", SNMP_RC_ENCODE_ERROR},
      {"v2c v1 trap", 1, 0xa4, "1.3.6", SNMP_RC_ENCODE_ERROR},  {"version 2", 2, 0xa0, "1.3.6", SNMP_RC_ENCODE_ERROR},
      {"tag 0xa9", 1, 0xa9, "1.3.6", SNMP_RC_ENCODE_ERROR},     {"OID 3.1", 1, 0xa2, "3.1", SNMP_RC_INVALID_OID},
      {"OID 1.40", 1, 0xa2, "1.40", SNMP_RC_INVALID_OID},       {"Response", 1, 0xa2, "1.3.6", 0},
  };
  for (const Case& c : cases) {
    MessageRecord out;
    out.Request(c.version, c.type, 1);
    out.SetCommunity("public");
    out.Add("1.3.6");
    snmp_oid_set_array(out.m.pdu->bindings[0].oid, nullptr, 0);
    std::vector<uint32_t> subids;
    for (const char* p = c.first_oid; *p;) {
      subids.push_back(static_cast<uint32_t>(std::strtoul(p, const_cast<char**>(&p), 10)));
      if (*p) ++p;
    }
    out.m.pdu->bindings[0].oid = snmp_oid_set_array(out.m.pdu->bindings[0].oid, subids.data(), static_cast<uint32_t>(subids.size()));
    int32_t rc;
    snmp_test::Encode(&out.m, &rc);
    EXPECT_EQ(rc, c.rc) << c.name;
  }
  // Lack of room.
  MessageRecord out;
  out.Request(1, SNMP_PDU_GET, 1);
  out.SetCommunity("public");
  out.Add("1.3.6.1.2.1.1.1.0");
  int32_t rc;
  snmp_test::Encode(&out.m, &rc, 30);
  EXPECT_EQ(rc, SNMP_RC_OUT_OF_BUFFER);
  // A binding without a value.
  snmp_free_container(out.m.pdu->bindings[0].value);
  out.m.pdu->bindings[0].value = nullptr;
  snmp_test::Encode(&out.m, &rc);
  EXPECT_EQ(rc, SNMP_RC_NOK);
}

TEST(SnmpCodec, UnknownUserAtAuthIsDiscoveryOrRefusal) {
  snmp_usm_delete_all_users();
  MessageRecord discovery;
  discovery.Request(3, SNMP_PDU_GET, 1);
  discovery.V3(5, SNMP_SEC_PRIV, "someone", {}, 0, 0);
  discovery.Add("1.3.6.1.2.1.1.1.0");
  int32_t rc;
  Bytes octets = snmp_test::Encode(&discovery.m, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(discovery.m.security_level, SNMP_SEC_NOAUTH);
  EXPECT_EQ(discovery.m.pdu->binding_count, 0u);
  MessageRecord known_engine;
  known_engine.Request(3, SNMP_PDU_GET, 1);
  known_engine.V3(5, SNMP_SEC_AUTH, "someone", Unhex("80007ed905c0a80001000001"), 0, 0);
  snmp_test::Encode(&known_engine.m, &rc);
  EXPECT_EQ(rc, SNMP_RC_ENCODE_NO_USER);
}

}  // namespace

namespace {

int g_lookups = 0;

// The host's MIB: sysDescr is a read-only DisplayString.
int32_t HostObjectInfo(const snmpContainer* oid, snmpObjectInfo* info) {
  ++g_lookups;
  // The host may call back into the engine from its callback.
  snmp_usm_lookup_user(nullptr, 0, reinterpret_cast<const uint8_t*>("x"), 1);
  snmpContainer* sys_descr = snmp_create_oid_container("1.3.6.1.2.1.1.1.0");
  bool known = snmp_oid_compare(oid, sys_descr, 0) == 0;
  snmp_free_container(sys_descr);
  if (!known) return -2;
  *info = snmpObjectInfo{SNMP_TC_DISPLAY_STRING, SNMP_TYPE_OCTET_STRING, SNMP_REP_OCTETS, 3};
  return 0;
}

TEST(SnmpCodecHost, MibInformationFromTheHost) {
  snmpHostCallbacks host;
  host.snmp_mib_get_object_info = HostObjectInfo;
  snmp_register_host(&host);
  g_lookups = 0;
  MessageRecord r;
  Bytes list = Cat({Binding(Str("Linux")), Binding(Int(5)), Binding()});
  ASSERT_EQ(snmp_test::Decode(&r, V2c("public", Pdu(0xa2, Int(1), list))), 0);
  EXPECT_EQ(g_lookups, 2);  // not for NULL
  EXPECT_EQ(r.m.pdu->bindings[0].value->tc_type, SNMP_TC_DISPLAY_STRING);
  EXPECT_EQ(r.m.pdu->bindings[0].value->access, 3);
  EXPECT_EQ(r.m.pdu->bindings[1].value->tc_type, 0);  // another type than registered
  EXPECT_EQ(r.m.pdu->bindings[1].value->access, 3);

  // A value without a type takes the registered one.
  snmpContainer* oid = snmp_create_oid_container("1.3.6.1.2.1.1.1.0");
  snmpContainer* value = snmp_create_value_for_oid(oid, "abc", 3);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->access, 3);
  EXPECT_EQ(value->tc_type, SNMP_TC_DISPLAY_STRING);
  value->smi_type = 0;
  MessageRecord out;
  out.Request(1, SNMP_PDU_RESPONSE, 1);
  out.SetCommunity("public");
  out.Add("1.3.6.1.2.1.1.1.0", value);
  int32_t rc;
  Bytes octets = snmp_test::Encode(&out.m, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(octets, V2c("public", Pdu(0xa2, Int(1), Binding(Str("abc")))));
  out.m.pdu->bindings[0].oid = snmp_oid_set_string(out.m.pdu->bindings[0].oid, "1.3.6.1.2.1.1.2.0");
  snmp_test::Encode(&out.m, &rc);
  EXPECT_EQ(rc, SNMP_RC_ENCODE_ERROR);  // the registry does not know it
  snmpContainer* unknown = snmp_create_oid_container("1.3.6.1.2.1.1.2.0");
  EXPECT_EQ(snmp_create_value_for_oid(unknown, "abc", 3), nullptr);
  snmp_free_container(unknown);
  snmp_free_container(oid);
  snmp_register_host(nullptr);
}

}  // namespace
