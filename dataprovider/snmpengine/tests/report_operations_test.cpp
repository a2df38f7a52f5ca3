// The configuration tables' report operations called as a host calls them: a row of each
// table handed with a phase to its operation, the outcome read as the phase's error
// status, and the change list and the table read back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_notify_tables.h"
#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_targets.h"
#include "gnxhost/snmp_usm.h"
#include "gnxhost/snmp_vacm.h"
#include "snmp_test_util.h"

using namespace gnxhost;

namespace {

// Configured once as the local engine's identifier and reused in the user key and the community's
// context engine, so those rows belong to the engine under test.
const uint8_t kEngineId[] = {0x80, 0x00, 0x1f, 0x88, 0x04, 'r', 'e', 'p', 'o'};

// Only reinterprets the literal and copies nothing. The length is passed separately and leaves out
// the terminating null.
const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Lets a unique_ptr release a container through the library's own function. unique_ptr skips the
// deleter when it holds null.
struct ContainerFree {
  void operator()(snmpContainer* c) const { snmp_free_container(c); }
};
using Container = std::unique_ptr<snmpContainer, ContainerFree>;

// One table as the cases see it: its one test row, added with a status, found again
// (null once gone), its status changed in place, and its report operation.
struct ReportTable {
  // Goes into the trace text, so a failure inside the shared loops names its table.
  const char* name;
  uint32_t type;  // the change list's type
  // Returns the library's result, which the cases expect to be 0. The row's key is fixed, so the
  // table must be cleared before the row is added again.
  std::function<int32_t(int32_t status)> add;
  std::function<void*()> find;
  // Writes the field of the row directly and calls no table function. A case can thus report a row
  // in a state the table has not acted on itself.
  std::function<void(void* row, int32_t status)> set_status;
  // The row travels as a void pointer and is cast back to the table's own row type, so it has to
  // come from the same entry's find, or be null.
  std::function<int32_t(void* row, uint32_t phase)> report;
  std::function<void()> clear;
};

// Callers name Row explicitly. That lets their lambdas convert to the std::function parameters,
// which could not be deduced from a lambda. The wrappers then erase Row, so that tables of
// different row types fit in one vector.
template <typename Row>
ReportTable Table(const char* name, uint32_t type, std::function<int32_t(int32_t)> add,
                  std::function<Row*()> find, int32_t (*report)(Row*, uint32_t),
                  std::function<void()> clear) {
  // Aggregate initialisation, so the order here has to follow the order of the members of
  // ReportTable.
  return {name,
          type,
          std::move(add),
          [find] { return static_cast<void*>(find()); },
          [](void* r, int32_t s) {
            // The status is cast to whatever integer type this row keeps it in, so one setter
            // serves the whole set of row types.
            Row* row = static_cast<Row*>(r);
            row->row_status = static_cast<decltype(row->row_status)>(s);
          },
          [report](void* r, uint32_t phase) { return report(static_cast<Row*>(r), phase); },
          std::move(clear)};
}

// Created at the first call and freed at program exit. The view and filter rows borrow it both for
// adding and for looking up, so callers must not free it.
snmpContainer* Subtree() {
  static Container subtree(snmp_create_oid_container("1.3.6.1.2.1"));
  return subtree.get();
}

// Zero-initialised first, so members not named here are zero rather than indeterminate. It is
// returned by value; callers keep it in a local while a config points to it.
snmpTDomainAddress Loopback162() {
  snmpTDomainAddress a{};
  a.domain = SNMP_TDOMAIN_UDP;
  a.address = snmp_string_to_address("127.0.0.1");
  a.port = 162;
  return a;
}

// The test user, without protocols.
int32_t AddUser(uint32_t status) {
  // The zeroed config is what leaves the protocol members unset. The "destroyed user" case later
  // writes a protocol into the row itself, after the row was added.
  snmpUsmUserConfig c{};
  c.engine_id_length = sizeof kEngineId;
  c.engine_id = kEngineId;
  c.user_name_length = 3;
  c.user_name = U("ops");
  c.storage_type = SNMP_STORAGE_NON_VOLATILE;
  c.row_status = status;
  return snmp_usm_add_user(&c);
}
// Uses the same engine identifier, name and length as AddUser. The result points to the row in the
// table, so writes through it change the stored user.
snmpUsmUser* FindUser() { return snmp_usm_lookup_user(kEngineId, sizeof kEngineId, U("ops"), 3); }

// The test community "pub" in the local engine's context of the given name.
int32_t AddCommunity(int32_t status, const char* context) {
  // Measured from the argument: "" gives length 0, the default context, and "ctx" gives 3, the
  // context whose row the change list refuses.
  const uint32_t context_length = static_cast<uint32_t>(std::strlen(context));
  snmpCommunityConfig c{};
  c.index_length = 3;
  c.index = U("pub");
  c.name_length = 6;
  c.name = U("public");
  c.security_name_length = 3;
  c.security_name = U("ops");
  c.context_engine_id_length = sizeof kEngineId;
  c.context_engine_id = kEngineId;
  c.context_name_length = context_length;
  c.context_name = U(context);
  c.storage_type = SNMP_STORAGE_NON_VOLATILE;
  c.row_status = status;
  return snmp_community_add(&c);
}
// Looks up by the index "pub" alone, so it finds the row whichever context AddCommunity gave it.
snmpCommunityRow* FindCommunity() { return snmp_community_find(3, U("pub")); }

// Builds a new vector on each call, but the rows live in the library's tables, so entries from
// separate calls act on the same rows. In a range-for the returned vector lives until the loop
// ends.
std::vector<ReportTable> Tables() {
  // The lookup keys are static so that the stored lambdas can use them without a capture and after
  // this function has returned. The const_cast only satisfies the member's type; the literals
  // behind it must not be written.
  static const snmpOctets kCrew{4, const_cast<uint8_t*>(U("crew"))};
  // Matches the zero-length prefix with which the access row is added.
  static const snmpOctets kNoPrefix{0, nullptr};
  static const snmpOctets kAll{3, const_cast<uint8_t*>(U("all"))};
  return {
      Table<snmpUsmUser>(
          "usmUserTable", SNMP_DYNCONF_USM_USER,
          [](int32_t s) { return AddUser(static_cast<uint32_t>(s)); }, FindUser, remote_user_set,
          [] { snmp_usm_delete_all_users(); }),
      Table<snmpVacmGroup>(
          "vacmSecurityToGroupTable", SNMP_DYNCONF_VACM_GROUP,
          [](int32_t s) {
            // Security model 2 and name "ops" form the key that the lookup below repeats; "crew"
            // is the group they map to. The status has to fit in eight bits here, which the values
            // used by the cases do.
            snmpVacmGroupConfig c{
                2, 3, U("ops"), 4, U("crew"), SNMP_STORAGE_NON_VOLATILE, static_cast<uint8_t>(s)};
            return snmp_group_add(&c);
          },
          [] { return snmp_group_lookup(2, 3, U("ops")); }, remote_group_set,
          [] { snmp_group_clear(); }),
      Table<snmpVacmAccess>(
          "vacmAccessTable", SNMP_DYNCONF_VACM_ACCESS,
          [](int32_t s) {
            // The members go in as length and pointer pairs, so a changed name needs its count
            // changed too. Group "crew", the empty prefix, model 2 and level 1 are repeated by the
            // lookup below, and "all" stands in each of the three views.
            snmpVacmAccessConfig c{4,
                                   U("crew"),
                                   0,
                                   U(""),
                                   2,
                                   1,
                                   1,
                                   3,
                                   U("all"),
                                   3,
                                   U("all"),
                                   3,
                                   U("all"),
                                   SNMP_STORAGE_NON_VOLATILE,
                                   static_cast<uint8_t>(s)};
            return snmp_access_add(&c);
          },
          [] { return snmp_access_lookup(&kCrew, &kNoPrefix, 2, 1); }, remote_access_set,
          [] { snmp_access_clear(); }),
      Table<snmpVacmView>(
          "vacmViewTreeFamilyTable", SNMP_DYNCONF_VACM_VIEW,
          [](int32_t s) {
            // The view is found again by its name together with the subtree, so both the add and
            // the lookup go through Subtree().
            snmpVacmViewConfig c{3,
                                 U("all"),
                                 Subtree(),
                                 nullptr,
                                 SNMP_VIEW_INCLUDED,
                                 SNMP_STORAGE_NON_VOLATILE,
                                 static_cast<uint8_t>(s)};
            return snmp_view_add(&c);
          },
          [] { return snmp_view_lookup(&kAll, Subtree()); }, remote_view_set,
          [] { snmp_view_clear(); }),
      Table<snmpTargetAddr>(
          "snmpTargetAddrTable", SNMP_DYNCONF_TARGET_ADDR,
          [](int32_t s) {
            // The config holds only a pointer to this local, so it has to stay alive until
            // snmp_taddr_add returns.
            snmpTDomainAddress a = Loopback162();
            snmpTargetAddrConfig c{3, U("mgr"), &a,     1500,     3,
                                   3, U("ops"), 3,      U("ops"), SNMP_STORAGE_NON_VOLATILE,
                                   s, 484,      nullptr};
            return snmp_taddr_add(&c);
          },
          [] { return snmp_taddr_lookup(3, U("mgr")); }, remote_addr_set,
          [] { snmp_taddr_clear(); }),
      Table<snmpTargetParams>(
          "snmpTargetParamsTable", SNMP_DYNCONF_TARGET_PARAMS,
          [](int32_t s) {
            // The name "ops" is the key here and also appears as the security name; the lookup
            // uses the first of the two.
            snmpTargetParamsConfig c{3, U("ops"), 3, 3, 3, U("ops"), 2, SNMP_STORAGE_NON_VOLATILE,
                                     s};
            return snmp_tparams_add(&c);
          },
          [] { return snmp_tparams_lookup(3, U("ops")); }, remote_params_set,
          [] { snmp_tparams_clear(); }),
      Table<snmpNotifyEntry>(
          "snmpNotifyTable", SNMP_DYNCONF_NOTIFY,
          [](int32_t s) {
            // Here too "ops" fills two members, and the first is the name that the lookup below
            // passes.
            snmpNotifyConfig c{3, U("ops"), 3, U("ops"), 1, SNMP_STORAGE_NON_VOLATILE, s};
            return snmp_notify_add(&c);
          },
          [] { return snmp_notify_find(3, U("ops")); }, remote_notify_set,
          [] { snmp_notify_clear(); }),
      Table<snmpNotifyFilterProfileEntry>(
          "snmpNotifyFilterProfileTable", SNMP_DYNCONF_NOTIFY_FILTER_PROFILE,
          [](int32_t s) {
            // Keyed by "ops", with "crew" as the profile name. The filter row further down is
            // keyed by that same "crew" plus the subtree.
            snmpNotifyFilterProfileConfig c{3, U("ops"), 4, U("crew"), SNMP_STORAGE_NON_VOLATILE,
                                            s};
            return snmp_notify_filter_profile_add(&c);
          },
          [] { return snmp_notify_filter_profile_find(3, U("ops")); },
          remote_notify_filter_profile_set, [] { snmp_notify_filter_profile_clear(); }),
      Table<snmpNotifyFilterEntry>(
          "snmpNotifyFilterTable", SNMP_DYNCONF_NOTIFY_FILTER,
          [](int32_t s) {
            // Needs both the profile name and the subtree to be found again, as the view does with
            // its name and subtree.
            snmpNotifyFilterConfig c{
                4, U("crew"), Subtree(), nullptr, SNMP_FILTER_INCLUDED, SNMP_STORAGE_NON_VOLATILE,
                s};
            return snmp_notify_filter_add(&c);
          },
          [] { return snmp_notify_filter_find(4, U("crew"), Subtree()); }, remote_notify_filter_set,
          [] { snmp_notify_filter_clear(); }),
      Table<snmpCommunityRow>(
          "snmpCommunityTable", SNMP_DYNCONF_COMMUNITY,
          [](int32_t s) { return AddCommunity(s, ""); }, FindCommunity, remote_community_set,
          [] { snmp_community_delete_all(); }),
  };
}

// What the change list holds for a table type: "none", or the copies of its one entry.
std::string ListState(uint32_t type) {
  // Joins what it finds, so an unexpected second entry of the type shows up as text such as
  // "pending, pending" and fails the comparison instead of being overlooked.
  std::string state;
  for (const snmpDynConfEntryView& e : snmp_dynconf_entries()) {
    if (e.type != type) continue;
    if (!state.empty()) state += ", ";
    // A committed entry may carry a pending copy beside it, and that is kept apart from a plain
    // "committed". An entry without a committed copy reads as "pending".
    state += e.committed ? (e.pending ? "committed+pending" : "committed") : "pending";
  }
  return state.empty() ? "none" : state;
}

// Configures the engine once for the suite, then gives each test empty tables and a new change
// list. Fresh is static and separate from SetUp because the loops call it again for each case they
// run.
class ReportOperationsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(snmp_test::ConfigureAgentEngine(kEngineId, sizeof kEngineId), 0);
  }
  static void TearDownTestSuite() { snmp_dynconf_free_all(); }
  void SetUp() override { Fresh(); }
  static void Fresh() {
    // Clears the rows of all the tables, not just the one under test, because the cases reuse the
    // same keys and would otherwise meet the rows of the case before.
    for (const ReportTable& t : Tables()) t.clear();
    snmp_dynconf_free_all();
    // The list is freed and then set up anew, so no pending or committed copy carries over into
    // the next case.
    ASSERT_EQ(snmp_dynconf_init(), 0);
  }
};

