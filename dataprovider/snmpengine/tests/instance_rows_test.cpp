// The find- and create-instance operations of the target, community, notification and
// user tables: a row from the index part of an instance identifier, exact or next, and
// the row a Set names, made from a well-formed index.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost/snmp_notify_tables.h"
#include "gnxhost/snmp_targets.h"
#include "gnxhost/snmp_usm.h"

using namespace gnxhost;

namespace {

// Gives no length, so the callers write it by hand: 2 for "t1", 4 for "prof". A changed name needs
// its number changed as well.
const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint32_t L(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }

// Lets a Container free itself on every way out, also when an ASSERT leaves the function early.
struct ContainerFree {
  void operator()(snmpContainer* c) const { snmp_free_container(c); }
};
using Container = std::unique_ptr<snmpContainer, ContainerFree>;

// An index of sub-identifiers: numbers, and text as one sub-identifier per octet (with
// its length first when `counted`).
struct IndexBuilder {
  std::vector<uint32_t> words;
  // Counted, "user" becomes 4, 117, 115, 101, 114; uncounted, the leading 4 is missing.
  IndexBuilder& Text(const std::string& s, bool counted) {
    if (counted) words.push_back(static_cast<uint32_t>(s.size()));
    // The unsigned type matters for the engine id: its octet 0x80 has to become 128, where a
    // signed char would give a huge number.
    for (unsigned char c : s) words.push_back(c);
    return *this;
  }
  IndexBuilder& Number(uint32_t n) {
    words.push_back(n);
    return *this;
  }
  // Makes a new container at each call and leaves the builder as it was, so one index can be built
  // repeatedly.
  Container Build() const {
    return Container(
        snmp_create_oid_container_from_array(words.data(), static_cast<uint32_t>(words.size())));
  }
};
// For tables whose index is a single name without its length, IMPLIED in the MIB's terms: "t1"
// gives 116, 49.
IndexBuilder Implied(const std::string& s) { return IndexBuilder().Text(s, false); }

const uint8_t kEngineId[] = {0x80, 0x00, 0x7e, 0xd9, 0x04, 'r', 'o', 'w', 's'};

// Puts exactly one row in each of the seven tables. The test depends on that: the row must be the
// first and have none after it.
void AddRows() {
  snmpTDomainAddress udp{};
  udp.domain = SNMP_TDOMAIN_UDP;
  udp.address.family = SNMP_FAMILY_IPV4;
  udp.address.address[0] = 127;
  udp.address.address[3] = 1;
  udp.port = 162;
  snmpTargetAddrConfig addr{2, U("t1"), &udp, 1500, 3, 0, nullptr, 2, U("p1"), 3, 1, 484, nullptr};
  ASSERT_EQ(snmp_taddr_add(&addr), 0);
  snmpTargetParamsConfig params{2, U("p1"), 3, 3, 4, U("user"), 2, 3, 1};
  ASSERT_EQ(snmp_tparams_add(&params), 0);
  snmpCommunityConfig community{2,       U("c1"), 6,       U("public"), 4,       U("user"), 0,
                                nullptr, 0,       nullptr, 0,           nullptr, 3,         1};
  ASSERT_EQ(snmp_community_add(&community), 0);
  snmpNotifyConfig notify{2, U("n1"), 3, U("tag"), 1, 3, 1};
  ASSERT_EQ(snmp_notify_add(&notify), 0);
  snmpNotifyFilterProfileConfig profile{2, U("p1"), 4, U("prof"), 3, 1};
  ASSERT_EQ(snmp_notify_filter_profile_add(&profile), 0);
  // The container stays with this function and is freed at its end; the filter's configuration
  // only borrows the pointer.
  Container subtree(snmp_create_oid_container("1.3.6"));
  snmpNotifyFilterConfig filter{4, U("prof"), subtree.get(), nullptr, 1, 3, 1};
  ASSERT_EQ(snmp_notify_filter_add(&filter), 0);
  snmpUsmUserConfig user{};
  user.engine_id = kEngineId;
  user.engine_id_length = sizeof kEngineId;
  user.user_name = U("user");
  user.user_name_length = 4;
  user.storage_type = 3;
  user.row_status = 1;
  ASSERT_EQ(snmp_usm_add_user(&user), 0);
}

void ClearRows() {
  snmp_taddr_clear();
  snmp_tparams_clear();
  snmp_community_delete_all();
  snmp_notify_clear();
  snmp_notify_filter_profile_clear();
  snmp_notify_filter_clear();
  snmp_usm_delete_all_users();
}

using FindFn = std::function<const void*(const snmpContainer*, int)>;
using CreateFn = std::function<const void*(const snmpContainer*, int32_t*)>;

// One table's operations and two indexes. The second argument of find is 1 for the row with
// exactly this index and 0 for the next row after it, or the first row when the index is null.
struct Case {
  const char* table;
  FindFn find;
  CreateFn create;  // empty where managers create no rows through this operation
  // The index of the row that AddRows makes, so the two must be changed together.
  IndexBuilder existing;
  // An index that has no row until the test creates it; left empty where create is empty.
  IndexBuilder fresh;
};

std::vector<Case> Cases() {
  // The length is given because the id's second octet is zero, where a plain C string would end.
  // The user table's index has both parts counted: 9 and the id, then 4 and "user". The filter
  // table's has a counted profile name and then the bare subtree: 4, 112, 114, 111, 102, 1, 3, 6.
  std::string engine(reinterpret_cast<const char*>(kEngineId), sizeof kEngineId);
  return {
      {"snmpTargetAddrTable", find_addrInstance, create_addrInstance, Implied("t1"), Implied("t2")},
      {"snmpTargetParamsTable", find_paramsInstance, create_paramsInstance, Implied("p1"),
       Implied("p2")},
      {"snmpCommunityTable", find_communityInstance, create_communityInstance, Implied("c1"),
       Implied("c2")},
      {"snmpNotifyTable", find_notifyInstance, create_notifyInstance, Implied("n1"), Implied("n2")},
      {"snmpNotifyFilterProfileTable", find_filterPInstance, create_notifyFilterPInstance,
       Implied("p1"), Implied("p2")},
      {"snmpNotifyFilterTable", find_filterInstance, create_notifyFilterInstance,
       IndexBuilder().Text("prof", true).Number(1).Number(3).Number(6),
       IndexBuilder().Text("prof", true).Number(1).Number(3).Number(7)},
      {"usmUserTable",
       find_userInstance,
       {},
       IndexBuilder().Text(engine, true).Text("user", true),
       {}},
  };
}

TEST(InstanceRows, EveryTableFindsAndCreatesRowsFromAnIndex) {
  // Rows from elsewhere in the process would break the checks for a first and only row, so the
  // tables are emptied before as well as after.
  ClearRows();
  AddRows();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.table);
    Container existing = c.existing.Build();
    const void* row = c.find(existing.get(), 1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(c.find(nullptr, 0), row);             // the only row is the first
    EXPECT_EQ(c.find(existing.get(), 0), nullptr);  // nothing after it
    // Works on a copy, so the case keeps its index. For "t1" the longer one is 116, 49, 1.
    IndexBuilder longer = c.existing;
    longer.Number(1);
    Container extra = longer.Build();
    EXPECT_EQ(c.find(extra.get(), 1), nullptr);  // nothing may follow the index
    // An empty function can't be called, so the user table's case ends here.
    if (!c.create) continue;
    Container fresh = c.fresh.Build();
    // Shows that the row isn't there yet, so the later find can only return what create made.
    EXPECT_EQ(c.find(fresh.get(), 1), nullptr);
    // Starts at a value that isn't success, so the 0 expected below must have been written by
    // create.
    int32_t status = -1;
    const void* created = c.create(fresh.get(), &status);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(status, 0);
    // The same pointer is expected: create hands out the row in the table, not a copy of it.
    EXPECT_EQ(c.find(fresh.get(), 1), created);
    EXPECT_EQ(c.create(nullptr, &status), nullptr);
    EXPECT_EQ(status, 11);  // noCreation
  }
  ClearRows();
}

}  // namespace
