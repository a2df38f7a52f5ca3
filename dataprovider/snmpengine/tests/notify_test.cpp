// Notification generation: the request checks, the targets that the rows select, the
// conversion to SNMPv1 traps, and the messages as the send callback receives them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_mib2.h"
#include "gnxhost/snmp_notify.h"
#include "gnxhost/snmp_notify_tables.h"
#include "gnxhost/snmp_receive.h"
#include "gnxhost/snmp_responder.h"
#include "gnxhost/snmp_targets.h"
#include "gnxhost/snmp_vacm.h"
#include "message_fixture.h"
#include "snmp_test_util.h"

using namespace gnxhost;

namespace {

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint32_t L(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }

const uint8_t kEngineId[] = {0x80, 0x00, 0x7e, 0xd9, 0x04, 'n', 'o', 't', 'e'};

struct Sent {
  uint16_t port;
  std::vector<uint8_t> octets;
};
std::vector<Sent> g_sent;

int32_t RecordSend(const snmpTDomainAddress* to, const uint8_t* message, uint32_t length) {
  g_sent.push_back({to ? to->port : uint16_t{0}, std::vector<uint8_t>(message, message + length)});
  return 0;
}

snmpTDomainAddress Loopback(uint16_t port) {
  snmpTDomainAddress a{};
  a.domain = SNMP_TDOMAIN_UDP;
  a.address.family = SNMP_FAMILY_IPV4;
  a.address.address[0] = 127;
  a.address.address[3] = 1;
  a.port = port;
  return a;
}

std::string OidText(const snmpContainer* oid) {
  char* t = snmp_oid_to_string(oid);
  std::string s = t ? t : "";
  snmp_free_text(t);
  return s;
}

// One sent message as the tests compare it: "port version community type" and, per
// binding, "oid=value"; an SNMPv1 trap shows "enterprise generic specific".
std::string Describe(const Sent& sent) {
  snmp_test::MessageRecord r;
  if (int32_t rc = snmp_test::Decode(&r, sent.octets)) return "undecodable " + std::to_string(rc);
  std::string out = std::to_string(sent.port) + " v" + std::to_string(r.m.version) + " " +
                    std::string(reinterpret_cast<const char*>(r.m.community), r.m.community_length);
  const snmpBinding* bindings = r.m.pdu->bindings;
  uint32_t count = r.m.pdu->binding_count;
  if (r.m.pdu_type == SNMP_PDU_TRAP_V1) {
    out += " trap " + OidText(r.m.trap->enterprise) + " " + std::to_string(r.m.trap->generic_trap) +
           " " + std::to_string(r.m.trap->specific_trap);
    bindings = r.m.trap->bindings;
    count = r.m.trap->binding_count;
  } else {
    out += " trapv2 id " + std::to_string(r.m.pdu->request_id);
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (OidText(bindings[i].oid) == "1.3.6.1.2.1.1.3.0") {
      out += " uptime";
      continue;
    }
    char* v = snmp_value_to_string(bindings[i].value, 1);
    out += " " + OidText(bindings[i].oid) + "=" + (v ? v : "");
    snmp_free_text(v);
  }
  return out;
}

std::vector<std::string> DescribeAll() {
  std::vector<std::string> out;
  for (const Sent& s : g_sent) out.push_back(Describe(s));
  return out;
}

class Notify : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(snmp_test::ConfigureAgentEngine(kEngineId, sizeof kEngineId), 0);
    ASSERT_EQ(snmp_init_vortrap(), 0);
    ASSERT_EQ(snmp_init_system_group(), 0);
    ASSERT_EQ(snmp_init_snmp_group(), 0);
    snmpHostCallbacks host{};
    host.send_snmp_message = RecordSend;
    snmp_register_host(&host);

    snmp_vacm_add_view_text("all", "1.3.6.1", nullptr, SNMP_VIEW_INCLUDED, 2);
    snmp_vacm_add_view_text("notraps", "1.3.6.1", nullptr, SNMP_VIEW_INCLUDED, 2);
    snmp_vacm_add_view_text("notraps", "1.3.6.1.6.3.1.1.5", nullptr, SNMP_VIEW_EXCLUDED, 2);
    Group(SNMP_SECURITY_MODEL_V2C, "mgr", "managers");
    Group(SNMP_SECURITY_MODEL_V2C, "nocomm", "managers");
    Group(SNMP_SECURITY_MODEL_V1, "v1mgr", "managers");
    Group(SNMP_SECURITY_MODEL_V2C, "narrow", "narrow");
    Access("managers", SNMP_SECURITY_MODEL_V2C, "all");
    Access("managers", SNMP_SECURITY_MODEL_V1, "all");
    Access("narrow", SNMP_SECURITY_MODEL_V2C, "notraps");

