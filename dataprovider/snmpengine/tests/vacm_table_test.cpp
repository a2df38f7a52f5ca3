// The access-control tables as managed objects: Set requests through the responder create,
// change and destroy rows under the RowStatus and StorageType rules, undo what a failed
// request did, and keep the change list in step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_message.h"
#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_responder.h"
#include "gnxhost/snmp_vacm.h"
#include "table_request.h"

using namespace gnxhost;

namespace {

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint32_t L(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }

// The spin lock starts at the highest value it can hold, to show its wrap to 0.
int64_t TestClock() { return 2147483647; }

// A subtree whose handler fails the commit phase when asked to.
constexpr const char* kFailing = "1.3.6.1.4.1.32473.97";
bool g_fail_commit = false;
int32_t FailingHandler(snmpHandlerRequest* r) {
  if (r->operation != SNMP_OP_COMMIT || !g_fail_commit) return SNMP_RC_OK;
  r->error_status = 14;
  r->error_index = 1;
  return SNMP_RC_NOK;
}

using snmp_test::Int;
using snmp_test::Str;
using Binding = std::pair<std::string, snmp_test::TableValue>;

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

// Index encodings.
std::string Text(const std::string& s) {
  std::string out = std::to_string(s.size());
  for (unsigned char c : s) out += "." + std::to_string(c);
  return out;
}
const std::string kVacm = "1.3.6.1.6.3.16.1";
// vacmSecurityToGroupTable column c of (model, name).
std::string GroupCol(int c, int model, const std::string& name) {
  return kVacm + ".2.1." + std::to_string(c) + "." + std::to_string(model) + "." + Text(name);
}
// vacmAccessTable column c of (group, "", model, level).
std::string AccessCol(int c, const std::string& group, int model, int level) {
  return kVacm + ".4.1." + std::to_string(c) + "." + Text(group) + ".0." + std::to_string(model) +
         "." + std::to_string(level);
}
// vacmViewTreeFamilyTable column c of (view, subtree given as "n.a.b...").
std::string ViewCol(int c, const std::string& view, const std::string& subtree) {
  return kVacm + ".5.2.1." + std::to_string(c) + "." + Text(view) + "." + subtree;
}

int32_t StatusOfGroup(int model, const std::string& name) {
  const snmpVacmGroup* g = snmp_group_lookup(model, L(name.c_str()), U(name.c_str()));
  return g ? g->row_status : -1;
}

// The committed group rows of the change list, as "model/name=group".
std::vector<std::string> CommittedGroups() {
  std::vector<std::string> out;
  for (const snmpDynConfEntryView& e : snmp_dynconf_entries()) {
    if (e.type != SNMP_DYNCONF_VACM_GROUP || !e.committed) continue;
    auto* g = static_cast<const snmpVacmGroup*>(e.committed);
    out.push_back(
        std::to_string(g->security_model) + "/" +
        std::string(reinterpret_cast<char*>(g->security_name.octets), g->security_name.length) +
        "=" + std::string(reinterpret_cast<char*>(g->group_name.octets), g->group_name.length));
  }
  return out;
}

// The rows of the security-to-group table, counted by a walk of its status column.
size_t VacmGroupCount() {
  const std::string column = kVacm + ".2.1.5.";
  size_t n = 0;
  std::string at = column;
  at.pop_back();
  for (;;) {
    std::string a = Ask(SNMP_PDU_GETNEXT, at);
    at = a.substr(0, a.find(" = "));
    if (at.compare(0, column.size(), column) != 0) return n;
    ++n;
  }
}

class VacmTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    snmp_engine_set_clock(TestClock);
    ASSERT_EQ(snmp_vacm_init(), 0);
    snmpContainer* oid = snmp_create_oid_container(kFailing);
    ASSERT_EQ(snmp_register_object(9, oid, FailingHandler, 0, 0), 0);
    snmp_free_container(oid);
  }
  static void TearDownTestSuite() {
    snmp_dynconf_free_all();
    snmp_engine_set_clock(nullptr);
  }
  // The administrator's rows, loaded as a host loads its configuration.
  void SetUp() override {
    g_fail_commit = false;
    snmp_dynconf_free_all();
    ASSERT_EQ(snmp_dynconf_init(), 0);
    snmp_group_clear();
    snmp_access_clear();
    snmp_view_clear();
    snmp_vacm_reset_pending();
    ASSERT_EQ(snmp_vacm_add_view_text("all", "1.3.6.1", nullptr, SNMP_VIEW_INCLUDED, 3), 0);
    snmpVacmGroupConfig g{SNMP_SECURITY_MODEL_V2C, 5, U("admin"), 6, U("admins"), 3,
                          SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_group_add(&g), 0);
    snmpVacmAccessConfig a{6,        U("admins"), 0,        U(""),    SNMP_SECURITY_MODEL_V2C,
                           1,        1,           3,        U("all"), 3,
                           U("all"), 3,           U("all"), 3,        SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_access_add(&a), 0);
  }
};

