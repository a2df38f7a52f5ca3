// Action entries on an anchor of their own: reuse in chain order, release, the result
// texts, and the duplicate test with its report rule on the test clock.
#include "xdpudp/action_entries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "xdpudp/anchor.h"
#include "xdpudp/lookups.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

time_t test_now = 1000000;
struct timespec TestClock() {
  return {test_now, 0};
}

class ActionEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xdpudp::SetClock(&TestClock);
    anchor_ = xdpudp::CreateAnchor(QAVP_DP_FILE, 0);
    ASSERT_NE(anchor_, nullptr);
  }
  void TearDown() override {
    xdpudp::FreeActionEntries(anchor_);
    xdpudp::DestroyAnchor(anchor_);
    xdpudp::SetClock(nullptr);
  }

  struct Request {
    int type;
    const char* node;
    const char* owner;
    const char* name;
    const char* parm;
  };
  ActionEntry* Make(const Request& r) {
    ActionEntry* entry = QAVP_AllocateActionEntry(anchor_);
    entry->ActionType = r.type;
    entry->SourceNode = xdpudp::CopyActionText(r.node);
    entry->ActionOwner = xdpudp::CopyActionText(r.owner);
    entry->ActionName = xdpudp::CopyActionText(r.name);
    entry->ActionParm = xdpudp::CopyActionText(r.parm);
    return entry;
  }
  int Chained() {
    int n = 0;
    for (ActionEntry* e = anchor_->pXE; e != nullptr; e = e->pNext) ++n;
    return n;
  }

  DP_Anchor* anchor_ = nullptr;
};

TEST_F(ActionEntryTest, NewEntriesStartAsTheRecordSaysAndReleasedOnesAreReusedInChainOrder) {
  ActionEntry* a = QAVP_AllocateActionEntry(anchor_);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ActionEntryInUse, 1);
  EXPECT_EQ(a->ActionType, 1);
  EXPECT_EQ(a->ActionStatus, 1);
  EXPECT_EQ(a->ActionWorkState, 0);
  EXPECT_EQ(a->ActionFieldCount, 0);
  EXPECT_EQ(a->StartTime, test_now);
  ActionEntry* b = QAVP_AllocateActionEntry(anchor_);
  ActionEntry* c = QAVP_AllocateActionEntry(anchor_);
  EXPECT_EQ(anchor_->pXE, a);
  EXPECT_EQ(a->pNext, b);
  EXPECT_EQ(b->pNext, c);

  a->ActionName = xdpudp::CopyActionText("cmd");
  a->ActionParm = xdpudp::CopyActionText("p");
  a->ActionResult = xdpudp::CopyActionText("r");
  a->ActionID = 9;
  a->ActionStatus = -3;
  a->ActionType = 5;
  auto* agent =
      static_cast<MonitorAgentNameRecord*>(QAV0_GetStorage(sizeof(MonitorAgentNameRecord)));
  agent->MonitorServiceAddrString = xdpudp::CopyActionText("10.0.0.1");
  a->MonitorAgentNameEntry = agent;
  // Only the first path that takes the request's end ends it.
  EXPECT_TRUE(xdpudp::TakeActionEnd(a));
  EXPECT_FALSE(xdpudp::TakeActionEnd(a));
  QAVP_ReleaseActionEntry(c);
  QAVP_ReleaseActionEntry(a);
  EXPECT_EQ(a->ActionEntryInUse, 0);
  EXPECT_EQ(a->ActionName, nullptr);
  EXPECT_EQ(a->ActionParm, nullptr);
  EXPECT_EQ(a->ActionResult, nullptr);
  EXPECT_EQ(a->MonitorAgentNameEntry, nullptr);
  EXPECT_EQ(a->ActionID, 0);
  EXPECT_EQ(a->ActionStatus, 1);
  EXPECT_EQ(a->ActionType, 1);
  EXPECT_EQ(a->StartTime, 0);
  EXPECT_EQ(Chained(), 3);  // released entries stay chained

  test_now += 7;
  EXPECT_EQ(QAVP_AllocateActionEntry(anchor_), a);  // the first free one, in chain order
  EXPECT_EQ(a->StartTime, test_now);
  EXPECT_TRUE(xdpudp::TakeActionEnd(a)) << "the new request's end is free again";
  EXPECT_EQ(QAVP_AllocateActionEntry(anchor_), c);
  EXPECT_NE(QAVP_AllocateActionEntry(anchor_), nullptr);
  EXPECT_EQ(Chained(), 4);
}

TEST_F(ActionEntryTest, AllocationWithoutStorageGivesNull) {
  QAV0_FailStorageOfSize(sizeof(ActionEntry), 0);
  EXPECT_EQ(QAVP_AllocateActionEntry(anchor_), nullptr);
  EXPECT_EQ(anchor_->pXE, nullptr);
}