    Params("p-v2", SNMP_VERSION_2C, SNMP_SECURITY_MODEL_V2C, "mgr");
    Params("p-v1", SNMP_VERSION_1, SNMP_SECURITY_MODEL_V1, "v1mgr");
    Params("p-nocomm", SNMP_VERSION_2C, SNMP_SECURITY_MODEL_V2C, "nocomm");
    Params("p-narrow", SNMP_VERSION_2C, SNMP_SECURITY_MODEL_V2C, "narrow");
    Target("a-v2", 1162, "mgrs", "p-v2", SNMP_ROW_ACTIVE);
    Target("b-v1", 1163, "other mgrs", "p-v1", SNMP_ROW_ACTIVE);
    Target("c-nocomm", 1164, "mgrs", "p-nocomm", SNMP_ROW_ACTIVE);
    Target("d-narrow", 1165, "mgrs", "p-narrow", SNMP_ROW_ACTIVE);
    Target("e-off", 1166, "mgrs", "p-v2", SNMP_ROW_NOT_IN_SERVICE);
    Target("f-inform", 1167, "informed", "p-v2", SNMP_ROW_ACTIVE);
    Target("g-nomatch", 1168, "mgrsx", "p-v2", SNMP_ROW_ACTIVE);
    NotifyRow("informs", "informed", SNMP_NOTIFY_INFORM, SNMP_ROW_ACTIVE);
    NotifyRow("traps", "mgrs", SNMP_NOTIFY_TRAP, SNMP_ROW_ACTIVE);
    NotifyRow("unused", "mgrs", SNMP_NOTIFY_TRAP, SNMP_ROW_NOT_IN_SERVICE);
    Community("c1", "trapcomm", "mgr", "");
    Community("c2", "v1comm", "v1mgr", "");
    // A community bound by its tag to an address that is no target of ours.
    Community("c3", "nowhere", "narrow", "elsewhere");
  }
  static void TearDownTestSuite() {
    snmp_register_host(nullptr);
    snmp_taddr_clear();
    snmp_tparams_clear();
    snmp_notify_clear();
    snmp_community_delete_all();
    snmp_view_clear();
    snmp_group_clear();
    snmp_access_clear();
  }
  void SetUp() override { g_sent.clear(); }

  static void Group(uint32_t model, const char* name, const char* group) {
    snmpVacmGroupConfig c{
        static_cast<int32_t>(model), L(name), U(name), L(group), U(group), 2, SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_group_add(&c), 0);
  }
  static void Access(const char* group, uint32_t model, const char* notify) {
    snmpVacmAccessConfig c{L(group), U(group),  0,         U(""), static_cast<int32_t>(model),
                           1,        1,         0,         U(""), 0,
                           U(""),    L(notify), U(notify), 2,     SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_access_add(&c), 0);
  }
  static void Params(const char* name, uint32_t mp, uint32_t model, const char* security_name) {
    snmpTargetParamsConfig c{L(name),          U(name), mp, model,          L(security_name),
                             U(security_name), 1,       2,  SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_tparams_add(&c), 0);
  }
  static void Target(const char* name, uint16_t port, const char* tags, const char* params,
                     int32_t status) {
    snmpTDomainAddress address = Loopback(port);
    snmpTargetAddrConfig c{L(name), U(name),   &address,  1500, 3,      L(tags),
                           U(tags), L(params), U(params), 2,    status, 484};
    ASSERT_EQ(snmp_taddr_add(&c), 0);
  }
  static void NotifyRow(const char* name, const char* tag, uint32_t type, int32_t status) {
    snmpNotifyConfig c{L(name), U(name), L(tag), U(tag), SNMP_NOTIFY_TRAP, 2, status};
    ASSERT_EQ(snmp_notify_add(&c), 0);
    // The row constructor refuses informs; a row of that type can only be changed into one.
    snmp_notify_find(L(name), U(name))->type = type;
  }
  static void Community(const char* index, const char* name, const char* security_name,
                        const char* tag) {
    snmpCommunityConfig c{L(index),
                          U(index),
                          L(name),
                          U(name),
                          L(security_name),
                          U(security_name),
                          sizeof kEngineId,
                          kEngineId,
                          0,
                          U(""),
                          L(tag),
                          U(tag),
                          2,
                          SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_community_add(&c), 0);
  }
};