TEST_F(VacmTableTest, RowStatusSequencesOnTheSecurityToGroupTable) {
  // createAndWait without the required group name leaves a row waiting in notReady.
  EXPECT_EQ(Set({{GroupCol(5, 3, "alice"), Int(5)}}).status, 0);
  EXPECT_EQ(StatusOfGroup(3, "alice"), 3);
  EXPECT_EQ(Get(GroupCol(5, 3, "alice")), "3");
  EXPECT_TRUE(CommittedGroups().empty());
  // active before the name is there is refused, and the row stays as it was.
  EXPECT_EQ(Set({{GroupCol(5, 3, "alice"), Int(1)}}).status, 12);
  EXPECT_EQ(StatusOfGroup(3, "alice"), 3);
  // The name and active together make it active, and only now is it reported.
  EXPECT_EQ(Set({{GroupCol(3, 3, "alice"), Str("ops")}, {GroupCol(5, 3, "alice"), Int(1)}}).status,
            0);
  EXPECT_EQ(StatusOfGroup(3, "alice"), 1);
  EXPECT_EQ(CommittedGroups(), std::vector<std::string>{"3/alice=ops"});
  // createAndWait on an existing row is inconsistent; notInService takes it out of service.
  EXPECT_EQ(Set({{GroupCol(5, 3, "alice"), Int(5)}}).status, 12);
  EXPECT_EQ(Set({{GroupCol(5, 3, "alice"), Int(2)}}).status, 0);
  EXPECT_EQ(StatusOfGroup(3, "alice"), 2);
  // destroy removes the row and its change-list entry.
  EXPECT_EQ(Set({{GroupCol(5, 3, "alice"), Int(1)}}).status, 0);
  EXPECT_EQ(Set({{GroupCol(5, 3, "alice"), Int(6)}}).status, 0);
  EXPECT_EQ(StatusOfGroup(3, "alice"), -1);
  EXPECT_TRUE(CommittedGroups().empty());
  EXPECT_TRUE(snmp_dynconf_list_changed());
}

TEST_F(VacmTableTest, CreationsThatFailLeaveNoRow) {
  struct Case {
    const char* name;
    std::vector<Binding> bindings;
    int32_t status, index;
  };
  const Case cases[] = {
      {"createAndGo without the group name", {{GroupCol(5, 3, "bob"), Int(4)}}, 12, 1},
      {"active on a row that does not exist", {{GroupCol(5, 3, "bob"), Int(1)}}, 12, 1},
      {"notInService on a row that does not exist", {{GroupCol(5, 3, "bob"), Int(2)}}, 12, 1},
      {"notReady is no value to write", {{GroupCol(5, 3, "bob"), Int(3)}}, 10, 1},
      {"a group name of 33 octets", {{GroupCol(3, 3, "bob"), Str(std::string(33, 'g'))}}, 8, 1},
      {"a name of the wrong type", {{GroupCol(3, 3, "bob"), Int(1)}}, 7, 1},
      {"an empty security name", {{kVacm + ".2.1.5.3.0", Int(4)}}, 11, 1},
      {"a string sub-identifier above 255", {{kVacm + ".2.1.5.3.1.300", Int(4)}}, 11, 1},
      {"a second good binding does not save the first",
       {{GroupCol(3, 3, "bob"), Str("ops")}, {GroupCol(4, 3, "bob"), Int(9)}},
       10,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Set(c.bindings);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.index, c.index);
    EXPECT_EQ(StatusOfGroup(3, "bob"), -1);
    EXPECT_EQ(VacmGroupCount(), 1u);
  }
}

