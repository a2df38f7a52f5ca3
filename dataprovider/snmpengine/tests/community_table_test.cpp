// The community table: the incoming mapping of a community message to its security name
// and context, the table and the snmpTargetAddrExtTable columns as managed objects
// through the responder's set phases, the change list, aging and the dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_message.h"
#include "gnxhost/snmp_print.h"
#include "gnxhost/snmp_targets.h"
#include "gnxhost/snmp_vacm.h"
#include "snmp_test_util.h"
#include "table_request.h"

using namespace gnxhost;
using snmp_test::Int;
using snmp_test::Oid;
using snmp_test::Str;

namespace {

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint32_t L(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }

const uint8_t kEngineId[] = {0x80, 0x00, 0x7e, 0xd9, 0x04, 'c', 'o', 'm', 'm'};
const uint8_t kOtherEngine[] = {0x80, 0x00, 0x7e, 0xd9, 0x04, 'e', 'l', 's', 'e'};

using Binding = std::pair<std::string, snmp_test::TableValue>;

const std::string kCommunity = "1.3.6.1.6.3.18.1";
std::string Implied(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += "." + std::to_string(c);
  return out;
}
std::string CommunityCol(int c, const std::string& index) {
  return kCommunity + ".1.1." + std::to_string(c) + Implied(index);
}
std::string ExtCol(int c, const std::string& name) {
  return kCommunity + ".2.1." + std::to_string(c) + Implied(name);
}
std::string AddrCol(int c, const std::string& name) {
  return "1.3.6.1.6.3.12.1.2.1." + std::to_string(c) + Implied(name);
}

struct Result {
  int32_t status;
  int32_t index;
};
Result Set(const std::vector<Binding>& bindings) {
  Result r{0, 0};
  r.status = snmp_test::TableSet(bindings, "admin", &r.index);
  return r;
}
std::string Ask(uint8_t type, const std::string& oid) {
  return snmp_test::TableAsk(type, oid, "admin");
}
std::string Get(const std::string& oid) {
  std::string a = Ask(SNMP_PDU_GET, oid);
  return a.substr(a.find(" = ") + 3);
}

snmpTDomainAddress V4(uint32_t domain, const uint8_t (&ip)[4], uint16_t port) {
  snmpTDomainAddress a{};
  a.domain = domain;
  a.address.family = SNMP_FAMILY_IPV4;
  std::memcpy(a.address.address, ip, 4);
  a.port = port;
  return a;
}
// The IPv4-mapped IPv6 form ::ffff:a.b.c.d.
snmpTDomainAddress Mapped(const uint8_t (&ip)[4], uint16_t port) {
  snmpTDomainAddress a{};
  a.domain = SNMP_TDOMAIN_UDP_IPV6;
  a.address.family = SNMP_FAMILY_IPV6;
  a.address.address[10] = a.address.address[11] = 0xff;
  std::memcpy(a.address.address + 12, ip, 4);
  a.port = port;
  return a;
}

void AddTarget(const char* name, const snmpTDomainAddress& address, const char* tags,
               int32_t status = SNMP_ROW_ACTIVE, uint32_t mms = 484,
               const snmpTDomainAddress* tmask = nullptr) {
  snmpTargetAddrConfig c{L(name), U(name), &address, 1500,   3,   L(tags), U(tags),
                         1,       U("p"),  3,        status, mms, tmask};
  ASSERT_EQ(snmp_taddr_add(&c), 0) << name;
}

void AddCommunity(const char* index, const char* name, const char* security_name, const char* tag,
                  int32_t status = SNMP_ROW_ACTIVE, const uint8_t* engine = kEngineId,
                  const char* context = "") {
  snmpCommunityConfig c{L(index),         U(index),         L(name), U(name),    L(security_name),
                        U(security_name), sizeof kEngineId, engine,  L(context), U(context),
                        L(tag),           U(tag),           3,       status};
  ASSERT_EQ(snmp_community_add(&c), 0) << index;
}

// A received community message, mapped from a source; "rc securityName".
std::string MapIncoming(const char* community, const snmpTDomainAddress& source,
                        uint8_t pdu_type = SNMP_PDU_GET, int32_t* max_size = nullptr) {
  snmpMessage m{};
  uint8_t buffer[64];
  std::memcpy(buffer, community, L(community));
  m.community = buffer;
  m.community_length = L(community);
  m.pdu_type = pdu_type;
  m.msg_max_size = 1500;
  int32_t rc = snmp_community_to_security(&source, &m);
  if (max_size) *max_size = m.msg_max_size;
  std::string out = std::to_string(rc);
  if (rc == 0) out += " " + std::string(reinterpret_cast<char*>(m.user_name), m.user_name_length);
  return out;
}

class CommunityTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(snmp_test::ConfigureAgentEngine(kEngineId, sizeof kEngineId), 0);
    ASSERT_EQ(snmp_community_init_mib(), 0);
    ASSERT_EQ(snmp_target_init(), 0);
    snmp_context_add(0, nullptr);
    snmp_vacm_add_view_text("all", "1.3.6.1", nullptr, SNMP_VIEW_INCLUDED, 3);
    snmpVacmGroupConfig g{2, 5, U("admin"), 6, U("admins"), 3, SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_group_add(&g), 0);
    snmpVacmAccessConfig a{6, U("admins"), 0, U(""),          2, 1, 1, 3, U("all"), 3, U("all"),
                           3, U("all"),    3, SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_access_add(&a), 0);
  }
  static void TearDownTestSuite() { snmp_dynconf_free_all(); }
  void SetUp() override {
    snmp_community_delete_all();
    snmp_taddr_clear();
    snmp_dynconf_free_all();
    ASSERT_EQ(snmp_dynconf_init(), 0);
  }
};