TEST_F(ActionEntryTest, AutoStartEntryIsACompleteSnmpCollectionStart) {
  ActionEntry* e = QAVP_AllocateAutoStartActionEntry(anchor_);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ActionFieldCount, 5);
  EXPECT_EQ(e->ActionType, 3);
  EXPECT_EQ(e->ActionStatus, 0);
  EXPECT_STREQ(e->ActionName, "SNMPSTARTGET");
  EXPECT_STREQ(e->ActionOwner, "SNMPAUTOINIT");
  EXPECT_EQ(e->SourceNode, nullptr);
  EXPECT_EQ(e->ActionParm, nullptr);
}

// A stop looks its start up on one thread while the start's own worker or the automation
// server releases it on another: the release waits until the stop gives its hold back, so
// the stop never reads freed texts or agent lists.
TEST_F(ActionEntryTest, AStartHeldByItsLookupIsReleasedOnlyOnceTheHoldIsGivenBack) {
  ActionEntry* start = QAVP_AllocateAutoStartActionEntry(anchor_);
  ASSERT_NE(start, nullptr);
  start->ActionID = 7;
  start->ActionParm = xdpudp::CopyActionText("APPLNAME=MIB-2 AGENTINFO=(host)");
  xdpudp::ActionEntryHold held = xdpudp::HoldStartActionByID(anchor_, 7, "SNMPAUTOINIT");
  ASSERT_EQ(held.get(), start);
  EXPECT_EQ(xdpudp::HoldStartActionByID(anchor_, 8, "SNMPAUTOINIT").get(), nullptr);
  EXPECT_EQ(xdpudp::HoldStartActionByID(anchor_, 7, "OTHER").get(), nullptr);

  std::atomic<bool> released{false};
  std::thread releaser([&] {
    QAVP_ReleaseActionEntry(start);
    released = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(released.load()) << "the release went ahead of the hold";
  EXPECT_STREQ(held.get()->ActionParm, "APPLNAME=MIB-2 AGENTINFO=(host)");
  EXPECT_EQ(held.get()->ActionEntryInUse, 1);
  held.Drop();
  releaser.join();
  EXPECT_TRUE(released.load());
  EXPECT_EQ(start->ActionEntryInUse, 0);
  EXPECT_EQ(start->ActionParm, nullptr);
  EXPECT_EQ(start->LookupHolds, 0);
  EXPECT_EQ(QAVP_LocateStartActionByID(anchor_, 7, "SNMPAUTOINIT"), nullptr)
      << "a released entry is no start any more";
}

TEST_F(ActionEntryTest, ResultTextsByStatus) {
  struct Case {
    int status;
    const char* text;
  } cases[] = {{0, " "},
               {8, " "},
               {9, "Request syntax error"},
               {10, "Monitoring never started"},
               {11, " "},
               {20, "MIB monitoring started for requested node(s)"},
               {24, "Network resource address unresolved"},
               {31, "SET OK"},
               {36, "SET attribute Read-Only or agent specific error"},
               {39, "ObjectInstance value not supplied for tabular attribute"},
               {40, " "},
               {45, " "}};
  ActionEntry* e = QAVP_AllocateActionEntry(anchor_);
  for (const Case& c : cases) {
    QAVP_SetActionResultText(e, c.status);
    EXPECT_STREQ(e->ActionResult, c.text) << c.status;
    EXPECT_EQ(e->ActionResultLength, static_cast<int>(std::string(c.text).size())) << c.status;
  }
  EXPECT_STREQ(QAVP_ActionTypeName(1), "Situation/Policy");
  EXPECT_STREQ(QAVP_ActionTypeName(2), "Rule");
  EXPECT_STREQ(QAVP_ActionTypeName(5), "Report");
  EXPECT_STREQ(QAVP_ActionTypeName(6), " ");
  EXPECT_STREQ(QAVP_ActionTypeName(0), " ");
}

TEST_F(ActionEntryTest, DuplicatesOfActiveRequests) {
  struct Case {
    const char* what;
    Request active;
    Request next;
    int duplicate;
  } cases[] = {
      {"take-action commands are never compared",
       {1, "N1", "S", "cmd", nullptr},
       {1, "N1", "S", "cmd", nullptr},
       0},
      {"equal rule requests without parameters",
       {2, "N1", "S", "RULESTART", nullptr},
       {2, "N1", "S", "RULESTART", nullptr},
       1},
      {"equal rule requests with equal parameters",
       {2, "N1", "S", "RULESTART", "a"},
       {2, "N1", "S", "RULESTART", "a"},
       1},
      {"different parameters",
       {2, "N1", "S", "RULESTART", "a"},
       {2, "N1", "S", "RULESTART", "b"},
       0},
      {"one with parameters",
       {2, "N1", "S", "RULESTART", "a"},
       {2, "N1", "S", "RULESTART", nullptr},
       0},
      {"other subnode",
       {2, "N1", "S", "RULESTART", nullptr},
       {2, "N2", "S", "RULESTART", nullptr},
       0},
      {"other owner",
       {2, "N1", "S", "RULESTART", nullptr},
       {2, "N1", "T", "RULESTART", nullptr},
       0},
      {"other name", {2, "N1", "S", "RULESTART", nullptr}, {2, "N1", "S", "RULESTOP", nullptr}, 0},
      {"an active SNMP collection is not compared",
       {3, "N1", "S", "SNMP", nullptr},
       {2, "N1", "S", "SNMP", nullptr},
       0},
      {"a take-action command against an active rule",
       {2, "N1", "S", "DP_CONTROL", "x"},
       {1, "N1", "S", "DP_CONTROL", "x"},
       0},
      {"a report request against an active rule",
       {2, "N1", "S", "REPORT_REQUEST", "x"},
       {5, "N1", "S", "REPORT_REQUEST", "x"},
       1},
  };
  for (const Case& c : cases) {
    ActionEntry* active = Make(c.active);
    ActionEntry* next = Make(c.next);
    EXPECT_EQ(QAVP_CheckDuplicateActiveAction(anchor_, next), c.duplicate) << c.what;
    QAVP_ReleaseActionEntry(active);
    QAVP_ReleaseActionEntry(next);
  }
  // A released entry is no longer active.
  ActionEntry* released = Make({2, "N1", "S", "RULESTOP", nullptr});
  QAVP_ReleaseActionEntry(released);
  ActionEntry* next = Make({2, "N1", "S", "RULESTOP", nullptr});
  EXPECT_EQ(QAVP_CheckDuplicateActiveAction(anchor_, next), 0);
  EXPECT_EQ(QAVP_CheckDuplicateActiveAction(anchor_, nullptr), 1);
}

// A duplicate check walks the entries while another thread fills and releases an equal
// request again and again: the check reads an entry's texts only while the release cannot
// free them, and still finds the request while it is active.
TEST_F(ActionEntryTest, ADuplicateCheckMeetsTheReleaseOfAnEqualRequest) {
  const Request rule{2, "N1", "S", "RULESTART", "a"};
  ActionEntry* next = Make(rule);
  std::atomic<int> found{0};
  std::atomic<bool> done{false};
  std::thread releaser([&] {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      const auto spent = std::chrono::steady_clock::now() - start;
      if ((spent > std::chrono::milliseconds(500) && found > 0) || spent > std::chrono::seconds(10))
        break;
      ActionEntry* active = QAVP_AllocateActionEntry(anchor_);
      ASSERT_NE(active, nullptr);
      // Filled as a request's reader fills it, under the entry's lock.
      BSS1_GetLock(&active->EntryLock);
      active->ActionType = rule.type;
      active->SourceNode = xdpudp::CopyActionText(rule.node);
      active->ActionOwner = xdpudp::CopyActionText(rule.owner);
      active->ActionName = xdpudp::CopyActionText(rule.name);
      active->ActionParm = xdpudp::CopyActionText(rule.parm);
      BSS1_ReleaseLock(&active->EntryLock);
      QAVP_ReleaseActionEntry(active);
    }
    done = true;
  });
  while (!done) found += QAVP_CheckDuplicateActiveAction(anchor_, next);
  releaser.join();
  EXPECT_GT(found.load(), 0) << "the check never met the active request";
  EXPECT_EQ(Chained(), 2) << "the released entry is reused";
}

TEST_F(ActionEntryTest, EqualReportRequestsWaitingForThePartnerAreAllowedAndAnOldOneIsWoken) {
  const Request report{5, "N1", "S", "REPORT_REQUEST", "ATTRGROUP=T"};
  for (int state : {RmtActWaitForRequest, RmtActRequestDispatched}) {
    ActionEntry* first = Make(report);
    first->RemoteActionState = state;
    test_now += 15;  // 15 seconds: allowed, the first keeps waiting
    ActionEntry* second = Make(report);
    EXPECT_EQ(QAVP_CheckDuplicateActiveAction(anchor_, second), 0) << state;
    EXPECT_EQ(first->WaitAbandoned, 0) << state;
    test_now += 1;  // more than 15 seconds: allowed, the first one's worker gives up
    EXPECT_EQ(QAVP_CheckDuplicateActiveAction(anchor_, second), 0) << state;
    EXPECT_EQ(first->WaitAbandoned, 1) << state;
    QAVP_ReleaseActionEntry(first);
    QAVP_ReleaseActionEntry(second);
  }
  // Once the partner has the request (waiting for its result), an equal one is a duplicate.
  ActionEntry* first = Make(report);
  first->RemoteActionState = RmtActWaitForResult;
  ActionEntry* second = Make(report);
  EXPECT_EQ(QAVP_CheckDuplicateActiveAction(anchor_, second), 1);
}

}  // namespace