// What the list held before the report.
enum class Before { kNothing, kPending, kCommitted };

// One phase reported once, with the state before it and the three things checked after it: the
// result, whether the row is still in its table, and the list.
struct PhaseCase {
  const char* what;
  Before before;
  int32_t status;  // the row's status when it is reported
  uint32_t phase;
  int32_t expected;       // the error status
  int32_t expected_user;  // the user reporter takes rows in other states as no change
  bool row_stays;
  // Compared as text with what ListState returns.
  const char* list_after;
};

// The failures are SNMP's error statuses, 5 genErr and 14 commitFailed, while cleanup hands back
// -1 unconverted. Status 6 is a destroyed row. Committing an active row needs a pending copy, so
// with nothing recorded it gives 14. Committing a destroyed row needs only its committed entry:
// the result is 0, the row leaves its table and the list goes from "committed" to "none".
// Reporting the same row with ESET changes neither.
const PhaseCase kPhaseCases[] = {
    {"eset records an active row", Before::kNothing, SNMP_ROW_ACTIVE, SNMP_OP_ESET, 0, 0, true,
     "pending"},
    {"eset of a row in another state", Before::kNothing, SNMP_ROW_NOT_IN_SERVICE, SNMP_OP_ESET, 5,
     0, true, "none"},
    {"set phase of a row in another state", Before::kNothing, SNMP_ROW_NOT_IN_SERVICE, SNMP_OP_SET,
     5, 0, true, "none"},
    {"eset of a destroyed row leaves it until the commit", Before::kCommitted, 6, SNMP_OP_ESET, 0,
     0, true, "committed"},
    {"commit promotes the pending copy", Before::kPending, SNMP_ROW_ACTIVE, SNMP_OP_COMMIT, 0, 0,
     true, "committed"},
    {"commit with nothing pending", Before::kNothing, SNMP_ROW_ACTIVE, SNMP_OP_COMMIT, 14, 14, true,
     "none"},
    {"recorded commit of a destroyed row", Before::kCommitted, 6, SNMP_OP_COMMIT, 0, 0, false,
     "none"},
    {"undo records the saved row and commits it", Before::kPending, SNMP_ROW_ACTIVE, SNMP_OP_UNDO,
     0, 0, true, "committed"},
    {"cleanup keeps the reporter's result", Before::kNothing, SNMP_ROW_NOT_IN_SERVICE,
     SNMP_OP_CLEANUP, -1, 0, true, "none"},
};