TEST_F(CommunityTableTest, IncomingMappings) {
  const uint8_t net1[4] = {192, 0, 2, 1};
  const uint8_t net9[4] = {192, 0, 2, 9};
  const uint8_t lan[4] = {10, 1, 2, 3};
  const uint8_t lan_other[4] = {10, 1, 7, 3};
  AddTarget("mgr", V4(SNMP_TDOMAIN_UDP, net1, 162), "managers");
  AddTarget("mgr-off", V4(SNMP_TDOMAIN_UDP, net9, 162), "managers", SNMP_ROW_NOT_IN_SERVICE);
  AddTarget("mapped", Mapped(net9, 1161), "mapped");
  AddTarget("v6only", Mapped(lan, 5000), "");
  // A definition's mask: any host of 10.1.x.x, any port.
  snmpTDomainAddress mask{};
  mask.domain = SNMP_TDOMAIN_UDP;
  mask.address.family = SNMP_FAMILY_IPV4;
  mask.address.address[0] = mask.address.address[1] = 0xff;
  AddTarget("lan", V4(SNMP_TDOMAIN_UDP, lan, 161), "lan", SNMP_ROW_ACTIVE, 2000, &mask);
  EXPECT_EQ(Get(ExtCol(1, "lan")).substr(0, 10), "0x00000001");  // the family word first
  // A mask of another domain than its address's is refused.
  snmpTDomainAddress other_mask = mask;
  other_mask.domain = SNMP_TDOMAIN_UDP_IPV6;
  const snmpTDomainAddress lan_address = V4(SNMP_TDOMAIN_UDP, lan, 161);
  snmpTargetAddrConfig refused{3, U("bad"), &lan_address, 1500,       3, 0, nullptr, 1, U("p"),
                               3, 1,        484,          &other_mask};
  EXPECT_EQ(snmp_taddr_add(&refused), SNMP_RC_INCONSISTENT_VALUE);
  AddCommunity("a1", "public", "first", "");
  AddCommunity("a2", "public", "second", "");
  AddCommunity("b", "ops", "operator", "managers");
  AddCommunity("c", "lan", "lanuser", "lan");
  AddCommunity("d", "nowhere", "nobody", "notag");
  AddCommunity("e", "idle", "idler", "", SNMP_ROW_NOT_IN_SERVICE);
  AddCommunity("f", "mapped", "mapper", "mapped");
  AddCommunity("g", "foreign", "alien", "", SNMP_ROW_ACTIVE, kOtherEngine);
  AddCommunity("h", "ctx", "ctxuser", "", SNMP_ROW_ACTIVE, kEngineId, "unknown");

  struct Case {
    const char* what;
    const char* community;
    snmpTDomainAddress source;
    uint8_t pdu_type;
    std::string result;
  };
  const Case cases[] = {
      {"the smaller index of two rows", "public", V4(SNMP_TDOMAIN_UDP, lan, 1), SNMP_PDU_GET,
       "0 first"},
      {"a tag's active target", "ops", V4(SNMP_TDOMAIN_UDP, net1, 162), SNMP_PDU_GET, "0 operator"},
      {"UDP over IPv4 as UDP", "ops", V4(SNMP_TDOMAIN_UDP_IPV4, net1, 162), SNMP_PDU_GET,
       "0 operator"},
      {"an IPv4-mapped IPv6 source", "ops", Mapped(net1, 162), SNMP_PDU_GET, "0 operator"},
      {"another port", "ops", V4(SNMP_TDOMAIN_UDP, net1, 163), SNMP_PDU_GET, "-14"},
      {"an inactive target of the tag", "ops", V4(SNMP_TDOMAIN_UDP, net9, 162), SNMP_PDU_GET,
       "-14"},
      {"a target written mapped, an IPv4 source", "mapped", V4(SNMP_TDOMAIN_UDP, net9, 1161),
       SNMP_PDU_GET, "0 mapper"},
      {"under the TMask", "lan", V4(SNMP_TDOMAIN_UDP, lan_other, 40000), SNMP_PDU_GET, "0 lanuser"},
      {"outside the TMask", "lan", V4(SNMP_TDOMAIN_UDP, net1, 161), SNMP_PDU_GET, "-14"},
      {"a tag no target carries", "nowhere", V4(SNMP_TDOMAIN_UDP, net1, 162), SNMP_PDU_GET, "-14"},
      {"an inactive row", "idle", V4(SNMP_TDOMAIN_UDP, net1, 162), SNMP_PDU_GET, "-14"},
      {"no such community", "private", V4(SNMP_TDOMAIN_UDP, net1, 162), SNMP_PDU_GET, "-14"},
      {"a community that only starts alike", "publ", V4(SNMP_TDOMAIN_UDP, net1, 1), SNMP_PDU_GET,
       "-14"},
      {"a request for another engine", "foreign", V4(SNMP_TDOMAIN_UDP, net1, 1), SNMP_PDU_SET,
       "-62"},
      {"a trap for another engine", "foreign", V4(SNMP_TDOMAIN_UDP, net1, 1), SNMP_PDU_TRAP_V2,
       "0 alien"},
      {"a request in an unknown context", "ctx", V4(SNMP_TDOMAIN_UDP, net1, 1), SNMP_PDU_GETNEXT,
       "-71"},
      {"a report in an unknown context", "ctx", V4(SNMP_TDOMAIN_UDP, net1, 1), SNMP_PDU_REPORT,
       "0 ctxuser"},
      {"a PDU type outside SNMP's", "public", V4(SNMP_TDOMAIN_UDP, net1, 1), 0x99, "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MapIncoming(c.community, c.source, c.pdu_type), c.result);
  }
  // The matched target's MMS becomes the message's maximum size.
  int32_t max_size = 0;
  EXPECT_EQ(MapIncoming("lan", V4(SNMP_TDOMAIN_UDP, lan_other, 1), SNMP_PDU_GET, &max_size),
            "0 lanuser");
  EXPECT_EQ(max_size, 2000);
}

TEST_F(CommunityTableTest, OutgoingMappingMatchesAMappedTarget) {
  const uint8_t ip[4] = {192, 0, 2, 5};
  AddTarget("m", Mapped(ip, 162), "traps");
  AddCommunity("t", "trapcomm", "notifier", "traps");
  snmpPdu* pdu = snmp_alloc_pdu(SNMP_VERSION_2C, 1);
  snmpTDomainAddress destination = V4(SNMP_TDOMAIN_UDP, ip, 162);
  pdu->address = &destination;
  pdu->security_name = static_cast<uint8_t*>(std::malloc(8));
  std::memcpy(pdu->security_name, "notifier", 8);
  pdu->security_name_length = 8;
  pdu->context_engine_id = static_cast<uint8_t*>(std::malloc(sizeof kEngineId));
  std::memcpy(pdu->context_engine_id, kEngineId, sizeof kEngineId);
  pdu->context_engine_id_length = sizeof kEngineId;
  EXPECT_EQ(snmp_community_for_target(pdu), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pdu->community), pdu->community_length),
            "trapcomm");
  destination.port = 163;
  EXPECT_EQ(snmp_community_for_target(pdu), SNMP_RC_NOT_FOUND);
  pdu->address = nullptr;
  snmp_free_pdu(pdu);
}

