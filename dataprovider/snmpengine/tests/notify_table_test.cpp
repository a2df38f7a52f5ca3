// The notification tables: their row constructors, the three tables as managed objects
// through the responder's set phases, the filter evaluation and the dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_notify_tables.h"
#include "gnxhost/snmp_print.h"
#include "gnxhost/snmp_vacm.h"
#include "snmp_test_util.h"
#include "table_request.h"

using namespace gnxhost;
using snmp_test::Int;
using snmp_test::Str;

namespace {

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint32_t L(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }

using Binding = std::pair<std::string, snmp_test::TableValue>;

const std::string kNotify = "1.3.6.1.6.3.13.1";
std::string Implied(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += "." + std::to_string(c);
  return out;
}
std::string NotifyCol(int c, const std::string& name) {
  return kNotify + ".1.1." + std::to_string(c) + Implied(name);
}
std::string ProfileCol(int c, const std::string& params) {
  return kNotify + ".2.1." + std::to_string(c) + Implied(params);
}
// snmpNotifyFilterTable column c of (profile, subtree given as "a.b.c").
std::string FilterCol(int c, const std::string& profile, const std::string& subtree) {
  return kNotify + ".3.1." + std::to_string(c) + "." + std::to_string(profile.size()) +
         Implied(profile) + "." + subtree;
}

// A subtree whose handler fails the commit phase when asked to.
constexpr const char* kFailing = "1.3.6.1.4.1.32473.98";
bool g_fail_commit = false;
int32_t FailingHandler(snmpHandlerRequest* r) {
  if (r->operation != SNMP_OP_COMMIT || !g_fail_commit) return SNMP_RC_OK;
  r->error_status = 14;
  r->error_index = 1;
  return SNMP_RC_NOK;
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

// The committed rows of one type of the change list, by their first name.
std::vector<std::string> Committed(uint32_t type) {
  std::vector<std::string> out;
  for (const snmpDynConfEntryView& e : snmp_dynconf_entries()) {
    if (e.type != type || !e.committed) continue;
    const snmpOctets* name =
        type == SNMP_DYNCONF_NOTIFY ? &static_cast<const snmpNotifyEntry*>(e.committed)->name
        : type == SNMP_DYNCONF_NOTIFY_FILTER_PROFILE
            ? &static_cast<const snmpNotifyFilterProfileEntry*>(e.committed)->params_name
            : &static_cast<const snmpNotifyFilterEntry*>(e.committed)->profile_name;
    out.emplace_back(reinterpret_cast<const char*>(name->octets), name->length);
  }
  return out;
}

int32_t AddFilter(const char* profile, const char* subtree, const char* mask, uint32_t type,
                  int32_t status = SNMP_ROW_ACTIVE) {
  snmpContainer* oid = snmp_create_oid_container(subtree);
  snmpContainer* m =
      mask ? snmp_create_value_container(mask, L(mask), SNMP_TYPE_OCTET_STRING, 0) : nullptr;
  snmpNotifyFilterConfig c{L(profile), U(profile), oid, m, type, 3, status};
  int32_t rc = snmp_notify_filter_add(&c);
  snmp_free_container(oid);
  snmp_free_container(m);
  return rc;
}

class NotifyTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(snmp_notify_init_mib(), 0);
    snmpContainer* oid = snmp_create_oid_container(kFailing);
    ASSERT_EQ(snmp_register_object(9, oid, FailingHandler, 0, 0), 0);
    snmp_free_container(oid);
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
    g_fail_commit = false;
    snmp_notify_clear();
    snmp_notify_filter_profile_clear();
    snmp_notify_filter_clear();
    snmp_dynconf_free_all();
    ASSERT_EQ(snmp_dynconf_init(), 0);
  }
};

