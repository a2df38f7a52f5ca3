// The target tables as managed objects, through the responder's set phases: address and
// parameters rows created, their column rules, the scalars and the walk order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_engine.h"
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

// Casts the pointer only. The engine's structs and lookups take a length beside it, counted by
// hand at each use, as in 5, U("admin").
const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

const std::string kTarget = "1.3.6.1.6.3.12.1";
// Turns a row name into an index with one sub-identifier for each octet and no length in front:
// "mgr" gives ".109.103.114". Reading through unsigned char keeps octets above 127 from turning
// negative in to_string.
std::string Implied(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += "." + std::to_string(c);
  return out;
}
// Builds the full instance identifier of one column in one address row. Column 9 of "mgr" becomes
// 1.3.6.1.6.3.12.1.2.1.9.109.103.114.
std::string AddrCol(int c, const std::string& name) {
  return kTarget + ".2.1." + std::to_string(c) + Implied(name);
}
std::string ParamsCol(int c, const std::string& name) {
  return kTarget + ".3.1." + std::to_string(c) + Implied(name);
}
const std::string kUdp = "1.3.6.1.6.1.1";
// Four address octets, then the port with its high octet first: 0x00a2 is 162. The explicit length
// of 6 is needed because the literal holds zero octets, at the first of which a plain C string
// would end.
const std::string kLoopback162 = std::string("\x7f\x00\x00\x01\x00\xa2", 6);

// Sends the bindings as one request, so they succeed or fail together, and returns the SNMP error
// status, 0 for success. The name "admin" must match the group entry made in SetUpTestSuite.
int32_t Set(const std::vector<std::pair<std::string, snmp_test::TableValue>>& b) {
  return snmp_test::TableSet(b, "admin");
}
std::string Ask(uint8_t type, const std::string& oid) {
  return snmp_test::TableAsk(type, oid, "admin");
}
// Keeps what follows " = " in an answer of the form "oid = value", so tests can compare the bare
// value.
std::string Get(const std::string& oid) {
  std::string a = Ask(SNMP_PDU_GET, oid);
  return a.substr(a.find(" = ") + 3);
}

// Gives the engine the same instant on every call, so that results do not depend on when or how
// slowly the suite runs.
int64_t TestClock() { return 1700000000; }

class TargetTableTest : public ::testing::Test {
 protected:
  // Builds once what the whole suite shares: the view "all", the group that holds "admin", and the
  // group's access to that view. The rows of the target tables are not made here, because SetUp
  // clears them before each test.
  static void SetUpTestSuite() {
    snmp_engine_set_clock(TestClock);
    ASSERT_EQ(snmp_target_init(), 0);
    snmp_context_add(0, nullptr);
    snmp_vacm_add_view_text("all", "1.3.6.1", nullptr, SNMP_VIEW_INCLUDED, 3);
    // Each number in front of a name is its length. The security model is 2 here and in the access
    // entry below; the two must agree for "admin" to reach the view.
    snmpVacmGroupConfig g{2, 5, U("admin"), 6, U("admins"), 3, SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_group_add(&g), 0);
    // The view "all" is named three times, for reading, writing and notifying, so that access
    // control does not refuse the tests' requests and the statuses they see come from the tables'
    // own rules.
    snmpVacmAccessConfig a{6, U("admins"), 0, U(""),          2, 1, 1, 3, U("all"), 3, U("all"),
                           3, U("all"),    3, SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_access_add(&a), 0);
  }
  static void TearDownTestSuite() { snmp_engine_set_clock(nullptr); }
  // Names such as "mgr" and "p" return in several tests, so both tables and the list of changes
  // start empty each time. Without this a create request could meet a row left by an earlier test.
  void SetUp() override {
    snmp_taddr_clear();
    snmp_tparams_clear();
    snmp_dynconf_free_all();
    ASSERT_EQ(snmp_dynconf_init(), 0);
  }
};

