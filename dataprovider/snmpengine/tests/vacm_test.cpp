// Access control: view families with and without masks, next mode, the built-in views
// and the access decision over group and access rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gnxhost/snmp_print.h"
#include "gnxhost/snmp_vacm.h"
#include "snmp_test_util.h"

using namespace gnxhost;

namespace {

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint32_t L(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }
snmpOctets O(const char* s) { return {L(s), const_cast<uint8_t*>(U(s))}; }

class Vacm : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    snmp_view_clear();
    snmp_group_clear();
    snmp_access_clear();
    snmp_context_clear();
  }

  static int32_t AddView(const char* view, const char* subtree, uint32_t type,
                         std::vector<uint8_t> mask = {}, uint8_t status = SNMP_ROW_ACTIVE) {
    snmpContainer* oid = snmp_create_oid_container(subtree);
    snmpContainer* m = nullptr;
    if (!mask.empty())
      m = snmp_create_value_container(mask.data(), static_cast<uint32_t>(mask.size()),
                                      SNMP_TYPE_OCTET_STRING, 0);
    snmpVacmViewConfig config{L(view), U(view), oid, m, type, SNMP_STORAGE_VOLATILE, status};
    int32_t rc = snmp_view_add(&config);
    snmp_free_container(oid);
    snmp_free_container(m);
    return rc;
  }

  static int32_t InView(const char* view, const char* oid_text, int next_mode) {
    snmpContainer* oid = snmp_create_oid_container(oid_text);
    int32_t rc = snmp_vacm_in_view(L(view), U(view), oid, next_mode);
    snmp_free_container(oid);
    return rc;
  }

  static int32_t AddGroup(int32_t model, const char* name, const char* group,
                          uint8_t status = SNMP_ROW_ACTIVE) {
    snmpVacmGroupConfig config{model, L(name), U(name), L(group), U(group),
                               SNMP_STORAGE_VOLATILE, status};
    return snmp_group_add(&config);
  }

  static int32_t AddAccess(const char* group, const char* context, int32_t model, int32_t level,
                           const char* read, const char* write, uint32_t match = 1,
                           uint8_t status = SNMP_ROW_ACTIVE) {
    snmpVacmAccessConfig config{L(group), U(group), L(context), U(context), model, level, match,
                                L(read),  U(read),  L(write),  U(write),  L("notify"), U("notify"),
                                SNMP_STORAGE_VOLATILE, status};
    return snmp_access_add(&config);
  }
};

struct ViewCase {
  const char* oid;
  int next_mode;
  int32_t expected;
};

void CheckCases(const char* view, const std::vector<ViewCase>& cases) {
  for (const ViewCase& c : cases) {
    snmpContainer* oid = snmp_create_oid_container(c.oid);
    EXPECT_EQ(snmp_vacm_in_view(L(view), U(view), oid, c.next_mode), c.expected)
        << view << " " << c.oid << " next=" << c.next_mode;
    snmp_free_container(oid);
  }
}

TEST_F(Vacm, LongestFamilyDecides) {
  ASSERT_EQ(AddView("v", "1.3.6.1", SNMP_VIEW_INCLUDED), 0);
  ASSERT_EQ(AddView("v", "1.3.6.1.6.3.15", SNMP_VIEW_EXCLUDED), 0);
  // A neighbouring view sorts before "v" by length and must not leak in.
  ASSERT_EQ(AddView("vv", "1.3.6.1.6.3.15", SNMP_VIEW_INCLUDED), 0);
  CheckCases("v", {
                      {"1.3.6.1.2.1.1.1.0", 0, 0},
                      {"1.3.6.1.6.3.15.1.1.1.0", 0, -1},
                      {"1.3.6.1.6.3.16.1.1.1.1.0", 0, 0},
                      {"1.3.6.1.6.3.15", 0, -1},
                      {"1.3.6", 0, -1},          // shorter than every family
                      {"1.3.6.2.1", 0, -1},      // outside
                  });
  CheckCases("vv", {{"1.3.6.1.6.3.15.1", 0, 0}, {"1.3.6.1.2.1", 0, -1}});
  CheckCases("nosuchview", {{"1.3.6.1.2.1", 0, -1}});
  snmpContainer* oid = snmp_create_oid_container("1.3.6.1");
  EXPECT_EQ(snmp_vacm_in_view(0, U(""), oid, 0), -1);  // an empty view name grants nothing
  snmp_free_container(oid);
}

TEST_F(Vacm, MaskLeavesWildcardSubidentifiersFree) {
  ASSERT_EQ(AddView("ifs", "1.3.6.1.2.1.2.2.1.1", SNMP_VIEW_INCLUDED, {0xFF, 0x80}), 0);
  CheckCases("ifs", {
                        {"1.3.6.1.2.1.2.2.1.2.7", 0, 0},
                        {"1.3.6.1.2.1.2.2.1.5.7", 0, 0},
                        {"1.3.6.1.2.1.2.2.2.1.7", 0, -1},
                        {"1.3.6.1.2.1.2.2.1", 0, -1},
                    });
  // A one-octet mask demands the sub-identifiers beyond its eight bits.
  ASSERT_EQ(AddView("short", "1.3.6.1.2.1.2.2.1.1", SNMP_VIEW_INCLUDED, {0xFE}), 0);
  CheckCases("short", {{"1.3.6.1.2.1.2.9.1.1.4", 0, 0}, {"1.3.6.1.2.1.2.9.1.2.4", 0, -1}});
}

