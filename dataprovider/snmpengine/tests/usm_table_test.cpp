// The user table as managed objects, through the responder's set phases: creation by
// clone-from, the protocol and key-change columns, the RowStatus rules and aging.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_message.h"
#include "gnxhost/snmp_print.h"
#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_responder.h"
#include "gnxhost/snmp_usm.h"
#include "gnxhost/snmp_vacm.h"
#include "snmp_test_util.h"
#include "table_request.h"

using namespace gnxhost;

namespace {

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint32_t L(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }

const uint8_t kEngine[] = {0x80, 0x00, 0x7e, 0xd9, 0x04, 'u', 's', 'm'};
const std::string kTable = "1.3.6.1.6.3.15.1.2.2.1.";
const std::string kLock = "1.3.6.1.6.3.15.1.2.1.0";
const std::string kMd5 = "1.3.6.1.6.3.10.1.1.2", kSha = "1.3.6.1.6.3.10.1.1.3";
const std::string kNoAuth = "1.3.6.1.6.3.10.1.1.1";

// The column instance of a user of the local engine.
std::string Col(int column, const std::string& user) {
  // Both parts of the index carry their length first, so that variable-length engine ids and names
  // stay unambiguous. Col(13, "new") gives kTable followed by
  // 13.8.128.0.126.217.4.117.115.109.3.110.101.119: eight engine octets, then three name octets.
  std::string out = kTable + std::to_string(column) + "." + std::to_string(sizeof kEngine);
  for (uint8_t b : kEngine) out += "." + std::to_string(b);
  out += "." + std::to_string(user.size());
  for (unsigned char c : user) out += "." + std::to_string(c);
  return out;
}

using snmp_test::Int;
using snmp_test::Oid;
using snmp_test::Str;

// Requests go out as "admin", the name that SetUpTestSuite puts in a group with a full view. The
// result is the SNMP error-status of the whole request, 0 when every binding was applied.
int32_t Set(const std::vector<std::pair<std::string, snmp_test::TableValue>>& bindings) {
  return snmp_test::TableSet(bindings, "admin");
}
std::string Ask(uint8_t type, const std::string& oid) {
  return snmp_test::TableAsk(type, oid, "admin");
}
std::string Get(const std::string& oid) {
  std::string a = Ask(SNMP_PDU_GET, oid);
  // The answer has the form "oid = value"; this keeps what follows the first separator, so callers
  // compare values or exception names such as noSuchInstance alone.
  return a.substr(a.find(" = ") + 3);
}

void AddUser(const char* name, const char* auth, const char* priv, uint32_t status) {
  snmpUsmUserConfig c{};
  c.engine_id = kEngine;
  c.engine_id_length = sizeof kEngine;
  c.user_name = U(name);
  c.user_name_length = L(name);
  c.auth_protocol = auth;
  c.auth_password = U("password1");
  // Both passwords are nine octets long. A null protocol goes with length zero, which makes a user
  // without that service.
  c.auth_password_length = auth ? 9 : 0;
  c.priv_protocol = priv;
  c.priv_password = U("password2");
  c.priv_password_length = priv ? 9 : 0;
  c.storage_type = 3;
  c.row_status = status;
  // A failed ASSERT here returns from this helper only. The calling SetUp goes on, so the failure
  // shows up with later ones from the same test.
  ASSERT_EQ(snmp_usm_add_user(&c), 0);
}

// A constant time keeps engine time from moving between the requests of a test.
int64_t TestClock() { return 1700000000; }

class UsmTableTest : public ::testing::Test {
 protected:
  // Runs once for the suite: engine, managed objects and access rows are shared by the tests,
  // while the users are rebuilt before each of them in SetUp.
  static void SetUpTestSuite() {
    snmp_engine_set_clock(TestClock);
    ASSERT_EQ(snmp_test::ConfigureAgentEngine(kEngine, sizeof kEngine), 0);
    ASSERT_EQ(snmp_usm_init_mib(), 0);
    snmp_context_add(0, nullptr);
    snmp_vacm_add_view_text("all", "1.3.6.1", nullptr, SNMP_VIEW_INCLUDED, 3);
    // Access is resolved in steps: the security name "admin" leads to the group "admins", its
    // access row names the view "all", and that view includes the subtree 1.3.6.1. Without any one
    // of these the requests below would not reach the table.
    snmpVacmGroupConfig g{SNMP_SECURITY_MODEL_V2C, 5, U("admin"), 6, U("admins"), 3,
                          SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_group_add(&g), 0);
    snmpVacmAccessConfig a{6,        U("admins"), 0,        U(""),    SNMP_SECURITY_MODEL_V2C,
                           1,        1,           3,        U("all"), 3,
                           U("all"), 3,           U("all"), 3,        SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_access_add(&a), 0);
  }
  static void TearDownTestSuite() { snmp_engine_set_clock(nullptr); }
  // Clearing the table first also drops rows that a previous test created by Set. The last
  // argument is the RowStatus: two users start active (1), while "idle" starts notInService (2)
  // and has no privacy protocol.
  void SetUp() override {
    snmp_usm_delete_all_users();
    AddUser("md5user", kMd5.c_str(), "1.3.6.1.6.3.10.1.2.2", 1);
    AddUser("shauser", kSha.c_str(), "1.3.6.1.6.3.10.1.2.2", 1);
    AddUser("idle", kMd5.c_str(), nullptr, 2);
  }
};

TEST_F(UsmTableTest, CloneFromThenActivate) {
  // createAndWait leaves a new row notReady; clone-from gives it keys, then it may run.
  EXPECT_EQ(Set({{Col(13, "new"), Int(5)}}), 0);
  EXPECT_EQ(Get(Col(13, "new")), "3");
  EXPECT_EQ(Set({{Col(13, "new"), Int(1)}}), 12);
  // The value of clone-from is a row pointer: the instance of column 3, the security name, in the
  // row to copy from. Once the keys are there the row moves from notReady (3) to notInService (2).
  EXPECT_EQ(Set({{Col(4, "new"), Oid(Col(3, "md5user"))}}), 0);
  EXPECT_EQ(Get(Col(5, "new")), kMd5);
  EXPECT_EQ(Get(Col(13, "new")), "2");
  // A second clone-from changes nothing.
  EXPECT_EQ(Set({{Col(4, "new"), Oid(Col(3, "shauser"))}}), 0);
  // The second clone-from is answered with success, so only the protocol shows that it had no
  // effect: it is still MD5 and not the SHA of shauser.
  EXPECT_EQ(Get(Col(5, "new")), kMd5);
  EXPECT_EQ(Set({{Col(13, "new"), Int(1)}}), 0);
  EXPECT_EQ(Get(Col(13, "new")), "1");
  // Clone-from does not read back the row it was given; it reads as the null identifier 0.0.
  EXPECT_EQ(Get(Col(4, "new")), "0.0");
  // createAndGo with clone-from in one request, as managers create users.
  EXPECT_EQ(Set({{Col(13, "fast"), Int(4)}, {Col(4, "fast"), Oid(Col(3, "shauser"))}}), 0);
  EXPECT_EQ(Get(Col(13, "fast")), "1");
}

TEST_F(UsmTableTest, ColumnRules) {
  EXPECT_EQ(Set({{Col(13, "kid"), Int(4)}, {Col(4, "kid"), Oid(Col(3, "md5user"))}}), 0);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, snmp_test::TableValue>> bindings;
    int32_t status;
  };
  // The cases run in order on one table, so "kid" keeps what earlier cases changed. Statuses are
  // SNMPv2 error codes: 7 wrongType, 8 wrongLength, 10 wrongValue, 12 inconsistentValue, 13
  // resourceUnavailable, 18 inconsistentName. A KeyChange for an MD5 user takes 32 octets, 16
  // random and 16 delta, so the 32-octet cases get past the length check and are refused for
  // another reason.
  const Case cases[] = {
      {"MD5 to SHA", {{Col(5, "kid"), Oid(kSha)}}, 12},
      {"an unknown privacy protocol", {{Col(8, "kid"), Oid("1.3.6.1.6.3.10.1.2.9")}}, 10},
      {"a protocol as text", {{Col(5, "kid"), Str(kSha)}}, 7},
      {"the security name", {{Col(3, "kid"), Str("other")}}, 17},
      {"a public value of 33 octets", {{Col(11, "kid"), Str(std::string(33, 'p'))}}, 8},
      {"a public value of 32 octets", {{Col(11, "kid"), Str(std::string(32, 'p'))}}, 0},
      {"a KeyChange of the wrong length", {{Col(6, "kid"), Str(std::string(5, 'k'))}}, 8},
      {"an own key change by another principal", {{Col(7, "kid"), Str(std::string(32, 'k'))}}, 6},
      {"clone-from a row that is not active", {{Col(4, "late"), Oid(Col(3, "idle"))}}, 12},
      {"clone-from something else", {{Col(4, "late"), Oid("1.3.6.1.2.1.1.1.0")}}, 12},
      {"a key change before the row has keys", {{Col(6, "late"), Str(std::string(32, 'k'))}}, 18},
      {"createAndGo without clone-from", {{Col(13, "late"), Int(4)}}, 12},
      {"a third new row",
       {{Col(13, "a"), Int(5)}, {Col(13, "b"), Int(5)}, {Col(13, "c"), Int(5)}},
       13},
      {"an index without a user name", {{kTable + "13.1.1", Int(5)}}, 11},
      {"the spin lock with another value", {{kLock, Int(5)}}, 12},
      {"MD5 to none", {{Col(5, "kid"), Oid(kNoAuth)}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Set(c.bindings), c.status);
  }
  // A refused request leaves nothing behind. With three new rows in one request the third fails,
  // and the first two must be gone as well.
  for (const char* gone : {"late", "a", "b", "c"}) EXPECT_EQ(Get(Col(13, gone)), "noSuchInstance");
  EXPECT_EQ(Get(Col(5, "kid")), kNoAuth);
}

TEST_F(UsmTableTest, SpinLockAndWalkOrder) {
  std::string lock = Get(kLock);
  // Reading does not advance the lock. Only a Set that carries the current value succeeds, and it
  // then adds one.
  EXPECT_EQ(Get(kLock), lock);
  EXPECT_EQ(Set({{kLock, Int(std::stoi(lock))}}), 0);
  EXPECT_EQ(Get(kLock), std::to_string(std::stoll(lock) + 1));
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, "1.3.6.1.6.3.15.1.2"), kLock + " = " + Get(kLock));
  // The walk starts at column 3, as the index columns before it are not accessible. "idle" comes
  // first because its length octet 4 sorts before the 7 of the other names; "shauser" is last, so
  // its successor is the first row of column 4.
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, kLock), Col(3, "idle") + " = idle");
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, Col(3, "shauser")), Col(4, "idle") + " = 0.0");
}