TEST_F(VacmTableTest, AccessAndViewRowsAreCompleteAtCreation) {
  EXPECT_EQ(Set({{AccessCol(9, "ops", 3, 3), Int(4)}}).status, 0);
  EXPECT_EQ(Get(AccessCol(4, "ops", 3, 3)), "1");
  EXPECT_EQ(Get(AccessCol(5, "ops", 3, 3)), "");
  EXPECT_EQ(Get(AccessCol(9, "ops", 3, 3)), "1");
  EXPECT_EQ(Set({{ViewCol(6, "v", "2.1.3"), Int(4)}}).status, 0);
  EXPECT_EQ(Get(ViewCol(3, "v", "2.1.3")), "");
  EXPECT_EQ(Get(ViewCol(4, "v", "2.1.3")), "1");
  // The trailing sub-identifiers of a view row's instance count for nothing at creation.
  EXPECT_EQ(Set({{ViewCol(6, "w", "2.1.3.7"), Int(5)}}).status, 0);
  EXPECT_EQ(Get(ViewCol(6, "w", "2.1.3")), "2");
}

TEST_F(VacmTableTest, AtMostTwoNewRowsOfATablePerRequest) {
  EXPECT_EQ(Set({{GroupCol(5, 3, "a"), Int(5)}, {GroupCol(5, 3, "b"), Int(5)}}).status, 0);
  Result r = Set({{AccessCol(9, "x", 3, 1), Int(4)},
                  {AccessCol(9, "x", 3, 2), Int(4)},
                  {AccessCol(9, "x", 3, 3), Int(4)}});
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.index, 3);
  EXPECT_EQ(Get(AccessCol(9, "x", 3, 1)), "noSuchInstance");
  // Two rows of each table in one request are accepted.
  EXPECT_EQ(Set({{AccessCol(9, "x", 3, 1), Int(4)},
                 {AccessCol(9, "x", 3, 2), Int(4)},
                 {ViewCol(6, "v", "1.1"), Int(4)},
                 {ViewCol(6, "v", "1.2"), Int(4)},
                 {GroupCol(3, 3, "a"), Str("x")},
                 {GroupCol(3, 3, "b"), Str("x")}})
                .status,
            0);
}

TEST_F(VacmTableTest, StorageTypeRules) {
  snmpVacmGroupConfig permanent{3, 4, U("perm"), 3, U("grp"), 4, SNMP_ROW_ACTIVE};
  snmpVacmGroupConfig read_only{3, 4, U("fixd"), 3, U("grp"), 5, SNMP_ROW_ACTIVE};
  ASSERT_EQ(snmp_group_add(&permanent), 0);
  ASSERT_EQ(snmp_group_add(&read_only), 0);
  struct Case {
    const char* name;
    Binding binding;
    int32_t status;
  };
  const Case cases[] = {
      {"destroy of a permanent row", {GroupCol(5, 3, "perm"), Int(6)}, 17},
      {"a permanent row keeps its storage type", {GroupCol(4, 3, "perm"), Int(3)}, 12},
      {"a permanent row takes other columns", {GroupCol(3, 3, "perm"), Str("other")}, 0},
      {"any write to a readOnly row", {GroupCol(3, 3, "fixd"), Str("other")}, 17},
      {"nonVolatile cannot become permanent", {GroupCol(4, 2, "admin"), Int(4)}, 12},
      {"storage type out of range", {GroupCol(4, 2, "admin"), Int(6)}, 10},
      {"nonVolatile may become volatile", {GroupCol(4, 2, "admin"), Int(2)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Set({c.binding}).status, c.status);
  }
  EXPECT_EQ(Get(GroupCol(4, 2, "admin")), "2");
  EXPECT_EQ(Get(GroupCol(3, 3, "perm")), "other");
  EXPECT_EQ(Get(GroupCol(3, 3, "fixd")), "grp");
}

TEST_F(VacmTableTest, ColumnRules) {
  snmp_vacm_add_view_text("v", "1.3.6.1.2.1.2.2.1.1", nullptr, SNMP_VIEW_INCLUDED, 3);
  const std::string view = ViewCol(3, "v", "10.1.3.6.1.2.1.2.2.1.1");
  struct Case {
    const char* name;
    Binding binding;
    int32_t status;
  };
  const Case cases[] = {
      {"a mask of 17 octets", {view, Str(std::string(17, '\xff'))}, 8},
      {"a mask of 16 octets", {view, Str(std::string(16, '\xff'))}, 0},
      {"family type 3", {ViewCol(4, "v", "10.1.3.6.1.2.1.2.2.1.1"), Int(3)}, 10},
      {"family type excluded", {ViewCol(4, "v", "10.1.3.6.1.2.1.2.2.1.1"), Int(2)}, 0},
      {"context match 3", {AccessCol(4, "admins", 2, 1), Int(3)}, 10},
      {"context match prefix", {AccessCol(4, "admins", 2, 1), Int(2)}, 0},
      {"a read view of 33 octets", {AccessCol(5, "admins", 2, 1), Str(std::string(33, 'r'))}, 8},
      {"a notify view name as a number", {AccessCol(7, "admins", 2, 1), Int(1)}, 7},
      {"the context name of an existing context", {kVacm + ".1.1.1.0", Str("x")}, 7},
      {"the context name of a missing context", {kVacm + ".1.1.1.1.65", Str("x")}, 17},
      {"a column outside the table", {kVacm + ".2.1.6.3.1.65", Int(1)}, 11},
      {"no table named", {kVacm, Int(1)}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Set({c.binding}).status, c.status);
  }
  EXPECT_EQ(Get(AccessCol(4, "admins", 2, 1)), "2");
}

TEST_F(VacmTableTest, ReadsAndWalks) {
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, kVacm), kVacm + ".1.1.1.0 = ");
  // After the security model of the security-to-group table comes the row of that model.
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, kVacm + ".2.1.3.2"), GroupCol(3, 2, "admin") + " = admins");
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, GroupCol(3, 2, "admin")), GroupCol(4, 2, "admin") + " = 3");
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, kVacm + ".3"), AccessCol(4, "admins", 2, 1) + " = 1");
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, AccessCol(9, "admins", 2, 1)), kVacm + ".5.1.0 = 2147483647");
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, ViewCol(6, "all", "4.1.3.6.1")).find("endOfMibView") !=
                std::string::npos,
            true);
  EXPECT_EQ(Get(GroupCol(3, 2, "admin") + ".9"), "noSuchInstance");
  EXPECT_EQ(Get(kVacm + ".2.1.9.2." + Text("admin")), "noSuchObject");
  EXPECT_EQ(Get(ViewCol(3, "all", "4.1.3.6.1")), "");
}