TEST_F(Vacm, EqualLengthFamiliesTheGreaterSubtreeDecides) {
  // Both match the OID through the mask; the greater subtree comes later and wins.
  ASSERT_EQ(AddView("eq", "1.3.6.1.2.1.1", SNMP_VIEW_INCLUDED, {0xFC}), 0);
  ASSERT_EQ(AddView("eq", "1.3.6.1.2.1.2", SNMP_VIEW_EXCLUDED, {0xFC}), 0);
  CheckCases("eq", {{"1.3.6.1.2.1.3.1", 0, -1}});
  ASSERT_EQ(AddView("eq2", "1.3.6.1.2.1.1", SNMP_VIEW_EXCLUDED, {0xFC}), 0);
  ASSERT_EQ(AddView("eq2", "1.3.6.1.2.1.2", SNMP_VIEW_INCLUDED, {0xFC}), 0);
  CheckCases("eq2", {{"1.3.6.1.2.1.3.1", 0, 0}});
}

TEST_F(Vacm, NextModeAndInactiveRows) {
  ASSERT_EQ(AddView("sys", "1.3.6.1.2.1.1", SNMP_VIEW_INCLUDED), 0);
  ASSERT_EQ(AddView("nosys", "1.3.6.1.2.1.1", SNMP_VIEW_EXCLUDED), 0);
  ASSERT_EQ(AddView("idle", "1.3.6.1", SNMP_VIEW_INCLUDED, {}, SNMP_ROW_NOT_IN_SERVICE), 0);
  CheckCases("sys", {{"1.3.6.1.2", 1, 0}, {"1.3.6.1.4", 1, -1}, {"1.3.6.1.2", 0, -1},
                     {"1.3.6.1.2.1.1.5.0", 1, 0}});
  CheckCases("nosys", {{"1.3.6.1.2", 1, 0}, {"1.3.6.1.2.1.1.5.0", 1, -1}});
  CheckCases("idle", {{"1.3.6.1.2.1", 0, -1}, {"1.3.6.1", 1, -1}});
}

TEST_F(Vacm, RowsRefuseDuplicatesAndBadLengths) {
  EXPECT_EQ(AddView("v", "1.3.6.1", SNMP_VIEW_INCLUDED), 0);
  EXPECT_EQ(AddView("v", "1.3.6.1", SNMP_VIEW_EXCLUDED), SNMP_RC_DUPLICATE);
  EXPECT_EQ(AddView("", "1.3.6.1", SNMP_VIEW_INCLUDED), SNMP_RC_INCORRECT_LENGTH);
  EXPECT_EQ(AddView(std::string(33, 'x').c_str(), "1.3.6.1", SNMP_VIEW_INCLUDED),
            SNMP_RC_INCORRECT_LENGTH);
  EXPECT_EQ(AddView("v", "1.3.6.1.2", SNMP_VIEW_INCLUDED, std::vector<uint8_t>(17, 0xFF)),
            SNMP_RC_INCORRECT_LENGTH);
  EXPECT_EQ(AddGroup(2, "public", "g"), 0);
  EXPECT_EQ(AddGroup(2, "public", "h"), SNMP_RC_DUPLICATE);
  EXPECT_EQ(AddGroup(1, "public", "h"), 0);
  EXPECT_EQ(AddGroup(2, "", "h"), SNMP_RC_INCORRECT_LENGTH);
  EXPECT_EQ(AddAccess("g", "", 2, 1, "r", "w"), 0);
  EXPECT_EQ(AddAccess("g", "", 2, 1, "x", "y"), SNMP_RC_DUPLICATE);
  EXPECT_EQ(snmp_context_add(0, U("")), 0);
  EXPECT_EQ(snmp_context_add(0, U("")), SNMP_RC_DUPLICATE);
  EXPECT_NE(snmp_context_lookup(0, U("")), nullptr);
  EXPECT_EQ(snmp_context_lookup(L("other"), U("other")), nullptr);
  EXPECT_EQ(snmp_vacm_add_view_text("v", "1.3.x", nullptr, 1, 3), SNMP_RC_NOK);
}