TEST_F(CommunityTableTest, RowsBySet) {
  // createAndWait leaves a row not ready until both names are set.
  EXPECT_EQ(Set({{CommunityCol(8, "c1"), Int(5)}}).status, 0);
  EXPECT_EQ(Get(CommunityCol(8, "c1")), "3");
  EXPECT_EQ(Get(CommunityCol(2, "c1")), "");
  EXPECT_EQ(Get(CommunityCol(7, "c1")), "3");
  EXPECT_EQ(Ask(SNMP_PDU_GET, CommunityCol(4, "c1")),
            CommunityCol(4, "c1") + " = 0x80007ed904636f6d6d");
  EXPECT_EQ(Set({{CommunityCol(2, "c1"), Str("sesame")}}).status, 0);
  EXPECT_EQ(Set({{CommunityCol(8, "c1"), Int(1)}}).status, 12);
  EXPECT_EQ(Set({{CommunityCol(3, "c1"), Str("opener")}, {CommunityCol(8, "c1"), Int(1)}}).status,
            0);
  EXPECT_EQ(Get(CommunityCol(8, "c1")), "1");
  const snmpTDomainAddress anywhere{SNMP_TDOMAIN_UDP, {SNMP_FAMILY_IPV4, {127, 0, 0, 1}}, 1};
  EXPECT_EQ(MapIncoming("sesame", anywhere), "0 opener");
  // createAndGo without the names is refused and leaves no row.
  EXPECT_EQ(Set({{CommunityCol(8, "c2"), Int(4)}}).status, 12);
  EXPECT_EQ(Get(CommunityCol(8, "c2")), "noSuchInstance");
  // The committed row is in the change list, and a destroy takes it out.
  auto committed = [] {
    size_t n = 0;
    for (const snmpDynConfEntryView& e : snmp_dynconf_entries())
      n += e.type == SNMP_DYNCONF_COMMUNITY && e.committed;
    return n;
  };
  EXPECT_EQ(committed(), 1u);
  EXPECT_EQ(Set({{CommunityCol(8, "c1"), Int(6)}}).status, 0);
  EXPECT_EQ(Get(CommunityCol(8, "c1")), "noSuchInstance");
  EXPECT_EQ(committed(), 0u);
  // A context name no configuration line can hold fails the request; "-" is the default
  // context and is kept empty in the list.
  EXPECT_EQ(Set({{CommunityCol(2, "c3"), Str("x")},
                 {CommunityCol(3, "c3"), Str("y")},
                 {CommunityCol(5, "c3"), Str("ctx")},
                 {CommunityCol(8, "c3"), Int(4)}})
                .status,
            5);
  EXPECT_EQ(Get(CommunityCol(8, "c3")), "noSuchInstance");
  EXPECT_EQ(Set({{CommunityCol(2, "c3"), Str("x")},
                 {CommunityCol(3, "c3"), Str("y")},
                 {CommunityCol(5, "c3"), Str("-")},
                 {CommunityCol(8, "c3"), Int(4)}})
                .status,
            0);
  for (const snmpDynConfEntryView& e : snmp_dynconf_entries()) {
    if (e.type == SNMP_DYNCONF_COMMUNITY && e.committed) {
      EXPECT_EQ(static_cast<const snmpCommunityRow*>(e.committed)->context_name.length, 0u);
    }
  }
}