TEST_F(VacmTableTest, SpinLockAdvancesAtCommitAndWraps) {
  const std::string lock = kVacm + ".5.1.0";
  std::string now = Get(lock);
  EXPECT_EQ(Set({{lock, Int(12)}}).status, 12);
  EXPECT_EQ(Set({{lock, Int(std::stoi(now))}}).status, 0);
  EXPECT_EQ(Get(lock), now == "2147483647" ? "0" : std::to_string(std::stoll(now) + 1));
  // A request that fails after the lock's binding leaves the lock where it was.
  std::string before = Get(lock);
  g_fail_commit = true;
  EXPECT_EQ(Set({{lock, Int(std::stoi(before))}, {std::string(kFailing) + ".1.0", Int(1)}}).status,
            14);
  EXPECT_EQ(Get(lock), before);
}

TEST_F(VacmTableTest, AFailedCommitElsewhereUndoesTablesAndChangeList) {
  snmpContainer* mask = snmp_create_value_container("\xff", 1, SNMP_TYPE_OCTET_STRING, 0);
  snmp_vacm_add_view_text("v", "1.3.6.1.2", mask, SNMP_VIEW_INCLUDED, 3);
  snmp_free_container(mask);
  EXPECT_EQ(Set({{GroupCol(3, 3, "carol"), Str("ops")}, {GroupCol(5, 3, "carol"), Int(4)}}).status,
            0);
  std::vector<std::string> committed = CommittedGroups();
  g_fail_commit = true;
  const std::string subtree = "5.1.3.6.1.2";
  Result r = Set({{GroupCol(3, 3, "carol"), Str("changed")},
                  {ViewCol(3, "v", subtree), Str("\xf0\x0f")},
                  {GroupCol(5, 3, "dave"), Int(5)},
                  {std::string(kFailing) + ".1.0", Int(1)}});
  EXPECT_EQ(r.status, 14);
  EXPECT_EQ(r.index, 4);
  EXPECT_EQ(Get(GroupCol(3, 3, "carol")), "ops");
  EXPECT_EQ(Ask(SNMP_PDU_GET, ViewCol(3, "v", subtree)), ViewCol(3, "v", subtree) + " = 0xff");
  EXPECT_EQ(StatusOfGroup(3, "dave"), -1);
  EXPECT_EQ(CommittedGroups(), committed);
  // A destroy undone brings the row back.
  r = Set({{GroupCol(5, 3, "carol"), Int(6)}, {std::string(kFailing) + ".1.0", Int(1)}});
  EXPECT_EQ(r.status, 14);
  EXPECT_EQ(StatusOfGroup(3, "carol"), 1);
  EXPECT_EQ(Get(GroupCol(3, 3, "carol")), "ops");
  EXPECT_EQ(CommittedGroups(), committed);
}