TEST_F(TargetTableTest, AddressRowsByCreateAndGo) {
  // Row status 4 is createAndGo: the row must be complete by the end of this one request. It is,
  // because the domain, the address and the parameters name (columns 2, 3 and 7) come along with
  // it.
  EXPECT_EQ(Set({{AddrCol(9, "mgr"), Int(4)},
                 {AddrCol(2, "mgr"), Oid(kUdp)},
                 {AddrCol(3, "mgr"), Str(kLoopback162)},
                 {AddrCol(6, "mgr"), Str("ops")},
                 {AddrCol(7, "mgr"), Str("v2")}}),
            0);
  const snmpTargetAddr* row = snmp_taddr_lookup(3, U("mgr"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->row_status, 1);
  EXPECT_EQ(row->address.port, 162);
  EXPECT_EQ(row->address.address.address[0], 127);
  EXPECT_EQ(Get(AddrCol(3, "mgr")), "0x7f00000100a2");
  // The time-out was not among the bindings, so this is the default of a new row.
  EXPECT_EQ(Get(AddrCol(4, "mgr")), "1500");
  // A search for the tag "ops" from the start of the table finds the row, so the tag list written
  // through column 6 serves the lookup by tag too.
  EXPECT_EQ(snmp_taddr_next_by_tag(nullptr, 3, U("ops")), row);
  // Without the parameters name the row is not complete, and no row remains.
  EXPECT_EQ(Set({{AddrCol(9, "half"), Int(4)},
                 {AddrCol(2, "half"), Oid(kUdp)},
                 {AddrCol(3, "half"), Str(kLoopback162)}}),
            12);
  // The status alone would not show whether the half-made row was taken out again, so the table is
  // asked as well.
  EXPECT_EQ(snmp_taddr_lookup(4, U("half")), nullptr);
  // The committed row is in the change list.
  bool listed = false;
  for (const snmpDynConfEntryView& e : snmp_dynconf_entries())
    listed = listed || (e.type == SNMP_DYNCONF_TARGET_ADDR && e.committed);
  EXPECT_TRUE(listed);
}

// Runs the cases in order against the same two rows, "mgr" and "p". Accepted values stay, so the
// checks after the loop depend on what the cases wrote and on their order.
TEST_F(TargetTableTest, ColumnRules) {
  ASSERT_EQ(Set({{AddrCol(9, "mgr"), Int(4)},
                 {AddrCol(2, "mgr"), Oid(kUdp)},
                 {AddrCol(3, "mgr"), Str(kLoopback162)},
                 {AddrCol(7, "mgr"), Str("v2")}}),
            0);
  // Row status 5 is createAndWait. It leaves "p" inactive, so the cases below can still change its
  // models.
  ASSERT_EQ(Set({{ParamsCol(7, "p"), Int(5)}}), 0);
  struct Case {
    const char* name;
    std::pair<std::string, snmp_test::TableValue> binding;
    int32_t status;
  };
  // The expected numbers are SNMP error statuses: 7 wrongType, 8 wrongLength, 10 wrongValue, 11
  // noCreation and 12 inconsistentValue. The same column can give different ones: the address
  // column answers 7 octets with 8, 30 octets with 10, and a well-formed value on an active row
  // with 12.
  const Case cases[] = {
      {"an unknown domain", {AddrCol(2, "new"), Oid("1.3.6.1.6.1.2")}, 10},
      {"a TAddress of 7 octets", {AddrCol(3, "new"), Str(std::string(7, 'a'))}, 8},
      {"a TAddress of 30 octets", {AddrCol(3, "new"), Str(std::string(30, 'a'))}, 10},
      {"the domain of an active row", {AddrCol(2, "mgr"), Oid(kUdp)}, 12},
      {"the address of an active row", {AddrCol(3, "mgr"), Str(kLoopback162)}, 12},
      {"the time-out of an active row", {AddrCol(4, "mgr"), Int(300)}, 0},
      {"a retry count of 256", {AddrCol(5, "mgr"), Int(256)}, 10},
      {"a parameters name of 33 octets", {AddrCol(7, "mgr"), Str(std::string(33, 'p'))}, 8},
      {"the domain as text", {AddrCol(2, "mgr"), Str(kUdp)}, 7},
      {"security level 4", {ParamsCol(5, "p"), Int(4)}, 10},
      {"message model 3", {ParamsCol(2, "p"), Int(3)}, 0},
      {"security model 3", {ParamsCol(3, "p"), Int(3)}, 0},
      {"security model 4", {ParamsCol(3, "p"), Int(4)}, 10},
      {"a counter", {kTarget + ".4.0", Int(1)}, 7},
      {"the spin lock with another value", {kTarget + ".1.0", Int(1)}, 12},
      {"a name of 33 octets", {AddrCol(9, std::string(33, 'n')), Int(5)}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is a request of its own, so a refused one cannot undo another.
    EXPECT_EQ(Set({c.binding}), c.status);
  }
  // The 300 comes from the accepted time-out case; the refusals after it did not disturb the row.
  EXPECT_EQ(Get(AddrCol(4, "mgr")), "300");
  // Three refused values were aimed at "new", and none of them left a row behind.
  EXPECT_EQ(Get(AddrCol(9, "new")), "noSuchInstance");
  // A params row created by a Set reads model 0 and an empty name until written.
  EXPECT_EQ(Get(ParamsCol(4, "p")), "");
  // 3 is notReady: the cases gave "p" its two models, but its security name and level have not
  // been written.
  EXPECT_EQ(Get(ParamsCol(7, "p")), "3");
  EXPECT_EQ(Set({{ParamsCol(4, "p"), Str("public")},
                 {ParamsCol(5, "p"), Int(1)},
                 {ParamsCol(7, "p"), Int(1)}}),
            0);
  EXPECT_EQ(Get(ParamsCol(7, "p")), "1");
  // Changes to an active params row's security are refused.
  EXPECT_EQ(Set({{ParamsCol(4, "p"), Str("other")}}), 12);
}

TEST_F(TargetTableTest, WalkOrderAndSpinLock) {
  // Read first, because the test does not rely on a particular starting value of the lock.
  std::string lock = Get(kTarget + ".1.0");
  // The lock accepts only the value it holds now, and then moves on by one: a lock of 7 is set
  // with 7 and reads 8 afterwards.
  EXPECT_EQ(Set({{kTarget + ".1.0", Int(std::stoi(lock))}}), 0);
  EXPECT_EQ(Get(kTarget + ".1.0"), std::to_string(std::stoll(lock) + 1));
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, kTarget), kTarget + ".1.0 = " + Get(kTarget + ".1.0"));
  snmpTDomainAddress address{};
  address.domain = SNMP_TDOMAIN_UDP_IPV6;
  // The row names the parameters "p" although no such params row exists after SetUp; the add still
  // succeeds.
  snmpTargetAddrConfig c{1, U("a"), &address, 1500, 3, 0, nullptr, 1, U("p"), 3, 1, 484};
  ASSERT_EQ(snmp_taddr_add(&c), 0);
  // The walk goes from the spin lock to column 2 of the first address row, so column 1, the row's
  // name, is not returned. This row's domain is not the plain UDP one and reads as 0.0, with an
  // empty address in the check below.
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, kTarget + ".1.0"), AddrCol(2, "a") + " = 0.0");
  EXPECT_EQ(Get(AddrCol(3, "a")), "");
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, kTarget + ".4.0"), kTarget + ".5.0 = 0");
  // Nothing readable follows .5.0 in the view, so the walk ends here.
  EXPECT_NE(Ask(SNMP_PDU_GETNEXT, kTarget + ".5.0").find("endOfMibView"), std::string::npos);
}

