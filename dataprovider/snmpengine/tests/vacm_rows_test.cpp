// The row operations of the four access-control tables: building rows from definitions,
// linking them into their lists in index order, locating keys with the row before them,
// and removing rows by key or by definition.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost/snmp_vacm.h"

using namespace gnxhost;

namespace {

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint32_t L(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }
snmpOctets O(const char* s) { return {L(s), const_cast<uint8_t*>(U(s))}; }
std::string Text(const snmpOctets& o) {
  return std::string(reinterpret_cast<const char*>(o.octets), o.length);
}

struct ContainerFree {
  void operator()(snmpContainer* c) const { snmp_free_container(c); }
};
using Container = std::unique_ptr<snmpContainer, ContainerFree>;
Container Oid(const char* text) { return Container(snmp_create_oid_container(text)); }
// Sub-identifiers in dotted text, with none of an OID's first-arc rules ("" for none).
Container Index(const std::string& text) {
  std::vector<uint32_t> words;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('.', at);
    if (end == std::string::npos) end = text.size();
    words.push_back(static_cast<uint32_t>(std::stoul(text.substr(at, end - at))));
    at = end + 1;
  }
  return Container(
      snmp_create_oid_container_from_array(words.data(), static_cast<uint32_t>(words.size())));
}
Container Octets(size_t n) {
  std::vector<uint8_t> v(n, 0xFF);
  return Container(
      snmp_create_value_container(v.data(), static_cast<uint32_t>(n), SNMP_TYPE_OCTET_STRING, 0));
}

const std::string k33(33, 'x');

class VacmRows : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    snmp_view_clear();
    snmp_group_clear();
    snmp_access_clear();
    snmp_context_clear();
  }
};