TEST_F(Notify, RequestChecks) {
  EXPECT_EQ(snmp_send_notification(nullptr), SNMP_RC_NULL_PTR);
  struct Case {
    int32_t generic, specific;
    uint32_t count;
    int32_t rc;
  };
  const Case cases[] = {
      {7, 0, 0, SNMP_RC_INVALID_TRAP_TYPE},
      {-1, 0, 0, SNMP_RC_INVALID_TRAP_TYPE},
      {3, 1, 0, SNMP_RC_INVALID_TRAP_TYPE},
      // authenticationFailure while snmpEnableAuthenTraps is disabled(2): nothing is sent.
      {SNMP_TRAP_AUTHENTICATION_FAILURE, 0, 0, SNMP_RC_OK},
      // The caller's bindings and the three the engine adds must fit the PDU record.
      {6, 1, kSnmpMaxBindings - 2, SNMP_RC_EXCEEDED_LIMITS},
  };
  std::vector<snmpBinding> bindings(kSnmpMaxBindings);
  for (const Case& c : cases) {
    snmpNotificationRequest r{nullptr, c.generic, c.specific, 0, c.count, bindings.data()};
    EXPECT_EQ(snmp_send_notification(&r), c.rc) << c.generic << "/" << c.specific << "/" << c.count;
  }
  EXPECT_TRUE(g_sent.empty());
}

// The active trap row selects its tagged, active targets whose access entry lets the
// notification through and, for community-based targets, that have a community.
TEST_F(Notify, RowsSelectTheTargets) {
  snmpContainer* value = snmp_create_value_container("eth0", 4, SNMP_TYPE_OCTET_STRING, 0);
  snmpBinding extra{0, snmp_create_oid_container("1.3.6.1.2.1.2.2.1.2.1"), value};
  snmpNotificationRequest link_up{nullptr, 3, 0, 4200, 1, &extra};
  EXPECT_EQ(snmp_send_notification(&link_up), 0);
  snmp_free_container(extra.oid);
  snmp_free_container(extra.value);
  const std::string v2 =
      " 1.3.6.1.6.3.1.1.4.1.0=1.3.6.1.6.3.1.1.5.4 1.3.6.1.2.1.2.2.1.2.1=eth0 "
      "1.3.6.1.6.3.1.1.4.3.0=" +
      std::string(kSnmpSysObjectId);
  // The SNMPv1 target gets a standard trap whose enterprise is the trailing
  // snmpTrapEnterprise.0, which is not sent.
  EXPECT_EQ(DescribeAll(), (std::vector<std::string>{
                               "1162 v1 trapcomm trapv2 id 1 uptime" + v2,
                               "1163 v0 v1comm trap " + std::string(kSnmpSysObjectId) +
                                   " 3 0 1.3.6.1.2.1.2.2.1.2.1=eth0",
                           }));
  ASSERT_EQ(g_sent.size(), 2u);
  snmp_test::MessageRecord v1;
  ASSERT_EQ(snmp_test::Decode(&v1, g_sent[1].octets), 0);
  EXPECT_EQ(v1.m.trap->time_stamp, 4200u);

  // Request ids go on from one notification to the next; an enterprise-specific trap
  // carries its enterprise.
  g_sent.clear();
  snmpContainer* enterprise = snmp_create_oid_container("1.3.6.1.4.1.32473.7");
  snmpNotificationRequest specific{enterprise, 6, 9, 0, 0, nullptr};
  EXPECT_EQ(snmp_send_notification(&specific), 0);
  snmp_free_container(enterprise);
  EXPECT_EQ(DescribeAll(),
            (std::vector<std::string>{
                "1162 v1 trapcomm trapv2 id 3 uptime 1.3.6.1.6.3.1.1.4.1.0=1.3.6.1.4.1.32473.7.0.9 "
                "1.3.6.1.6.3.1.1.4.3.0=1.3.6.1.4.1.32473.7",
                "1163 v0 v1comm trap 1.3.6.1.4.1.32473.7 6 9",
            }));
}