TEST_F(TargetTableTest, AgingRemovesUnfinishedRows) {
  EXPECT_EQ(Set({{AddrCol(9, "late"), Int(5)}}), 0);
  // The row exists and reads 3, notReady, before aging starts. This shows that its later absence
  // is the work of aging and not of a failed create.
  EXPECT_EQ(Get(AddrCol(9, "late")), "3");
  // Two passes are made before the row is expected to be gone; the state after one pass is not
  // checked.
  snmp_target_age();
  snmp_target_age();
  EXPECT_EQ(Get(AddrCol(9, "late")), "noSuchInstance");
  // Each table ages apart: sweeping the params table leaves an unfinished address row.
  EXPECT_EQ(Set({{AddrCol(9, "a2"), Int(5)}, {ParamsCol(7, "p2"), Int(5)}}), 0);
  snmp_tparams_sweep(0);
  snmp_tparams_sweep(0);
  EXPECT_EQ(Get(ParamsCol(7, "p2")), "noSuchInstance");
  EXPECT_EQ(Get(AddrCol(9, "a2")), "3");
  snmp_taddr_sweep(0);
  snmp_taddr_sweep(0);
  EXPECT_EQ(Get(AddrCol(9, "a2")), "noSuchInstance");
}

}  // namespace

namespace {

// Makes the address 10.0.0.last_octet. A caller may give another domain number while the IPv4 data
// stays in place, which lets StoredTAddressLength show that the domain decides the stored length.
snmpTDomainAddress Udp(uint8_t last_octet, uint16_t port, uint32_t domain = SNMP_TDOMAIN_UDP) {
  snmpTDomainAddress a{};
  a.domain = domain;
  a.address.family = SNMP_FAMILY_IPV4;
  const uint8_t ip[4] = {10, 0, 0, last_octet};
  std::memcpy(a.address.address, ip, 4);
  a.port = port;
  return a;
}

// Adds a row as a definition does, past the responder and its column rules. The time-out, the
// retry count, the tag list and the size 484 are fixed, and DumpWritesBothTables expects exactly
// these in its text.
int32_t AddAddr(const char* name, const snmpTDomainAddress& address, const char* params) {
  snmpTargetAddrConfig c{
      static_cast<uint32_t>(std::strlen(name)),   U(name),   &address, 1500, 3,  9, U("ops traps"),
      static_cast<uint32_t>(std::strlen(params)), U(params), 3,        1,    484};
  return snmp_taddr_add(&c);
}

// 999 stands for a missing row. It matches no expected length, so the comparison fails instead of
// a null row being read.
uint32_t StoredLength(const char* name) {
  const snmpTargetAddr* row = snmp_taddr_lookup(static_cast<uint32_t>(std::strlen(name)), U(name));
  return row ? row->taddress_length : 999;
}

}  // namespace