TEST_F(UsmTableTest, AgingRemovesUnfinishedRows) {
  EXPECT_EQ(Set({{Col(13, "new"), Int(5)}}), 0);
  // Removal takes two passes: the first leaves the unfinished row in place, the second deletes it.
  // Active rows such as md5user survive both.
  snmp_usm_age_users();
  EXPECT_EQ(Get(Col(13, "new")), "3");
  snmp_usm_age_users();
  EXPECT_EQ(Get(Col(13, "new")), "noSuchInstance");
  EXPECT_EQ(Get(Col(13, "md5user")), "1");
  // idle was notInService from its configuration: it ages away too.
  EXPECT_EQ(Get(Col(13, "idle")), "noSuchInstance");
}

}  // namespace

namespace {
const std::string kStats = "1.3.6.1.6.3.15.1.1";
}  // namespace

TEST_F(UsmTableTest, StatsCountersAreReadOnlyScalars) {
  // The counters belong to the process, not to the fixture, so counts from other tests must be
  // cleared before exact values are compared.
  snmp_usm_reset_stats();
  snmp_usm_count(SNMP_RC_USM_UNKNOWN_USERNAME);
  snmp_usm_count(SNMP_RC_USM_UNKNOWN_USERNAME);
  snmp_usm_count(SNMP_RC_USM_DECRYPTION_ERROR);
  struct Case {
    uint8_t type;
    std::string oid;
    std::string answer;
  };
  // An unknown counter number (0 or 7) gives noSuchObject, while a known counter with anything but
  // the single instance .0 gives noSuchInstance. Get-next from .2.7.1 is already past .2.0, hence
  // it lands on .3.0.
  const Case cases[] = {
      {SNMP_PDU_GET, kStats + ".3.0", kStats + ".3.0 = 2"},
      {SNMP_PDU_GET, kStats + ".6.0", kStats + ".6.0 = 1"},
      {SNMP_PDU_GET, kStats + ".1.0", kStats + ".1.0 = 0"},
      {SNMP_PDU_GET, kStats + ".7.0", kStats + ".7.0 = noSuchObject"},
      {SNMP_PDU_GET, kStats + ".0.0", kStats + ".0.0 = noSuchObject"},
      {SNMP_PDU_GET, kStats + ".3.1", kStats + ".3.1 = noSuchInstance"},
      {SNMP_PDU_GET, kStats + ".3.0.0", kStats + ".3.0.0 = noSuchInstance"},
      {SNMP_PDU_GET, kStats + ".3", kStats + ".3 = noSuchInstance"},
      // Get-next: a short identifier starts at counter 1, one ending at N is N's instance.
      {SNMP_PDU_GETNEXT, kStats, kStats + ".1.0 = 0"},
      {SNMP_PDU_GETNEXT, kStats + ".0", kStats + ".1.0 = 0"},
      {SNMP_PDU_GETNEXT, kStats + ".3", kStats + ".3.0 = 2"},
      {SNMP_PDU_GETNEXT, kStats + ".5.0", kStats + ".6.0 = 1"},
      {SNMP_PDU_GETNEXT, kStats + ".2.7.1", kStats + ".3.0 = 2"},
      // Past counter 6 the walk leaves the group for usmUser.
      {SNMP_PDU_GETNEXT, kStats + ".6.0", kLock + " = " + Get(kLock)},
      {SNMP_PDU_GETNEXT, kStats + ".9", kLock + " = " + Get(kLock)},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.type, c.oid), c.answer) << c.oid;

  struct SetCase {
    std::string oid;
    int32_t status;
  };
  const SetCase sets[] = {
      {kStats + ".3.0", 17},  // notWritable
      {kStats + ".9.0", 6},   // noAccess
      {kStats + ".3.1", 11},  // noCreation
  };
  for (const SetCase& c : sets) EXPECT_EQ(Set({{c.oid, Int(1)}}), c.status) << c.oid;
  // The refused writes left the counter at the two events counted above.
  EXPECT_EQ(Get(kStats + ".3.0"), "2");
}