TEST_F(CommunityTableTest, ColumnRules) {
  // Without a change list, what a configuration line can hold does not limit the columns.
  snmp_dynconf_free_all();
  AddCommunity("c", "name", "sec", "");
  const uint8_t ip[4] = {127, 0, 0, 1};
  AddTarget("defined", V4(SNMP_TDOMAIN_UDP, ip, 162), "");
  ASSERT_EQ(Set({{AddrCol(9, "t"), Int(5)},
                 {AddrCol(2, "t"), Oid("1.3.6.1.6.1.1")},
                 {AddrCol(3, "t"), Str(std::string("\x7f\x00\x00\x01\x00\xa2", 6))}})
                .status,
            0);
  struct Case {
    const char* what;
    Binding binding;
    int32_t status;
  };
  const Case cases[] = {
      {"a name of 256 octets", {CommunityCol(2, "c"), Str(std::string(256, 'n'))}, 8},
      {"a name of 255 octets", {CommunityCol(2, "c"), Str(std::string(255, 'n'))}, 0},
      {"an empty security name", {CommunityCol(3, "c"), Str("")}, 8},
      {"a security name of 33 octets", {CommunityCol(3, "c"), Str(std::string(33, 's'))}, 8},
      {"an engine id of 4 octets", {CommunityCol(4, "c"), Str("abcd")}, 8},
      {"an engine id of 5 octets", {CommunityCol(4, "c"), Str("abcde")}, 0},
      {"a context name of 33 octets", {CommunityCol(5, "c"), Str(std::string(33, 'x'))}, 8},
      {"a tag of 256 octets", {CommunityCol(6, "c"), Str(std::string(256, 't'))}, 8},
      {"the name as a number", {CommunityCol(2, "c"), Int(1)}, 7},
      {"row status notReady", {CommunityCol(8, "c"), Int(3)}, 10},
      {"column 1", {CommunityCol(1, "c"), Str("c")}, 11},
      {"an index of 33 octets", {CommunityCol(8, std::string(33, 'i')), Int(5)}, 11},
      {"table 3", {kCommunity + ".3.1.1.99", Int(5)}, 6},
      {"MMS 483", {ExtCol(2, "t"), Int(483)}, 10},
      {"MMS 0", {ExtCol(2, "t"), Int(0)}, 0},
      {"MMS 484", {ExtCol(2, "t"), Int(484)}, 0},
      {"MMS as text", {ExtCol(2, "t"), Str("484")}, 7},
      {"a TMask of another length", {ExtCol(1, "t"), Str("\xff\xff\xff")}, 12},
      {"a TMask of the address's length",
       {ExtCol(1, "t"), Str(std::string("\xff\xff\xff\x00\x00\x00", 6))},
       0},
      {"an empty TMask", {ExtCol(1, "t"), Str("")}, 0},
      {"a TMask of an active row", {ExtCol(1, "defined"), Str("")}, 12},
      {"an address row that is not there", {ExtCol(2, "none"), Int(0)}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Set({c.binding}).status, c.status);
  }
  EXPECT_EQ(Get(CommunityCol(4, "c")), "abcde");
  EXPECT_EQ(Get(ExtCol(2, "t")), "484");
  EXPECT_EQ(Get(ExtCol(2, "defined")), "484");
  // A failed binding leaves the address row's earlier change of the request undone.
  EXPECT_EQ(Set({{ExtCol(2, "t"), Int(9000)}, {ExtCol(1, "t"), Str("x")}}).status, 12);
  EXPECT_EQ(Get(ExtCol(2, "t")), "484");
  // A readOnly row refuses every column.
  AddCommunity("ro", "n", "s", "");
  snmp_community_find(2, U("ro"))->storage_type = 5;
  EXPECT_EQ(Set({{CommunityCol(6, "ro"), Str("t")}}).status, 17);
}