TEST_F(Notify, AuthenticationFailureFollowsTheSwitch) {
  snmpNotificationRequest failure{nullptr, SNMP_TRAP_AUTHENTICATION_FAILURE, 0, 0, 0, nullptr};
  int32_t enabled = 1, disabled = 2;
  snmpBinding on{0, snmp_create_oid_container("1.3.6.1.2.1.11.30.0"),
                 snmp_create_value_container(&enabled, 4, SNMP_TYPE_INTEGER, 0)};
  ASSERT_EQ(snmp_local_set(&on), 0);
  EXPECT_EQ(snmp_send_notification(&failure), 0);
  snmp_set_value_container(on.value, &disabled, 4, SNMP_TYPE_INTEGER, 0);
  ASSERT_EQ(snmp_local_set(&on), 0);
  EXPECT_EQ(snmp_send_notification(&failure), 0);
  snmp_free_container(on.oid);
  snmp_free_container(on.value);
  ASSERT_EQ(g_sent.size(), 2u);  // both targets, once
  EXPECT_NE(Describe(g_sent[0]).find("1.3.6.1.6.3.1.1.4.1.0=1.3.6.1.6.3.1.1.5.5"),
            std::string::npos);
  EXPECT_EQ(Describe(g_sent[1]), "1163 v0 v1comm trap " + std::string(kSnmpSysObjectId) + " 4 0");
}

// An SNMPv2 trap sent to an SNMPv1 target directly, one trap OID per case.
TEST_F(Notify, ConversionToSnmpV1) {
  struct Case {
    const char* trap_oid;
    const char* trailing_enterprise;  // null: no snmpTrapEnterprise.0 binding
    std::string expected;
  };
  const Case cases[] = {
      {"1.3.6.1.4.1.9999.0.7", nullptr, "trap 1.3.6.1.4.1.9999 6 7 1.3.6.1.2.1.1.5.0=x"},
      {"1.3.6.1.4.1.9999.7", nullptr, "trap 1.3.6.1.4.1.9999 6 7 1.3.6.1.2.1.1.5.0=x"},
      {"1.3.6.1.6.3.1.1.5.1", nullptr, "trap 1.3.6.1.6.3.1.1.5 0 0 1.3.6.1.2.1.1.5.0=x"},
      {"1.3.6.1.6.3.1.1.5.1", "1.3.6.1.4.1.9999", "trap 1.3.6.1.4.1.9999 0 0 1.3.6.1.2.1.1.5.0=x"},
      // Not under snmpTraps, though its text starts like it.
      {"1.3.6.1.6.3.1.1.50.1", nullptr, "trap 1.3.6.1.6.3.1.1.50 6 1 1.3.6.1.2.1.1.5.0=x"},
      {"1.3.6.1.6.3.1.1.5.3.1", nullptr, "trap 1.3.6.1.6.3.1.1.5.3 6 1 1.3.6.1.2.1.1.5.0=x"},
  };
  snmpTDomainAddress target = Loopback(2162);
  for (const Case& c : cases) {
    g_sent.clear();
    snmp_test::MessageRecord r(4);
    uint32_t ticks = 77;
    r.Add("1.3.6.1.2.1.1.3.0", snmp_create_value_container(&ticks, 4, SNMP_TYPE_TIMETICKS, 0));
    r.Add("1.3.6.1.6.3.1.1.4.1.0", snmp_create_value_container(c.trap_oid, 0, SNMP_TYPE_OID, 0));
    r.Add("1.3.6.1.2.1.1.5.0", snmp_create_value_container("x", 1, SNMP_TYPE_OCTET_STRING, 0));
    if (c.trailing_enterprise)
      r.Add("1.3.6.1.6.3.1.1.4.3.0",
            snmp_create_value_container(c.trailing_enterprise, 0, SNMP_TYPE_OID, 0));
    r.m.pdu->type = SNMP_PDU_TRAP_V2;
    EXPECT_EQ(snmp_send_pdu_with_community(&target, U("c"), 1, r.m.pdu), 0) << c.trap_oid;
    ASSERT_EQ(g_sent.size(), 1u) << c.trap_oid;
    EXPECT_EQ(Describe(g_sent[0]), "2162 v0 c " + c.expected) << c.trap_oid;
    // The PDU is the SNMPv2 trap again after the send.
    EXPECT_EQ(r.m.pdu->type, SNMP_PDU_TRAP_V2);
    EXPECT_EQ(r.m.pdu->binding_count, c.trailing_enterprise ? 4u : 3u);
  }
  // Without sysUpTime.0 and snmpTrapOID.0 in front there is nothing to convert.
  snmp_test::MessageRecord bad(2);
  bad.Add("1.3.6.1.2.1.1.5.0");
  bad.Add("1.3.6.1.6.3.1.1.4.1.0",
          snmp_create_value_container("1.3.6.1.6.3.1.1.5.1", 0, SNMP_TYPE_OID, 0));
  bad.m.pdu->type = SNMP_PDU_TRAP_V2;
  EXPECT_EQ(snmp_send_pdu_with_community(&target, U("c"), 1, bad.m.pdu), SNMP_RC_NOK);
}