TEST_F(NotifyTableTest, ConstructorsCheckTheirDefinitions) {
  const std::string long_name(33, 'n');
  const uint8_t* name = U("n");
  struct Case {
    const char* what;
    snmpNotifyConfig config;
    int32_t rc;
  };
  const Case notify_cases[] = {
      {"no name", {1, nullptr, 0, nullptr, 1, 3, 1}, SNMP_RC_NULL_PTR},
      {"a tag length without octets", {1, name, 2, nullptr, 1, 3, 1}, SNMP_RC_NULL_PTR},
      {"an empty name", {0, name, 0, nullptr, 1, 3, 1}, SNMP_RC_INCORRECT_LENGTH},
      {"a name of 33 octets",
       {33, U(long_name.c_str()), 0, nullptr, 1, 3, 1},
       SNMP_RC_INCORRECT_LENGTH},
      {"type inform", {1, name, 0, nullptr, SNMP_NOTIFY_INFORM, 3, 1}, SNMP_RC_NOK},
  };
  for (const Case& c : notify_cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(snmp_notify_add(&c.config), c.rc);
    EXPECT_EQ(snmp_notify_table_error(SNMP_NOTIFY_TABLE), c.rc);
  }
  EXPECT_EQ(snmp_notify_find(1, name), nullptr);
  snmpNotifyConfig ok{1, name, 3, U("ops"), SNMP_NOTIFY_TRAP, 3, 1};
  EXPECT_EQ(snmp_notify_add(&ok), 0);
  EXPECT_EQ(snmp_notify_add(&ok), SNMP_RC_DUPLICATE);
  ASSERT_NE(snmp_notify_find(1, name), nullptr);
  EXPECT_EQ(snmp_notify_find(1, name)->row_flags, 16);
  EXPECT_EQ(snmp_notify_remove(1, name), 0);
  EXPECT_EQ(snmp_notify_remove(1, name), SNMP_RC_NOT_FOUND);

  snmpNotifyFilterProfileConfig p{1, name, 0, U(""), 3, 1};
  EXPECT_EQ(snmp_notify_filter_profile_add(&p), SNMP_RC_INCORRECT_LENGTH);
  p.profile_name = nullptr;
  EXPECT_EQ(snmp_notify_filter_profile_add(&p), SNMP_RC_NULL_PTR);
  EXPECT_EQ(snmp_notify_table_error(SNMP_FILTER_PROFILE_TABLE), SNMP_RC_NULL_PTR);

  EXPECT_EQ(AddFilter(long_name.c_str(), "1.3.6", nullptr, 1), SNMP_RC_INCORRECT_LENGTH);
  EXPECT_EQ(AddFilter("f", "1.3.6", std::string(17, '\xff').c_str(), 1), SNMP_RC_INCORRECT_LENGTH);
  EXPECT_EQ(AddFilter("f", "1.3.6", nullptr, 1), 0);
  EXPECT_EQ(AddFilter("f", "1.3.6", nullptr, 2), SNMP_RC_DUPLICATE);
  snmpNotifyFilterConfig no_subtree{1, U("f"), nullptr, nullptr, 1, 3, 1};
  EXPECT_EQ(snmp_notify_filter_add(&no_subtree), SNMP_RC_NULL_PTR);
  EXPECT_EQ(snmp_notify_table_error(SNMP_FILTER_TABLE), SNMP_RC_NULL_PTR);
}

TEST_F(NotifyTableTest, NotifyRowsBySet) {
  // createAndWait, then active before the tag: not ready, refused.
  EXPECT_EQ(Set({{NotifyCol(5, "n1"), Int(5)}}).status, 0);
  EXPECT_EQ(Get(NotifyCol(5, "n1")), "3");
  EXPECT_EQ(Get(NotifyCol(3, "n1")), "1");
  EXPECT_EQ(Get(NotifyCol(4, "n1")), "3");
  EXPECT_EQ(Set({{NotifyCol(5, "n1"), Int(1)}}).status, 12);
  // The tag makes the row ready: not in service until made active.
  EXPECT_EQ(Set({{NotifyCol(2, "n1"), Str("ops")}}).status, 0);
  EXPECT_EQ(Get(NotifyCol(5, "n1")), "2");
  EXPECT_TRUE(Committed(SNMP_DYNCONF_NOTIFY).empty());
  EXPECT_EQ(Set({{NotifyCol(5, "n1"), Int(1)}}).status, 0);
  EXPECT_EQ(Get(NotifyCol(5, "n1")), "1");
  EXPECT_EQ(Committed(SNMP_DYNCONF_NOTIFY), std::vector<std::string>{"n1"});
  // Generation sees the row.
  const snmpNotifyEntry* row = snmp_notify_next(nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(row->tag.octets), row->tag.length), "ops");

  // createAndGo without the tag leaves no row.
  EXPECT_EQ(Set({{NotifyCol(5, "n2"), Int(4)}}).status, 12);
  EXPECT_EQ(Get(NotifyCol(5, "n2")), "noSuchInstance");
  // A third new row in one request.
  Result r = Set({{NotifyCol(2, "a"), Str("t")},
                  {NotifyCol(2, "b"), Str("t")},
                  {NotifyCol(2, "c"), Str("t")}});
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.index, 3);
  EXPECT_EQ(Get(NotifyCol(5, "a")), "noSuchInstance");
  // destroy removes the row and its change-list entry.
  EXPECT_EQ(Set({{NotifyCol(5, "n1"), Int(6)}}).status, 0);
  EXPECT_EQ(Get(NotifyCol(5, "n1")), "noSuchInstance");
  EXPECT_TRUE(Committed(SNMP_DYNCONF_NOTIFY).empty());
}