TEST_F(CommunityTableTest, WalkOrder) {
  AddCommunity("b", "n2", "s2", "");
  AddCommunity("a", "n1", "s1", "");
  const uint8_t ip[4] = {127, 0, 0, 1};
  AddTarget("t", V4(SNMP_TDOMAIN_UDP, ip, 162), "");
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, kCommunity), CommunityCol(2, "a") + " = n1");
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, CommunityCol(2, "a")), CommunityCol(2, "b") + " = n2");
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, CommunityCol(2, "b")), CommunityCol(3, "a") + " = s1");
  // From the last row's status column to the snmpTargetAddrExtTable.
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, CommunityCol(8, "b")), ExtCol(1, "t") + " = ");
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, ExtCol(1, "t")), ExtCol(2, "t") + " = 484");
  EXPECT_NE(Ask(SNMP_PDU_GETNEXT, ExtCol(2, "t")).find("endOfMibView"), std::string::npos);
}

TEST_F(CommunityTableTest, AgingRemovesUnfinishedRows) {
  EXPECT_EQ(Set({{CommunityCol(8, "late"), Int(5)}}).status, 0);
  AddCommunity("done", "n", "s", "");
  snmp_community_age();
  EXPECT_EQ(Get(CommunityCol(8, "late")), "3");
  snmp_community_age();
  EXPECT_EQ(Get(CommunityCol(8, "late")), "noSuchInstance");
  EXPECT_EQ(Get(CommunityCol(8, "done")), "1");
}