TEST_F(Notify, PduWithoutCommunityUsesTheSetting) {
  snmpTDomainAddress target = Loopback(2163);
  snmp_test::MessageRecord r(2);
  uint32_t ticks = 1;
  r.Add("1.3.6.1.2.1.1.3.0", snmp_create_value_container(&ticks, 4, SNMP_TYPE_TIMETICKS, 0));
  r.Add("1.3.6.1.6.3.1.1.4.1.0",
        snmp_create_value_container("1.3.6.1.6.3.1.1.5.1", 0, SNMP_TYPE_OID, 0));
  r.m.pdu->type = SNMP_PDU_TRAP_V2;
  ASSERT_EQ(snmp_send_pdu_with_community(&target, nullptr, 0, r.m.pdu), 0);
  r.m.pdu->version = SNMP_VERSION_2C;
  ASSERT_EQ(snmp_send_pdu(r.m.pdu), 0);
  const char* expected =
      std::getenv("SNMP_DEFAULT_COMMUNITY") ? std::getenv("SNMP_DEFAULT_COMMUNITY") : "public";
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(Describe(g_sent[0]).substr(0, 8 + std::strlen(expected)),
            std::string("2163 v0 ") + expected);
  EXPECT_EQ(Describe(g_sent[1]).substr(0, 8 + std::strlen(expected)),
            std::string("2163 v1 ") + expected);
  // A PDU type that is no notification or request, and a model without a message format.
  r.m.pdu->type = SNMP_PDU_TRAP_V1;
  EXPECT_EQ(snmp_send_pdu(r.m.pdu), SNMP_RC_INVALID_PDU_TYPE);
  r.m.pdu->type = SNMP_PDU_TRAP_V2;
  r.m.pdu->version = 2;
  EXPECT_EQ(snmp_send_pdu(r.m.pdu), SNMP_RC_NOK);
}

// SNMPv1 traps carry the local agent address: IPv4 only, taken from the host address
// when the engine id is made.
TEST_F(Notify, LocalAgentAddress) {
  uint8_t id[32];
  uint8_t length = 0;
  ASSERT_EQ(get_my_engineID(id, &length), 0);
  snmpTransportAddress local{};
  ASSERT_EQ(snmp_get_local_address(&local), 0);
  if (length == 12) {
    EXPECT_EQ(std::memcmp(local.address, id + 5, 4), 0);  // an IPv4 host address
  }

  snmpTransportAddress documentation = snmp_string_to_address("192.0.2.7");
  ASSERT_EQ(snmp_set_local_address(&documentation), 0);
  snmpTransportAddress v6 = snmp_string_to_address("2001:db8::7");
  EXPECT_EQ(snmp_set_local_address(&v6), SNMP_RC_NOK);
  snmpTDomainAddress target = Loopback(2164);
  snmp_test::MessageRecord r(2);
  uint32_t ticks = 1;
  r.Add("1.3.6.1.2.1.1.3.0", snmp_create_value_container(&ticks, 4, SNMP_TYPE_TIMETICKS, 0));
  r.Add("1.3.6.1.6.3.1.1.4.1.0",
        snmp_create_value_container("1.3.6.1.6.3.1.1.5.1", 0, SNMP_TYPE_OID, 0));
  r.m.pdu->type = SNMP_PDU_TRAP_V2;
  ASSERT_EQ(snmp_send_pdu_with_community(&target, U("c"), 1, r.m.pdu), 0);
  ASSERT_EQ(g_sent.size(), 1u);
  snmp_test::MessageRecord trap;
  ASSERT_EQ(snmp_test::Decode(&trap, g_sent[0].octets), 0);
  EXPECT_EQ(std::memcmp(trap.m.trap->agent_address.address, documentation.address, 4), 0);
}