TEST_F(NotifyTableTest, ColumnRules) {
  ASSERT_EQ(Set({{NotifyCol(2, "n"), Str("ops")}, {NotifyCol(5, "n"), Int(4)}}).status, 0);
  ASSERT_EQ(Set({{ProfileCol(1, "p"), Str("prof")}, {ProfileCol(3, "p"), Int(4)}}).status, 0);
  ASSERT_EQ(Set({{FilterCol(5, "prof", "1.3.6.1"), Int(4)}}).status, 0);
  struct Case {
    const char* what;
    Binding binding;
    int32_t status;
  };
  const Case cases[] = {
      {"the notify type", {NotifyCol(3, "n"), Int(1)}, 17},
      {"a tag of 256 octets", {NotifyCol(2, "n"), Str(std::string(256, 't'))}, 8},
      {"a tag of 255 octets", {NotifyCol(2, "n"), Str(std::string(255, 't'))}, 0},
      {"the tag as a number", {NotifyCol(2, "n"), Int(1)}, 7},
      {"row status notReady", {NotifyCol(5, "n"), Int(3)}, 10},
      {"row status 7", {NotifyCol(5, "n"), Int(7)}, 10},
      {"storage type 7", {NotifyCol(4, "n"), Int(7)}, 10},
      {"a profile name of 33 octets", {ProfileCol(1, "p"), Str(std::string(33, 'x'))}, 8},
      {"a mask of 17 octets", {FilterCol(2, "prof", "1.3.6.1"), Str(std::string(17, 'm'))}, 8},
      {"a mask of 16 octets", {FilterCol(2, "prof", "1.3.6.1"), Str(std::string(16, 'm'))}, 0},
      {"filter type 3", {FilterCol(3, "prof", "1.3.6.1"), Int(3)}, 10},
      {"filter type excluded", {FilterCol(3, "prof", "1.3.6.1"), Int(2)}, 0},
      {"a profile index of 40 octets", {FilterCol(5, std::string(40, 'x'), "1.3"), Int(5)}, 11},
      {"a filter index without a subtree", {kNotify + ".3.1.5.4" + Implied("prof"), Int(5)}, 11},
      {"a name octet above 255", {kNotify + ".1.1.5.97.256", Int(5)}, 11},
      {"table 4", {kNotify + ".4.1.2.97", Int(5)}, 6},
      {"profile column 4", {kNotify + ".2.1.4.97", Int(5)}, 11},
      {"a column without an index", {kNotify + ".1.1.2", Str("x")}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Set({c.binding}).status, c.status);
  }
  EXPECT_EQ(Get(NotifyCol(2, "n")), std::string(255, 't'));
  EXPECT_EQ(Get(FilterCol(3, "prof", "1.3.6.1")), "2");
  // A readOnly row refuses every change.
  snmpNotifyConfig fixed{5, U("fixed"), 1, U("t"), SNMP_NOTIFY_TRAP, 5, SNMP_ROW_ACTIVE};
  ASSERT_EQ(snmp_notify_add(&fixed), 0);
  EXPECT_EQ(Set({{NotifyCol(2, "fixed"), Str("u")}}).status, 17);
  // Gets outside the columns.
  EXPECT_EQ(Get(kNotify + ".1.1.6" + Implied("n")), "noSuchObject");
  EXPECT_EQ(Get(kNotify + ".1.1.2"), "noSuchInstance");
  EXPECT_EQ(Get(NotifyCol(2, "zz")), "noSuchInstance");
}