TEST_F(UsmTableTest, DumpShowsRowsButNoKeys) {
  const snmpUsmUser* md5 = snmp_usm_lookup_user(kEngine, sizeof kEngine, U("md5user"), 7);
  ASSERT_NE(md5, nullptr);
  // The row stores the two keys 20 octets apart, room for a SHA key. An MD5 key fills only the
  // first 16 octets of its slot, so 16 are compared from offset 0 and 16 from offset 20.
  const std::string auth_key = snmp_hex_string(md5->keys, 16);
  const std::string priv_key = snmp_hex_string(md5->keys + 20, 16);

  snmp_usm_dump_users();
  const std::string text = snmp_usm_last_dump_text();
  EXPECT_EQ(text.rfind("Current usmUserTable:\n", 0), 0u) << text;
  const std::string engine = snmp_hex_string(kEngine, sizeof kEngine);
  for (const char* user : {"md5user", "shauser", "idle"})
    EXPECT_NE(text.find("  index: " + engine + " " + user + "\n"), std::string::npos) << user;
  EXPECT_NE(text.find("auth: " + kSha + " priv: 1.3.6.1.6.3.10.1.2.2"), std::string::npos);
  // This pair can only come from "idle": it is the MD5 user without a privacy protocol, which is
  // written as the identifier ending in 2.1.
  EXPECT_NE(text.find("auth: " + kMd5 + " priv: 1.3.6.1.6.3.10.1.2.1"), std::string::npos);
  EXPECT_EQ(text.find(auth_key), std::string::npos);
  EXPECT_EQ(text.find(priv_key), std::string::npos);

  // A row made by a Set shows up in the next dump; the previous one is replaced.
  EXPECT_EQ(Set({{Col(13, "new"), Int(5)}}), 0);
  snmp_usm_dump_users();
  const std::string again = snmp_usm_last_dump_text();
  EXPECT_NE(again.find(engine + " new\n"), std::string::npos) << again;
  // The search starts at 1 to skip the heading at position 0; a second heading would mean that the
  // new dump was appended to the old one.
  EXPECT_EQ(again.find("Current usmUserTable:", 1), std::string::npos);

  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  snmp_print_set_output(out);
  snmp_usm_print_user(md5);
  // A null user prints nothing, as the expected text below holds a single user.
  snmp_usm_print_user(nullptr);
  // The output is reset before the file is closed, so that later printing does not go to a closed
  // stream.
  snmp_print_set_output(nullptr);
  std::rewind(out);
  char buffer[256] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
  std::fclose(out);
  // The engine id is written as text: it stops at its first zero octet.
  EXPECT_EQ(std::string(buffer, n), "engineID: \x80\nuserName: md5user\n");
}