TEST_F(VacmRows, ContextRowsKeepLengthFirstOrderAndRefuseBadNames) {
  struct Case {
    uint32_t length;
    const char* name;
    int32_t rc;
  } cases[] = {
      {0, "", SNMP_RC_OK},
      {3, nullptr, SNMP_RC_NULL_PTR},
      {33, k33.c_str(), SNMP_RC_INCORRECT_LENGTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    snmpVacmContext* row = snmp_context_new(c.length, U(c.name));
    EXPECT_EQ(row != nullptr, c.rc == SNMP_RC_OK);
    if (!row) {
      EXPECT_EQ(snmp_vacm_table_error(SNMP_VACM_CONTEXT_TABLE), c.rc);
    }
    snmp_context_free(row);
  }

  for (const char* name : {"zz", "b", "", "aa"}) ASSERT_EQ(snmp_context_add(L(name), U(name)), 0);
  // Shorter names first, equal lengths octet by octet.
  EXPECT_EQ(Text(snmp_context_first()->name), "");
  snmpVacmContext key{O("ab")};
  snmpVacmContext *match = nullptr, *before = nullptr;
  EXPECT_EQ(snmp_context_find(&key, &match, &before), SNMP_RC_NOT_FOUND);
  EXPECT_EQ(match, nullptr);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(Text(before->name), "aa");

  snmpVacmContext* dup = snmp_context_new(1, U("b"));
  EXPECT_EQ(snmp_context_insert(dup), SNMP_RC_DUPLICATE);
  snmp_context_free(dup);  // a refused row stays the caller's

  snmp_context_remove_config(0, U(""));
  EXPECT_EQ(Text(snmp_context_first()->name), "b");
  key = {O("zz")};
  EXPECT_EQ(snmp_context_remove(&key), SNMP_RC_OK);
  EXPECT_EQ(snmp_context_remove(&key), SNMP_RC_NOT_FOUND);
  EXPECT_EQ(snmp_context_lookup(2, U("zz")), nullptr);
  key = {{2, nullptr}};
  EXPECT_EQ(snmp_context_find(&key, &match, &before), SNMP_RC_NULL_PTR);
}

TEST_F(VacmRows, GroupDefinitionsAreCheckedBeforeAnyRowIsBuilt) {
  struct Case {
    const char* what;
    snmpVacmGroupConfig config;
    int32_t rc;
  } cases[] = {
      {"valid", {3, 3, U("bob"), 5, U("admin"), 3, SNMP_ROW_ACTIVE}, SNMP_RC_OK},
      {"security name without octets", {3, 3, nullptr, 5, U("admin"), 3, 1}, SNMP_RC_NULL_PTR},
      {"group name without octets", {3, 3, U("bob"), 5, nullptr, 3, 1}, SNMP_RC_NULL_PTR},
      {"empty security name", {3, 0, U(""), 5, U("admin"), 3, 1}, SNMP_RC_INCORRECT_LENGTH},
      {"empty group name", {3, 3, U("bob"), 0, U(""), 3, 1}, SNMP_RC_INCORRECT_LENGTH},
      {"long group name", {3, 3, U("bob"), 33, U(k33.c_str()), 3, 1}, SNMP_RC_INCORRECT_LENGTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    snmpVacmGroup* row = snmp_group_new(&c.config);
    if (c.rc != SNMP_RC_OK) {
      EXPECT_EQ(row, nullptr);
      EXPECT_EQ(snmp_vacm_table_error(SNMP_VACM_GROUP_TABLE), c.rc);
      EXPECT_EQ(snmp_group_add(&c.config), c.rc);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Text(row->group_name), "admin");
    EXPECT_EQ(row->row_status, SNMP_ROW_ACTIVE);
    EXPECT_EQ(row->row_flags, kSnmpRowComplete);
    snmp_group_free(row);
  }
  EXPECT_EQ(snmp_group_new(nullptr), nullptr);
  EXPECT_EQ(snmp_vacm_table_error(SNMP_VACM_GROUP_TABLE), SNMP_RC_NULL_PTR);
  EXPECT_EQ(snmp_group_first(), nullptr);  // nothing refused got in
}

TEST_F(VacmRows, GroupsOrderBySignedModelThenNameLength) {
  struct Row {
    int32_t model;
    const char* name;
  } rows[] = {{3, "al"}, {2, "alice"}, {-1, "zed"}, {3, "bob"}};
  for (const Row& r : rows) {
    snmpVacmGroupConfig c{r.model, L(r.name), U(r.name), 1, U("g"), 3, 1};
    snmpVacmGroup* row = snmp_group_new(&c);
    ASSERT_EQ(snmp_group_insert(row), SNMP_RC_OK);
  }
  EXPECT_EQ(snmp_group_first()->security_model, -1);

  struct Case {
    int32_t model;
    const char* name;
    int32_t rc;
    const char* before;  // security name of the preceding row, or null at the head
  } cases[] = {
      {3, "bob", SNMP_RC_OK, "al"},
      {3, "b", SNMP_RC_NOT_FOUND, "alice"},  // a 1-octet name sorts before "al"
      {-2, "a", SNMP_RC_NOT_FOUND, nullptr},
      {9, "a", SNMP_RC_NOT_FOUND, "bob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + c.name);
    snmpVacmGroup key{};
    key.security_model = c.model;
    key.security_name = O(c.name);
    snmpVacmGroup *match = nullptr, *before = nullptr;
    EXPECT_EQ(snmp_group_find(&key, &match, &before), c.rc);
    EXPECT_EQ(match != nullptr, c.rc == SNMP_RC_OK);
    if (c.before) {
      ASSERT_NE(before, nullptr);
      EXPECT_EQ(Text(before->security_name), c.before);
    } else {
      EXPECT_EQ(before, nullptr);
    }
  }

  snmpVacmGroupConfig bob{3, 3, U("bob"), 1, U("other"), 3, 1};
  EXPECT_EQ(snmp_group_add(&bob), SNMP_RC_DUPLICATE);
  snmp_group_remove_config(&bob);
  EXPECT_EQ(snmp_group_lookup(3, 3, U("bob")), nullptr);
  snmpVacmGroup key{};
  key.security_model = 3;
  key.security_name = O("al");
  EXPECT_EQ(snmp_group_remove(&key), SNMP_RC_OK);
  EXPECT_EQ(snmp_group_remove(&key), SNMP_RC_NOT_FOUND);
  key.security_name = {2, nullptr};
  EXPECT_EQ(snmp_group_remove(&key), SNMP_RC_NULL_PTR);
}

TEST_F(VacmRows, AccessRowsUseAllFourIndexParts) {
  struct Case {
    const char* what;
    snmpVacmAccessConfig config;
    int32_t rc;
  } cases[] = {
      {"valid",
       {1, U("g"), 0, nullptr, 3, 2, 0, 3, U("all"), 0, nullptr, 0, nullptr, 3, 1},
       SNMP_RC_OK},
      {"no group octets",
       {1, nullptr, 0, nullptr, 3, 2, 1, 0, nullptr, 0, nullptr, 0, nullptr, 3, 1},
       SNMP_RC_NULL_PTR},
      {"prefix without octets",
       {1, U("g"), 2, nullptr, 3, 2, 1, 0, nullptr, 0, nullptr, 0, nullptr, 3, 1},
       SNMP_RC_NULL_PTR},
      {"empty group",
       {0, U(""), 0, nullptr, 3, 2, 1, 0, nullptr, 0, nullptr, 0, nullptr, 3, 1},
       SNMP_RC_INCORRECT_LENGTH},
      {"long prefix",
       {1, U("g"), 33, U(k33.c_str()), 3, 2, 1, 0, nullptr, 0, nullptr, 0, nullptr, 3, 1},
       SNMP_RC_INCORRECT_LENGTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    snmpVacmAccess* row = snmp_access_new(&c.config);
    EXPECT_EQ(row != nullptr, c.rc == SNMP_RC_OK);
    if (!row) {
      EXPECT_EQ(snmp_vacm_table_error(SNMP_VACM_ACCESS_TABLE), c.rc);
      continue;
    }
    EXPECT_EQ(row->context_match, 1u);  // exact when the definition gives none
    EXPECT_EQ(Text(row->read_view), "all");
    EXPECT_EQ(snmp_access_insert(row), SNMP_RC_OK);
  }

  // Rows differing only in the last index part, the level.
  for (int32_t level : {3, 1}) {
    snmpVacmAccessConfig c{1,       U("g"), 0,       nullptr, 3,       level, 1, 0,
                           nullptr, 0,      nullptr, 0,       nullptr, 3,     1};
    ASSERT_EQ(snmp_access_add(&c), SNMP_RC_OK);
  }
  EXPECT_EQ(snmp_access_first()->security_level, 1);
  snmpVacmAccess key{};
  key.group_name = O("g");
  key.context_prefix = O("");
  key.security_model = 3;
  key.security_level = 3;
  snmpVacmAccess *match = nullptr, *before = nullptr;
  ASSERT_EQ(snmp_access_find(&key, &match, &before), SNMP_RC_OK);
  EXPECT_EQ(match->security_level, 3);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->security_level, 2);

  snmpVacmAccessConfig level2 = cases[0].config;
  snmp_access_remove_config(&level2);
  EXPECT_EQ(snmp_access_lookup(&key.group_name, &key.context_prefix, 3, 2), nullptr);
  EXPECT_EQ(snmp_access_remove(&key), SNMP_RC_OK);
  EXPECT_EQ(snmp_access_find(&key, &match, &before), SNMP_RC_NOT_FOUND);
  EXPECT_EQ(before->security_level, 1);
}

TEST_F(VacmRows, ViewRowsOrderByNameThenSubtreeLength) {
  Container internet = Oid("1.3.6.1"), deep = Oid("1.3.6.1.2.1"), other = Oid("1.3.6.2");
  std::string long_oid = "1";
  for (int i = 0; i < 128; ++i) long_oid += ".1";
  Container too_long = Oid(long_oid.c_str());
  Container mask16 = Octets(16), mask17 = Octets(17);
  struct Case {
    const char* what;
    const char* name;
    snmpContainer* subtree;
    snmpContainer* mask;
    int32_t rc;
  } cases[] = {
      {"valid with mask", "v", deep.get(), mask16.get(), SNMP_RC_OK},
      {"no subtree", "v", nullptr, nullptr, SNMP_RC_NULL_PTR},
      {"no name octets", nullptr, internet.get(), nullptr, SNMP_RC_NULL_PTR},
      {"empty name", "", internet.get(), nullptr, SNMP_RC_INCORRECT_LENGTH},
      {"129 sub-identifiers", "v", too_long.get(), nullptr, SNMP_RC_INCORRECT_LENGTH},
      {"17 mask octets", "v", internet.get(), mask17.get(), SNMP_RC_INCORRECT_LENGTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    snmpVacmViewConfig config{c.name ? L(c.name) : 1, U(c.name), c.subtree, c.mask,
                              SNMP_VIEW_INCLUDED,     3,         1};
    snmpVacmView* row = snmp_view_new(&config);
    EXPECT_EQ(row != nullptr, c.rc == SNMP_RC_OK);
    if (!row) {
      EXPECT_EQ(snmp_vacm_table_error(SNMP_VACM_VIEW_TABLE), c.rc);
      continue;
    }
    ASSERT_NE(row->mask, nullptr);
    EXPECT_NE(row->subtree, deep.get());  // the row holds its own copies
    EXPECT_EQ(snmp_view_insert(row), SNMP_RC_OK);
  }

  for (snmpContainer* subtree : {other.get(), internet.get()}) {
    snmpVacmViewConfig c{1, U("v"), subtree, nullptr, SNMP_VIEW_EXCLUDED, 3, 1};
    ASSERT_EQ(snmp_view_add(&c), SNMP_RC_OK);
  }
  // Four sub-identifiers before six; equal counts by sub-identifier.
  snmpVacmView key{};
  key.view_name = O("v");
  key.subtree = internet.get();
  snmpVacmView *match = nullptr, *before = nullptr;
  ASSERT_EQ(snmp_view_find(&key, &match, &before), SNMP_RC_OK);
  EXPECT_EQ(before, nullptr);
  EXPECT_EQ(match, snmp_view_first());
  key.subtree = deep.get();
  ASSERT_EQ(snmp_view_find(&key, &match, &before), SNMP_RC_OK);
  EXPECT_EQ(snmp_oid_compare(before->subtree, other.get(), 0), 0);

  snmpVacmViewConfig first{1, U("v"), internet.get(), nullptr, SNMP_VIEW_INCLUDED, 3, 1};
  snmp_view_remove_config(&first);
  EXPECT_EQ(snmp_view_lookup(&key.view_name, internet.get()), nullptr);
  EXPECT_EQ(snmp_view_remove(&key), SNMP_RC_OK);
  EXPECT_EQ(snmp_view_remove(&key), SNMP_RC_NOT_FOUND);
  EXPECT_EQ(snmp_oid_compare(snmp_view_first()->subtree, other.get(), 0), 0);
  key.subtree = nullptr;
  EXPECT_EQ(snmp_view_find(&key, &match, &before), SNMP_RC_NULL_PTR);
}

TEST_F(VacmRows, InstanceIndexesFindAndCreateRows) {
  for (auto [model, name] : {std::pair{2, "alice"}, std::pair{3, "bob"}}) {
    snmpVacmGroupConfig c{model, L(name), U(name), 1, U("g"), 3, SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_group_add(&c), SNMP_RC_OK);
  }
  struct FindCase {
    const char* index;  // sub-identifiers after the column; "" for none
    int exact;
    const char* found;  // security name of the row, or null
  } finds[] = {
      {"3.3.98.111.98", 1, "bob"},
      {"3.3.98.111.98.1", 1, nullptr},  // nothing may follow the index
      {"3.3.98.111", 1, nullptr},       // ends inside the name
      {"3", 0, "bob"},                  // at or after the model
      {"", 0, "alice"},                 // from the first row
      {"2.5.97.108.105.99.101", 0, "bob"},
      {"3.3.98.111.98", 0, nullptr},
  };
  for (const FindCase& c : finds) {
    SCOPED_TRACE(std::string(c.index) + (c.exact ? " exact" : " next"));
    Container index = Index(c.index);  // null for ""
    snmpVacmGroup* row = find_groupInstance(index.get(), c.exact);
    if (c.found) {
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(Text(row->security_name), c.found);
    } else {
      EXPECT_EQ(row, nullptr);
    }
  }

  struct CreateCase {
    const char* index;
    int32_t error_status;
  } creates[] = {
      {"3.2.97.108", 0},
      {"3.0", 11},           // a security name needs an octet
      {"3.2.97.108.7", 11},  // something after the index
      {"3.2.97.300", 11},    // not an octet
  };
  for (const CreateCase& c : creates) {
    SCOPED_TRACE(c.index);
    Container index = Index(c.index);
    int32_t status = -1;
    snmpVacmGroup* row = create_groupInstance(index.get(), &status);
    EXPECT_EQ(status, c.error_status);
    EXPECT_EQ(row != nullptr, c.error_status == 0);
    if (!row) continue;
    EXPECT_EQ(row->row_status, 0);  // no status until the Set writes one
    EXPECT_EQ(find_groupInstance(index.get(), 1), row);
  }
  snmp_group_sweep(1);  // rows that never got a status go
  EXPECT_EQ(snmp_group_lookup(3, 2, U("al")), nullptr);

  // Contexts: the empty name is an index of its own.
  for (const char* name : {"", "ab"}) ASSERT_EQ(snmp_context_add(L(name), U(name)), SNMP_RC_OK);
  Container empty_name = Index("0"), ab = Index("2.97.98");
  ASSERT_NE(find_contextInstance(empty_name.get(), 1), nullptr);
  EXPECT_EQ(find_contextInstance(empty_name.get(), 1)->name.length, 0u);
  EXPECT_EQ(find_contextInstance(nullptr, 0), find_contextInstance(empty_name.get(), 1));
  EXPECT_EQ(Text(find_contextInstance(empty_name.get(), 0)->name), "ab");
  EXPECT_EQ(Text(find_contextInstance(ab.get(), 1)->name), "ab");
  EXPECT_EQ(find_contextInstance(ab.get(), 0), nullptr);
  Container ab_extra = Index("2.97.98.1");
  EXPECT_EQ(find_contextInstance(ab_extra.get(), 1), nullptr);

  // A view family: name "v", then the subtree count and its sub-identifiers.
  Container view_index = Index("1.118.4.1.3.6.1");
  int32_t status = -1;
  snmpVacmView* view = create_viewInstance(view_index.get(), &status);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(status, 0);
  Container internet = Oid("1.3.6.1");
  EXPECT_EQ(snmp_oid_compare(view->subtree, internet.get(), 0), 0);
  EXPECT_EQ(find_viewInstance(view_index.get(), 1), view);
  Container no_subtree = Index("1.118.0");
  EXPECT_EQ(create_viewInstance(no_subtree.get(), &status), nullptr);
  EXPECT_EQ(status, 11);
}

}  // namespace