TEST_F(NotifyTableTest, ProfilesAndFiltersBySet) {
  // A profile row needs its profile name; notInService without it is refused.
  EXPECT_EQ(Set({{ProfileCol(3, "p"), Int(5)}}).status, 0);
  EXPECT_EQ(Get(ProfileCol(1, "p")), "");
  EXPECT_EQ(Set({{ProfileCol(3, "p"), Int(2)}}).status, 12);
  EXPECT_EQ(Set({{ProfileCol(1, "p"), Str("prof")}, {ProfileCol(3, "p"), Int(1)}}).status, 0);
  EXPECT_EQ(Committed(SNMP_DYNCONF_NOTIFY_FILTER_PROFILE), std::vector<std::string>{"p"});
  // A filter row needs nothing: createAndGo makes it active, included, without a mask.
  EXPECT_EQ(Set({{FilterCol(5, "prof", "1.3.6.1.2.1"), Int(4)}}).status, 0);
  EXPECT_EQ(Get(FilterCol(5, "prof", "1.3.6.1.2.1")), "1");
  EXPECT_EQ(Get(FilterCol(3, "prof", "1.3.6.1.2.1")), "1");
  EXPECT_EQ(Get(FilterCol(2, "prof", "1.3.6.1.2.1")), "");
  EXPECT_EQ(Set({{FilterCol(5, "prof", "1.3.6.1.2.1.2"), Int(5)},
                 {FilterCol(3, "prof", "1.3.6.1.2.1.2"), Int(2)}})
                .status,
            0);
  EXPECT_EQ(Get(FilterCol(5, "prof", "1.3.6.1.2.1.2")), "2");
  EXPECT_EQ(Committed(SNMP_DYNCONF_NOTIFY_FILTER), std::vector<std::string>{"prof"});
  snmpContainer* oid = snmp_create_oid_container("1.3.6.1.2.1.2.2.1.2.1");
  // Not in service, the exclusion does not count yet.
  EXPECT_EQ(snmp_notify_filter_evaluate(4, U("prof"), oid), 0);
  EXPECT_EQ(Set({{FilterCol(5, "prof", "1.3.6.1.2.1.2"), Int(1)}}).status, 0);
  EXPECT_EQ(snmp_notify_filter_evaluate(4, U("prof"), oid), SNMP_RC_NOK);
  snmp_free_container(oid);
}

TEST_F(NotifyTableTest, WalkOrder) {
  snmpNotifyConfig n1{2, U("bb"), 1, U("t"), SNMP_NOTIFY_TRAP, 3, 1};
  snmpNotifyConfig n2{1, U("c"), 0, nullptr, SNMP_NOTIFY_TRAP, 3, 1};
  ASSERT_EQ(snmp_notify_add(&n1), 0);
  ASSERT_EQ(snmp_notify_add(&n2), 0);
  snmpNotifyFilterProfileConfig p{1, U("p"), 4, U("prof"), 3, 1};
  ASSERT_EQ(snmp_notify_filter_profile_add(&p), 0);
  ASSERT_EQ(AddFilter("zz", "1.3", nullptr, 1), 0);
  ASSERT_EQ(AddFilter("prof", "1.3.6.1.2", nullptr, 1), 0);
  ASSERT_EQ(AddFilter("prof", "1.3.6", nullptr, 1), 0);
  std::vector<std::string> walked;
  std::string at = kNotify;
  for (int i = 0; i < 40; ++i) {
    std::string a = Ask(SNMP_PDU_GETNEXT, at);
    if (a.find("endOfMibView") != std::string::npos) break;
    at = a.substr(0, a.find(" = "));
    walked.push_back(at.substr(kNotify.size() + 1));
  }
  // Implied names in octet order ("bb" before "c"); filter rows by profile name length
  // first ("zz" before "prof"), then by subtree.
  const std::vector<std::string> expected = {"1.1.2.98.98",
                                             "1.1.2.99",
                                             "1.1.3.98.98",
                                             "1.1.3.99",
                                             "1.1.4.98.98",
                                             "1.1.4.99",
                                             "1.1.5.98.98",
                                             "1.1.5.99",
                                             "2.1.1.112",
                                             "2.1.2.112",
                                             "2.1.3.112",
                                             "3.1.2.2.122.122.1.3",
                                             "3.1.2.4.112.114.111.102.1.3.6",
                                             "3.1.2.4.112.114.111.102.1.3.6.1.2",
                                             "3.1.3.2.122.122.1.3",
                                             "3.1.3.4.112.114.111.102.1.3.6",
                                             "3.1.3.4.112.114.111.102.1.3.6.1.2",
                                             "3.1.4.2.122.122.1.3",
                                             "3.1.4.4.112.114.111.102.1.3.6",
                                             "3.1.4.4.112.114.111.102.1.3.6.1.2",
                                             "3.1.5.2.122.122.1.3",
                                             "3.1.5.4.112.114.111.102.1.3.6",
                                             "3.1.5.4.112.114.111.102.1.3.6.1.2"};
  EXPECT_EQ(walked, expected);
  // From inside a column's index.
  EXPECT_EQ(Ask(SNMP_PDU_GETNEXT, NotifyCol(2, "b")), NotifyCol(2, "bb") + " = t");
}

