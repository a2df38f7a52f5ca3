// Initialising and ending the SQL requester: the global store's life, its fields, the
// build identity, and the same inside the data-server host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "data_server_host.h"
#include "qbsmem/tmr1.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/requester.h"
#include "qrp/qrp.h"
#include "qtest/trace_capture.h"

namespace {

// Drives the requester through nested, repeated and host-embedded starts and ends, then checks how
// a build record becomes a build number and description. In the life tests, qlbsqini creates or
// joins one global store and sql1term leaves it, so a test must pair the two calls to leave
// nothing behind. The routines passed to qlbsqini count their runs in variables shared by these
// tests. Nothing resets those counts, so the zeros expected inside the host hold only if no
// earlier test in the same process ran the routines.
int initCalls = 0;
int termCalls = 0;
int32_t initStatus = 0;
// Hands back initStatus, so a test can choose what the initialise routine reports.
int32_t CountInit(SQL1_GlobalStore*) {
  ++initCalls;
  return initStatus;
}
void CountTerm(SQL1_GlobalStore* store) {
  ++termCalls;
  EXPECT_NE(store, nullptr);
}

TEST(RequesterLife, StoreLivesUntilTheLastTerminate) {
  ASSERT_EQ(qlbsqini(7, &CountInit, &CountTerm), 0);
  ASSERT_EQ(qlbsqini(7, &CountInit, &CountTerm), 0);
  SQL1_GlobalStore* store = qlbcore::GlobalStore();
  ASSERT_NE(store, nullptr);
  // The second qlbsqini joined the existing store: the count rose to 2 while the routine ran once.
  // The first sql1term therefore only lowers it to 1.
  EXPECT_EQ(store->initCount, 2u);
  EXPECT_EQ(initCalls, 1);
  EXPECT_EQ(sql1term(), 0);
  EXPECT_EQ(qlbcore::GlobalStore(), store);
  EXPECT_EQ(store->initCount, 1u);
  EXPECT_EQ(termCalls, 0);
  EXPECT_EQ(sql1term(), 0);
  EXPECT_EQ(termCalls, 1);
  EXPECT_EQ(*_ctx1ab, nullptr);
  EXPECT_EQ(qlbcore::GlobalStore(), nullptr);
  // Once torn down, a new initialisation starts afresh, requester heap included.
  qtest::TraceCapture trace("ERROR");
  ASSERT_EQ(qlbsqini(7, &CountInit, &CountTerm), 0) << trace.Find("");
  EXPECT_EQ(initCalls, 2);
  void* block = qlbdsmal(1000, __FILE__, __LINE__);
  EXPECT_NE(block, nullptr);
  qlbdsfre(block, __FILE__, __LINE__);
  EXPECT_EQ(sql1term(), 0);
  EXPECT_EQ(sql1term(), 0);  // nothing left to end
}

// The process's store outlives the requester: the timer service keeps its timers there.
TEST(RequesterLife, TimersOutliveTheLastTerminate) {
  ASSERT_EQ(qlbsqini(0, nullptr, nullptr), 0);
  // Atomic because the callbacks run while this thread sleeps in the loop below.
  std::atomic<int> fired{0};
  const auto fire = [](void* count) { ++*static_cast<std::atomic<int>*>(count); };
  TMR1_Handle handle{};
  int32_t reason = 0;
  ASSERT_EQ(qbstmst(20, TMR1_UNIT_MILLISECOND, fire, &fired, &handle, &reason), 0);
  EXPECT_EQ(sql1term(), 0);
  // The 20 ms timer may still be pending when the requester ends, and this one starts after that
  // end, so a count of 2 covers both cases.
  ASSERT_EQ(qbstmst(10, TMR1_UNIT_MILLISECOND, fire, &fired, &handle, &reason), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (fired < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(fired.load(), 2);
  EXPECT_EQ(qbstmtrm(), 0);
  // And the requester comes back on the same store.
  ASSERT_EQ(qlbsqini(0, nullptr, nullptr), 0);
  void* block = qlbdsmal(1000, __FILE__, __LINE__);
  EXPECT_NE(block, nullptr);
  qlbdsfre(block, __FILE__, __LINE__);
  EXPECT_EQ(sql1term(), 0);
}

TEST(RequesterLife, StoreFields) {
  ASSERT_EQ(qlbsqini(0x1234, nullptr, nullptr), 0);
  SQL1_GlobalStore* store = qlbcore::GlobalStore();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(std::memcmp(store->eyeCatcher, "VGCS", 4), 0);
  EXPECT_EQ(store->version, 620u);
  // Compared with both bits, since a test for non-zero would pass with just one of them set.
  EXPECT_EQ(store->flags & (SQL1_GCS_INITIALISED | SQL1_GCS_NLS),
            SQL1_GCS_INITIALISED | SQL1_GCS_NLS);
  EXPECT_EQ(store->flags & SQL1_GCS_INSIDE_HOST, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(store->firstArgument), 0x1234u);
  EXPECT_GT(store->build, 0u);
  EXPECT_NE(store->serverData, nullptr);
  EXPECT_NE(store->monitorData, nullptr);
  void** block = static_cast<void**>(*_ctx1ab);
  ASSERT_NE(block[SQL1_SLOT_LOCAL_REPRESENTATION], nullptr);
  EXPECT_EQ(*static_cast<uint32_t*>(block[SQL1_SLOT_LOCAL_REPRESENTATION]),
            QRPR1_StaticData()->drep);
  void* fromHeap = nullptr;
  EXPECT_EQ(GMM1_AllocateStorage(store->heap, 4000, &fromHeap), 0);  // VDMSQL
  EXPECT_EQ(sql1term(), 0);
}

TEST(RequesterLife, InitialiseRoutineStatusIsTheResult) {
  initStatus = 55;
  EXPECT_EQ(qlbsqini(0, &CountInit, &CountTerm), 55);
  // The store exists despite the status 55, so sql1term is still due.
  EXPECT_NE(qlbcore::GlobalStore(), nullptr);
  EXPECT_EQ(sql1term(), 0);
  // Shared with the other tests, which expect CountInit to succeed.
  initStatus = 0;
}

TEST(RequesterLife, InsideTheHostTheHostGivesTheIdentity) {
  dataserverhost::DataServerHost host;
  host.SetServerIdentity("HUB:SERVER", 0);  // not known yet
  host.SetEnvironment("NODEID", "FROM.ENV");
  ASSERT_EQ(qlbsqini(0, &CountInit, &CountTerm), 0);
  SQL1_GlobalStore* store = qlbcore::GlobalStore();
  ASSERT_NE(store, nullptr);
  EXPECT_NE(store->flags & SQL1_GCS_INSIDE_HOST, 0u);
  EXPECT_NE(store->flags & SQL1_GCS_ASK_HOST_IDENTITY, 0u);
  EXPECT_EQ(initCalls, 0);  // the host's requester is set up by the host
  EXPECT_STREQ(store->clientNode, "FROM.ENV");
  host.SetServerIdentity("HUB:SERVER", 1);
  // A repeated start on the same store asks again: the host's name replaces the one from NODEID,
  // and the flag is cleared. It also adds a second use, hence two sql1term calls below.
  ASSERT_EQ(qlbsqini(0, &CountInit, &CountTerm), 0);
  EXPECT_EQ(std::string(store->clientNode, 10), "HUB:SERVER");
  EXPECT_EQ(store->flags & SQL1_GCS_ASK_HOST_IDENTITY, 0u);
  EXPECT_EQ(sql1term(), 0);
  EXPECT_EQ(sql1term(), 0);
  EXPECT_EQ(termCalls, 0);
  EXPECT_EQ(*_ctx1ab, nullptr);
}

TEST(BuildIdentity, FromTheLabelOrTheWeekOfTheCompileDate) {
  struct Case {
    const char* date;
    const char* component;
    const char* label;
    uint32_t build;
    const char* description;
  };
  // Without a usable label, the build is the two-digit year times 1000 plus the day of the year of
  // that week's Monday. May 6 2008 goes back to May 5, day 126, giving 8126; Jan 1 2012, a Sunday,
  // goes back to Dec 26 2011, day 360, giving 11360.
  const Case cases[] = {
      {"May  6 2008", "qlb", "", 8126, "build date: 'Mon 05/05/08' info: qhb/qlb prod ne "},
      {"May  6 2008", "qlb", "x,qlb,y,D", 8126, "build date: 'Mon 05/05/08' info: no bld num "},
      {"Jan  1 2012", "qlb", "", 11360, "build date: 'Mon 12/26/11' info: qhb/qlb prod ne "},
      {"May  6 2008", "abc", "", 8126, "build date: 'Mon 05/05/08' info: qlb comp ne abc"},
      {"May  6 2008", "qlb", "x,zzz,y,D0001", 8126,
       "build date: 'Mon 05/05/08' info: qhb/qlb prod ne zzz"},
      {"May  6 2008", "qlb", "x,qhb,y,D0412b", 412, "build info: 'qhb/qlb 0412/b 77.L1'"},
  };
  for (const Case& c : cases) {
    const QLB_BuildInfo record{c.date, "10:00:00", "L1", c.component, "77", c.label};
    const qlbcore::BuildIdentity identity = qlbcore::IdentifyBuild(&record);
    EXPECT_EQ(identity.build, c.build) << c.date << " " << c.label;
    EXPECT_EQ(identity.description, c.description) << c.date << " " << c.label;
  }
  // Skips the 26 characters of "build date: 'Mon 05/05/08'", so the date used for a null record is
  // not compared.
  EXPECT_EQ(qlbcore::IdentifyBuild(nullptr).description.substr(26), " info: null ");
  const QLB_BuildInfo labelled{"May  6 2008", "10:00:00", "", "qlb", "", "x,qlb,y,D0412B"};
  // The driver is the label's last field in lower case.
  EXPECT_EQ(qlbcore::IdentifyBuild(&labelled).driver, "d0412b");
}

}  // namespace