TEST_F(TargetTableTest, StoredTAddressLength) {
  // From a definition: the full record for UDP, nothing for another domain.
  ASSERT_EQ(AddAddr("udp", Udp(1, 162), "v2"), 0);
  ASSERT_EQ(AddAddr("ipx", Udp(2, 162, 5), "v2"), 0);
  EXPECT_EQ(StoredLength("udp"), 22u);
  EXPECT_EQ(StoredLength("ipx"), 0u);

  // From a Set: the length of the last TAddress written.
  EXPECT_EQ(Set({{AddrCol(9, "mgr"), Int(5)},
                 {AddrCol(2, "mgr"), Oid(kUdp)},
                 {AddrCol(3, "mgr"), Str(kLoopback162)}}),
            0);
  EXPECT_EQ(StoredLength("mgr"), 6u);
  // The address may be written again because "mgr" was made with createAndWait and has no
  // parameters name, so it is not active. On an active row the same request would give 12.
  EXPECT_EQ(Set({{AddrCol(3, "mgr"), Str(std::string(12, '\x01'))}}), 0);
  EXPECT_EQ(StoredLength("mgr"), 12u);
  // A refused value and a request undone by a later binding leave it as it was.
  EXPECT_EQ(Set({{AddrCol(3, "mgr"), Str(std::string(7, '\x01'))}}), 8);
  EXPECT_EQ(StoredLength("mgr"), 12u);
  // The first binding is valid and would make the length 6. The retry count of 300 is refused with
  // 10, and the whole request is undone, so the length stays 12.
  EXPECT_EQ(Set({{AddrCol(3, "mgr"), Str(kLoopback162)}, {AddrCol(5, "mgr"), Int(300)}}), 10);
  EXPECT_EQ(StoredLength("mgr"), 12u);
}

TEST_F(TargetTableTest, DumpWritesBothTables) {
  const snmpTDomainAddress address = Udp(7, 162);
  ASSERT_EQ(AddAddr("mgr", address, "v2"), 0);
  snmpTargetParamsConfig p{2, U("v2"), 1, 2, 6, U("public"), 1, 3, 1};
  ASSERT_EQ(snmp_tparams_add(&p), 0);
  // The expected address comes from the engine's own formatter, so this test checks the layout of
  // the dump and not how an address is spelled.
  const std::string address_text = snmp_tdomain_address_to_string(&address);

  const std::string text = snmp_test::Printed(snmp_target_dump);

  EXPECT_EQ(text,
            "Current snmpTargetAddrTable:\n"
            "  entry: mgr\n"
            "    TDomain/TAddress: " +
                address_text +
                "\n"
                "    Timeout: 1500, RetryCount: 3, Params: v2\n"
                "    TagList: ops traps\n"
                "    MMS: 484 TMask: \n"
                "Current snmpTargetParamsTable:\n"
                "  entry: v2\n"
                "   mpModel=1, SecModel=2, SecLevel=1, SecName=public\n");
}