TEST_F(Notify, TagSearch) {
  std::vector<std::string> names;
  const snmpTargetAddr* t = nullptr;
  while ((t = snmp_taddr_next_by_tag(t ? &t->name : nullptr, 4, U("mgrs"))))
    names.emplace_back(reinterpret_cast<const char*>(t->name.octets), t->name.length);
  EXPECT_EQ(names, (std::vector<std::string>{"a-v2", "b-v1", "c-nocomm", "d-narrow", "e-off"}));
  snmpOctets unknown{3, const_cast<uint8_t*>(U("zzz"))};
  EXPECT_EQ(snmp_taddr_next_by_tag(&unknown, 4, U("mgrs")), nullptr);
  EXPECT_EQ(snmp_taddr_next_by_tag(nullptr, 0, U("")), nullptr);
  snmpTDomainAddress a = Loopback(1);
  snmpTargetAddrConfig dup{4, U("a-v2"), &a, 1500, 3, 0, U(""), 0, U(""), 2, 1, 484};
  EXPECT_EQ(snmp_taddr_add(&dup), SNMP_RC_DUPLICATE);
  snmpTargetAddrConfig longname{
      33, U("123456789012345678901234567890123"), &a, 1500, 3, 0, U(""), 0, U(""), 2, 1, 484};
  EXPECT_EQ(snmp_taddr_add(&longname), SNMP_RC_INCORRECT_LENGTH);
}

TEST_F(Notify, EngineResetByType) {
  struct Case {
    int32_t type;
    int32_t rc;
    bool mpd_zeroed;
  };
  const Case cases[] = {{1, 0, true},
                        {2, 0, true},
                        {3, 0, false},
                        {0, SNMP_RC_INVALID_RESET_TYPE, false},
                        {4, SNMP_RC_INVALID_RESET_TYPE, false}};
  for (const Case& c : cases) {
    snmp_group_increment(SNMP_IN_PKTS);
    snmp_mpd_increment(SNMP_INVALID_MSGS);
    snmp_target_increment(SNMP_UNKNOWN_CONTEXTS);
    uint32_t packets = snmp_group_value(SNMP_IN_PKTS);
    uint32_t invalid = snmp_mpd_value(SNMP_INVALID_MSGS);
    uint32_t contexts = snmp_target_counter(SNMP_UNKNOWN_CONTEXTS);
    EXPECT_EQ(snmp_engine_reset(c.type), c.rc) << c.type;
    EXPECT_EQ(snmp_group_value(SNMP_IN_PKTS), c.rc == 0 ? 0u : packets) << c.type;
    EXPECT_EQ(snmp_mpd_value(SNMP_INVALID_MSGS), c.mpd_zeroed ? 0u : invalid) << c.type;
    EXPECT_EQ(snmp_target_counter(SNMP_UNKNOWN_CONTEXTS), c.mpd_zeroed ? 0u : contexts) << c.type;
    EXPECT_EQ(snmp_group_value(SNMP_ENABLE_AUTHEN_TRAPS), 2u) << c.type;
  }
}

TEST(EngineStart, VersionTextFollowsTheSwitches) {
  testing::internal::CaptureStdout();
  ASSERT_EQ(snmp_init_vortrap(), 0);
  std::string printed = testing::internal::GetCapturedStdout();
  bool asked = std::getenv("SNMP_PRINTF") && std::string(std::getenv("SNMP_PRINTF")) != "0";
  EXPECT_EQ(printed, asked ? std::string(kSnmpEngineVersion) + "\n" : "");
}

}  // namespace