TEST_F(Vacm, DefaultViews) {
  EXPECT_EQ(snmp_vacm_add_default_views(3), 0);
  EXPECT_EQ(InView("internet", "1.3.6.1.2.1.1.1.0", 0), -1);
  EXPECT_EQ(snmp_vacm_add_default_views(7), SNMP_RC_NOK);
  EXPECT_EQ(snmp_vacm_add_default_views(2), 0);
  EXPECT_EQ(snmp_vacm_add_default_views(2), SNMP_RC_DUPLICATE);
  CheckCases("internet", {{"1.3.6.1.4.1.32473.1", 0, 0}});
  CheckCases("restricted", {
                               {"1.3.6.1.2.1.1.3.0", 0, 0},
                               {"1.3.6.1.2.1.11.1.0", 0, 0},
                               {"1.3.6.1.6.3.10.2.1.1.0", 0, 0},
                               {"1.3.6.1.6.3.11.2.1.1.0", 0, 0},
                               {"1.3.6.1.6.3.15.1.1.3.0", 0, 0},
                               {"1.3.6.1.6.3.15.1.2.2.1.3", 0, -1},  // the user table
                               {"1.3.6.1.2.1.2.1.0", 0, -1},
                           });
  snmp_view_clear();
  EXPECT_EQ(snmp_vacm_add_default_views(1), 0);
  CheckCases("restricted", {{"1.3.6.1.6.3.15.1.2.2.1.3", 0, 0}});
}

// The decision by the rules of this engine: the access row's level must equal the
// request's, the context is compared whole, and the match column plays no part.
TEST_F(Vacm, AccessDecisions) {
  ASSERT_EQ(AddGroup(2, "public", "readers"), 0);
  ASSERT_EQ(AddGroup(3, "alice", "admins"), 0);
  ASSERT_EQ(AddGroup(3, "bob", "admins"), 0);
  ASSERT_EQ(AddGroup(3, "carol", "idle", SNMP_ROW_NOT_IN_SERVICE), 0);
  ASSERT_EQ(AddGroup(3, "dave", "stopped"), 0);
  ASSERT_EQ(AddAccess("readers", "", 2, 1, "internet", ""), 0);
  ASSERT_EQ(AddAccess("admins", "", 3, 2, "internet", "internet"), 0);
  ASSERT_EQ(AddAccess("admins", "ctx", 3, 3, "restricted", "", 2), 0);
  ASSERT_EQ(AddAccess("idle", "", 3, 1, "internet", ""), 0);
  ASSERT_EQ(AddAccess("stopped", "", 3, 1, "internet", "", 1, SNMP_ROW_NOT_IN_SERVICE), 0);

  struct Case {
    int32_t model;
    const char* name;
    const char* context;
    int32_t level;
    const char* read_view;  // null: no access
  };
  const Case cases[] = {
      {2, "public", "", 1, "internet"},
      {1, "public", "", 1, nullptr},        // no group for SNMPv1
      {2, "private", "", 1, nullptr},       // unknown community
      {2, "public", "", 2, nullptr},        // no row at that level
      {3, "alice", "", 2, "internet"},
      {3, "bob", "", 2, "internet"},
      {3, "alice", "", 3, nullptr},         // authNoPriv row does not serve authPriv
      {3, "alice", "", 1, nullptr},
      {3, "alice", "ctx", 3, "restricted"},
      {3, "alice", "ctxlonger", 3, nullptr},  // prefix match is not used
      {3, "alice", "ct", 3, nullptr},
      {3, "carol", "", 1, nullptr},         // group row not active
      {3, "dave", "", 1, nullptr},          // access row not active
  };
  for (const Case& c : cases) {
    snmpOctets name = O(c.name), context = O(c.context);
    const snmpVacmAccess* access = snmp_vacm_access_for(c.model, &name, &context, c.level);
    std::string label = std::string(c.name) + "/" + c.context + "/" + std::to_string(c.level);
    if (!c.read_view) {
      EXPECT_EQ(access, nullptr) << label;
      continue;
    }
    ASSERT_NE(access, nullptr) << label;
    const snmpOctets* view = snmp_vacm_view_of(access, SnmpViewKind::kRead);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(view->octets), view->length), c.read_view)
        << label;
    EXPECT_EQ(snmp_vacm_view_of(access, SnmpViewKind::kNotify)->length, 6u) << label;
  }
}

}  // namespace

TEST(VacmPrint, LabelPrintersWriteTheDefinitionNames) {
  // Each name is taken by its length, not up to a terminator.
  snmpVacmGroupConfig group{2, 5, U("aliceXX"), 6, U("adminsXX"), 3, SNMP_ROW_ACTIVE};
  EXPECT_EQ(snmp_test::Printed([&] { snmp_vacm_print_group_config(&group); }),
            "securityName: alice\ngroupName: admins\n");

  snmpVacmAccessConfig access{};
  access.group_name = U("admins");
  access.group_name_length = 6;
  access.context_prefix = U("");
  EXPECT_EQ(snmp_test::Printed([&] { snmp_vacm_print_access_config(&access); }),
            "groupName: admins\ncontextPrefix: \n");

  const std::string long_name(300, 'v');
  snmpVacmViewConfig view{};
  view.view_name = U(long_name.c_str());
  view.view_name_length = static_cast<uint32_t>(long_name.size());
  EXPECT_EQ(snmp_test::Printed([&] { snmp_vacm_print_view_config(&view); }),
            "viewName: " + long_name.substr(0, 255) + "\n");

  EXPECT_EQ(snmp_test::Printed([] {
              snmp_vacm_print_group_config(nullptr);
              snmp_vacm_print_access_config(nullptr);
              snmp_vacm_print_view_config(nullptr);
              snmp_vacm_dump();
            }),
            "");
}