// Runs the nine cases against each of the ten tables. A reporter that differs from the rest must
// show it in expected_user, the only column that depends on the table.
TEST_F(ReportOperationsTest, OutcomeOfEachPhaseInEveryTable) {
  for (const ReportTable& t : Tables())
    for (const PhaseCase& c : kPhaseCases) {
      SCOPED_TRACE(std::string(t.name) + ": " + c.what);
      Fresh();
      // The row starts active even when the case reports another status, because the earlier ESET
      // and COMMIT must succeed to bring about the state before.
      ASSERT_EQ(t.add(SNMP_ROW_ACTIVE), 0);
      void* row = t.find();
      ASSERT_NE(row, nullptr);
      if (c.before != Before::kNothing) {
        ASSERT_EQ(t.report(row, SNMP_OP_ESET), 0);
      }
      // kCommitted has passed through the ESET above as well, so this commit finds a pending copy
      // to promote.
      if (c.before == Before::kCommitted) {
        ASSERT_EQ(t.report(row, SNMP_OP_COMMIT), 0);
      }
      // Changed only after the preparation, so the reported phase is the first to see the new
      // status.
      t.set_status(row, c.status);
      const bool user = t.type == SNMP_DYNCONF_USM_USER;
      EXPECT_EQ(t.report(row, c.phase), user ? c.expected_user : c.expected);
      // A row that stays must be the very same object, not an equal one added again. Once the
      // commit has removed it, the pointer is stale and is not used any more.
      if (c.row_stays) {
        EXPECT_EQ(t.find(), row);
      } else {
        EXPECT_EQ(t.find(), nullptr);
      }
      EXPECT_EQ(ListState(t.type), c.list_after);
    }
}