TEST_F(CommunityTableTest, ChangeTraceNamesPhasesNotContent) {
  snmp_set_config_trace(true);
  const std::string trace = snmp_test::Printed([] {
    Set({{CommunityCol(2, "c"), Str("s3cret")},
         {CommunityCol(3, "c"), Str("sec")},
         {CommunityCol(8, "c"), Int(4)}});
    Set({{CommunityCol(8, "c"), Int(2)}});
  });
  snmp_set_config_trace(false);
  EXPECT_EQ(trace,
            "Dyn.Conf: remote_snmp_community set invoked\n"
            "Dyn. Conf: operation : 177 Status : 1\n"
            "Dyn.Conf: remote_snmp_community set invoked\n"
            "Dyn. Conf: operation : 174 Status : 1\n");
  EXPECT_EQ(trace.find("s3cret"), std::string::npos);
}

TEST_F(CommunityTableTest, DumpAndPrintersMaskTheCommunity) {
  AddCommunity("idx", "s3cret-community", "sec", "tag");
  const std::string text = snmp_test::Printed(snmp_community_dump);
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_EQ(text.substr(0, text.find("    CommunityName:")),
            "Current snmpCommunityTable:\n  entry: idx\n");
  EXPECT_NE(text.find("    SecurtyName:     sec\n"
                      "    ContextEngineID: 80007ed904636f6d6d\n"
                      "    ContextName:     \n"
                      "    Tag:             tag\n"),
            std::string::npos)
      << text;
  static snmpCommunityConfig config{};
  config.index_length = 3;
  config.index = U("idx");
  config.name_length = 6;
  config.name = U("secret");
  EXPECT_EQ(snmp_test::Printed([] { snmp_community_print_index(&config); }),
            "communityIndex: idx\n");
  static snmpTargetAddrConfig addr{};
  addr.name_length = 3;
  addr.name = U("mgr");
  EXPECT_EQ(snmp_test::Printed([] { snmp_taddr_print_name(&addr); }), "addrName: mgr\n");
  static snmpTargetParamsConfig params{};
  params.name_length = 2;
  params.name = U("v2");
  EXPECT_EQ(snmp_test::Printed([] { snmp_tparams_print_name(&params); }), "paramsName: v2\n");
}

}  // namespace