TEST_F(NotifyTableTest, FilterEvaluation) {
  ASSERT_EQ(AddFilter("prof", "1.3.6.1.2.1", nullptr, SNMP_FILTER_INCLUDED), 0);
  ASSERT_EQ(AddFilter("prof", "1.3.6.1.2.1.2", nullptr, SNMP_FILTER_EXCLUDED), 0);
  // A one-octet mask 0xFE over ten sub-identifiers: the eighth may differ, the ninth
  // and tenth (past the mask) must match.
  ASSERT_EQ(AddFilter("masked", "1.3.6.1.4.1.9.9.1.2", "\xfe", SNMP_FILTER_INCLUDED), 0);
  ASSERT_EQ(AddFilter("empty", "1.3.6.1.4", "", SNMP_FILTER_INCLUDED), 0);
  ASSERT_EQ(AddFilter("idle", "1.3.6.1", nullptr, SNMP_FILTER_INCLUDED, SNMP_ROW_NOT_IN_SERVICE),
            0);
  // Of two active filters of one length, the later in index order decides.
  ASSERT_EQ(AddFilter("tie", "1.3.6.1.2", "\xf0", SNMP_FILTER_INCLUDED), 0);
  ASSERT_EQ(AddFilter("tie", "1.3.6.1.3", "\xe0", SNMP_FILTER_EXCLUDED), 0);
  struct Case {
    const char* profile;
    const char* oid;
    int32_t result;
  };
  const Case cases[] = {
      {"prof", "1.3.6.1.2.1.2.2.1.2.1", SNMP_RC_NOK},  // ifDescr.1
      {"prof", "1.3.6.1.2.1.1.1.0", SNMP_RC_OK},       // sysDescr.0
      {"prof", "1.3.6.1.2.1", SNMP_RC_OK},
      {"prof", "1.3.6.1.2", SNMP_RC_NOT_FOUND},  // shorter than every subtree
      {"prof", "1.3.6.1.4.1", SNMP_RC_NOT_FOUND},
      {"masked", "1.3.6.1.4.1.9.77.1.2", SNMP_RC_OK},
      {"masked", "1.3.6.1.4.1.9.9.1.2.5", SNMP_RC_OK},
      {"masked", "1.3.6.1.4.1.8.9.1.2", SNMP_RC_NOT_FOUND},
      {"masked", "1.3.6.1.4.1.9.9.7.2", SNMP_RC_NOT_FOUND},
      {"masked", "1.3.6.1.4.1.9.9.1.7", SNMP_RC_NOT_FOUND},
      {"empty", "1.3.6.1.4.1", SNMP_RC_OK},
      {"empty", "1.3.6.1.5", SNMP_RC_NOT_FOUND},
      {"idle", "1.3.6.1.2.1", SNMP_RC_NOT_FOUND},
      {"tie", "1.3.6.1.9", SNMP_RC_NOK},
      {"nosuch", "1.3.6.1", SNMP_RC_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + c.oid);
    snmpContainer* oid = snmp_create_oid_container(c.oid);
    EXPECT_EQ(snmp_notify_filter_evaluate(L(c.profile), U(c.profile), oid), c.result);
    snmp_free_container(oid);
  }
}