// Each phase turns a null row into its own failure: 5 for both set phases, 14 for commit, 15
// (undoFailed) for undo. Cleanup returns the library's null-pointer code instead of an error
// status.
TEST_F(ReportOperationsTest, NoRowIsAFailureOfThePhase) {
  struct Case {
    uint32_t phase;
    int32_t expected;
  };
  const Case cases[] = {{SNMP_OP_SET, 5},
                        {SNMP_OP_ESET, 5},
                        {SNMP_OP_COMMIT, 14},
                        {SNMP_OP_UNDO, 15},
                        {SNMP_OP_CLEANUP, SNMP_RC_NULL_PTR}};
  for (const ReportTable& t : Tables())
    for (const Case& c : cases) {
      SCOPED_TRACE(t.name);
      EXPECT_EQ(t.report(nullptr, c.phase), c.expected) << "phase " << c.phase;
    }
  // Checked once after the fifty calls; the list began empty, so none of them may have recorded
  // anything.
  EXPECT_TRUE(snmp_dynconf_entries().empty());
}

// Rows whose content no configuration line can hold: the list refuses them and the
// phase's error status says so (the undo of the first seven table types lets such a row
// through); a refused commit leaves the row in its table.
TEST_F(ReportOperationsTest, RowsNoConfigurationLineHolds) {
  // Unlike ReportTable, add returns the row itself, since some rows need a change after they were
  // added.
  struct Case {
    const char* what;
    std::function<void*()> add;  // the row, added to its table
    std::function<void*()> find;
    std::function<int32_t(void*, uint32_t)> report;
    // The results of the three phases in the order in which the loop below reports them.
    int32_t eset, commit, undo;
  };
  const Case cases[] = {
      {"a community outside the default context",
       [] {
         // EXPECT rather than ASSERT, because a lambda that returns a value cannot hold a fatal
         // assertion. A failed add surfaces as a null row in the loop.
         EXPECT_EQ(AddCommunity(SNMP_ROW_ACTIVE, "ctx"), 0);
         return static_cast<void*>(FindCommunity());
       },
       [] { return static_cast<void*>(FindCommunity()); },
       [](void* r, uint32_t p) {
         return remote_community_set(static_cast<snmpCommunityRow*>(r), p);
       },
       5, 14, 15},
      {"a target address with several tags",
       [] {
         snmpTDomainAddress a = Loopback162();
         // Differs from the row in Tables() only in its tag list: "a b c" is five octets with
         // three tags, where the other has the single tag "ops".
         snmpTargetAddrConfig c{3,
                                U("mgr"),
                                &a,
                                1500,
                                3,
                                5,
                                U("a b c"),
                                3,
                                U("ops"),
                                SNMP_STORAGE_NON_VOLATILE,
                                SNMP_ROW_ACTIVE,
                                484,
                                nullptr};
         EXPECT_EQ(snmp_taddr_add(&c), 0);
         return static_cast<void*>(snmp_taddr_lookup(3, U("mgr")));
       },
       [] { return static_cast<void*>(snmp_taddr_lookup(3, U("mgr"))); },
       [](void* r, uint32_t p) { return remote_addr_set(static_cast<snmpTargetAddr*>(r), p); }, 5,
       14, 0},
      {"a destroyed user whose privacy protocol has no identifier",
       [] {
         // Status 6 alone would not be refused, as kPhaseCases commits a destroyed user without
         // protocols. The protocol number written below makes the difference, and it keeps the
         // commit from removing the user.
         EXPECT_EQ(AddUser(6), 0);
         snmpUsmUser* row = FindUser();
         if (row) row->priv_protocol = 9;
         return static_cast<void*>(row);
       },
       [] { return static_cast<void*>(FindUser()); },
       [](void* r, uint32_t p) { return remote_user_set(static_cast<snmpUsmUser*>(r), p); }, 5, 14,
       15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    void* row = c.add();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(c.report(row, SNMP_OP_ESET), c.eset);
    EXPECT_EQ(c.report(row, SNMP_OP_COMMIT), c.commit);
    // Looked up after the refused commit and before the undo, which still needs a valid row.
    EXPECT_EQ(c.find(), row);
    EXPECT_EQ(c.report(row, SNMP_OP_UNDO), c.undo);
    // Holds for the target address too, whose undo returns 0: success there does not mean that an
    // entry was recorded.
    EXPECT_TRUE(snmp_dynconf_entries().empty());
  }
}

}  // namespace