TEST_F(VacmTableTest, AgingRemovesUnfinishedRows) {
  EXPECT_EQ(Set({{GroupCol(5, 3, "eve"), Int(5)}}).status, 0);
  EXPECT_EQ(Set({{AccessCol(9, "x", 3, 1), Int(5)}}).status, 0);
  snmp_vacm_age();
  EXPECT_EQ(StatusOfGroup(3, "eve"), 3);
  // A row finished between the sweeps loses its mark.
  EXPECT_EQ(Set({{AccessCol(9, "x", 3, 1), Int(1)}}).status, 0);
  snmp_vacm_age();
  EXPECT_EQ(StatusOfGroup(3, "eve"), -1);
  EXPECT_EQ(Get(AccessCol(9, "x", 3, 1)), "1");
  EXPECT_EQ(StatusOfGroup(2, "admin"), 1);
}

// The change list's own rules, driven through the group reporter as the set phases call it.
TEST_F(VacmTableTest, ChangeListUpdates) {
  auto record = [](const char* name, const char* group, uint8_t status) {
    return snmpVacmGroupConfig{3, L(name), U(name), L(group), U(group), 3, status};
  };
  auto pending_of = [](const char* name) -> std::string {
    for (const snmpDynConfEntryView& e : snmp_dynconf_entries()) {
      auto* g = static_cast<const snmpVacmGroup*>(e.pending);
      if (e.type == SNMP_DYNCONF_VACM_GROUP && g && g->security_name.length == L(name) &&
          std::memcmp(g->security_name.octets, name, L(name)) == 0)
        return std::string(reinterpret_cast<char*>(g->group_name.octets), g->group_name.length);
    }
    return "<none>";
  };
  snmpVacmGroupConfig first = record("frank", "one", 1), second = record("frank", "two", 1);
  // Two esets before the commit keep only the second content as pending.
  EXPECT_EQ(remote_snmp_vacm_group_set(SNMP_OP_ESET, &first), 0);
  EXPECT_EQ(remote_snmp_vacm_group_set(SNMP_OP_ESET, &second), 0);
  EXPECT_EQ(pending_of("frank"), "two");
  EXPECT_EQ(remote_snmp_vacm_group_set(SNMP_OP_COMMIT, &second), 0);
  EXPECT_EQ(pending_of("frank"), "<none>");
  EXPECT_EQ(CommittedGroups(), std::vector<std::string>{"3/frank=two"});
  // A commit with nothing pending fails and changes nothing.
  EXPECT_EQ(remote_snmp_vacm_group_set(SNMP_OP_COMMIT, &first), -1);
  EXPECT_EQ(CommittedGroups(), std::vector<std::string>{"3/frank=two"});
  // An undo puts the saved content back as committed.
  EXPECT_EQ(remote_snmp_vacm_group_set(SNMP_OP_UNDO, &first), 0);
  EXPECT_EQ(CommittedGroups(), std::vector<std::string>{"3/frank=one"});
  // What a configuration line cannot hold is refused; a destroy of a row never committed
  // changes nothing; a status that is neither active nor destroy is no report.
  snmpVacmGroupConfig unnamed = record("grace", "", 1);
  EXPECT_EQ(remote_snmp_vacm_group_set(SNMP_OP_ESET, &unnamed), 5);
  snmpVacmGroupConfig never = record("henry", "x", 6);
  EXPECT_EQ(remote_snmp_vacm_group_set(SNMP_OP_COMMIT, &never), 0);
  snmpVacmGroupConfig waiting = record("frank", "one", 2);
  EXPECT_EQ(remote_snmp_vacm_group_set(SNMP_OP_ESET, &waiting), -1);
  snmpVacmGroupConfig gone = record("frank", "one", 6);
  EXPECT_EQ(remote_snmp_vacm_group_set(SNMP_OP_COMMIT, &gone), 0);
  EXPECT_TRUE(CommittedGroups().empty());
}

}  // namespace