TEST_F(NotifyTableTest, AFailedCommitElsewhereUndoesTablesAndChangeList) {
  ASSERT_EQ(Set({{NotifyCol(2, "n"), Str("ops")}, {NotifyCol(5, "n"), Int(4)}}).status, 0);
  const std::vector<std::string> committed = Committed(SNMP_DYNCONF_NOTIFY);
  g_fail_commit = true;
  Result r = Set({{NotifyCol(2, "n"), Str("changed")},
                  {FilterCol(5, "prof", "1.3.6"), Int(4)},
                  {std::string(kFailing) + ".1.0", Int(1)}});
  EXPECT_EQ(r.status, 14);
  EXPECT_EQ(r.index, 3);
  EXPECT_EQ(Get(NotifyCol(2, "n")), "ops");
  EXPECT_EQ(Get(FilterCol(5, "prof", "1.3.6")), "noSuchInstance");
  EXPECT_EQ(Committed(SNMP_DYNCONF_NOTIFY), committed);
  EXPECT_TRUE(Committed(SNMP_DYNCONF_NOTIFY_FILTER).empty());
  // A destroy undone brings the row back.
  r = Set({{NotifyCol(5, "n"), Int(6)}, {std::string(kFailing) + ".1.0", Int(1)}});
  EXPECT_EQ(r.status, 14);
  EXPECT_EQ(Get(NotifyCol(5, "n")), "1");
  EXPECT_EQ(Get(NotifyCol(2, "n")), "ops");
  EXPECT_EQ(Committed(SNMP_DYNCONF_NOTIFY), committed);
}

TEST_F(NotifyTableTest, AgingRemovesUnfinishedRows) {
  EXPECT_EQ(Set({{NotifyCol(5, "late"), Int(5)}}).status, 0);
  EXPECT_EQ(Set({{FilterCol(5, "prof", "1.3"), Int(5)}}).status, 0);
  snmpNotifyConfig done{4, U("done"), 1, U("t"), SNMP_NOTIFY_TRAP, 3, SNMP_ROW_ACTIVE};
  ASSERT_EQ(snmp_notify_add(&done), 0);
  snmp_notify_age();
  EXPECT_EQ(Get(NotifyCol(5, "late")), "3");
  snmp_notify_age();
  EXPECT_EQ(Get(NotifyCol(5, "late")), "noSuchInstance");
  EXPECT_EQ(Get(FilterCol(5, "prof", "1.3")), "noSuchInstance");
  EXPECT_EQ(Get(NotifyCol(5, "done")), "1");
}

TEST_F(NotifyTableTest, Dumps) {
  snmpNotifyConfig n{2, U("n1"), 3, U("ops"), SNMP_NOTIFY_TRAP, 3, 1};
  ASSERT_EQ(snmp_notify_add(&n), 0);
  snmpNotifyFilterProfileConfig p{2, U("v2"), 4, U("prof"), 3, 1};
  ASSERT_EQ(snmp_notify_filter_profile_add(&p), 0);
  ASSERT_EQ(AddFilter("prof", "1.3.6.1", "\xf0\x01", SNMP_FILTER_EXCLUDED), 0);
  ASSERT_EQ(AddFilter("prof", "1.3.6.2", nullptr, SNMP_FILTER_INCLUDED), 0);
  EXPECT_EQ(snmp_test::Printed(snmp_notify_dump),
            "Current snmpNotifyTable:\n  entry: n1, Tag: ops, Type: 1\n");
  EXPECT_EQ(snmp_test::Printed(snmp_notify_filter_profile_dump),
            "Current snmpNotifyFilterProfileTable:\n  entry: v2, profileName: prof\n");
  EXPECT_EQ(snmp_test::Printed(snmp_notify_filter_dump),
            "Current snmpNotifyFilterTable:\n"
            "  entry: 4.prof.1.3.6.1\n"
            "    mask: 'f001'h, type: 2\n"
            "  entry: 4.prof.1.3.6.2\n"
            "    mask: none,  type: 1\n");
}

}  // namespace
