// The self-monitoring tables driven through their table managers: columns, thresholds, the
// rows of a sample and the last-error event push.
#include "qysware/self_tables.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "agent_test.h"
#include "qgn/builtin_table.h"
#include "qys/settings.h"
#include "qysdb/database.h"
#include "qysware/self_statistics.h"

namespace agenttest {
namespace {

struct Loaded {
  uint32_t (*load)();
  const char* table;
  int columns;
  uint32_t rowSize;
};
const Loaded kTables[] = {
    {&LoadQYSCONFAgent, "QYSCONF", 18, 184},     {&LoadQYSWORKQAgent, "QYSWORKQ", 11, 84},
    {&LoadQYSRPCSAgent, "QYSRPCS", 7, 68},       {&LoadQYSRGADLSTAgent, "QYSRGADLST", 5, 268},
    {&LoadQYSSRVLSTAgent, "QYSSRVLST", 3, 80},   {&LoadQYSDBINFOAgent, "QYSDBINFO", 14, 1284},
    {&LoadQYSLOADSTAgent, "QYSLOADST", 11, 84},  {&LoadQYSLASTERRAgent, "QYSLASTERR", 18, 1584},
    {&LoadQYSNODELSTAgent, "QYSNODELST", 7, 140}};

class SelfTables : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    static bool loaded = [] {
      if (TheGlobalParms == nullptr) initGlobalParms("qystest");
      initRevOduZud();
      for (const Loaded& t : kTables) EXPECT_EQ(0u, t.load()) << t.table;
      return true;
    }();
    (void)loaded;
  }
  static TableManager* Manager(const char* table) {
    return RemoteManager::GetManager()->FindTableManager("*", table);
  }
  // A request on the table, pinned until Drop.
  vexo* Start(const char* table, StartDetail detail, uint32_t id) {
    ContextInfo context{id, 0};
    EXPECT_EQ(0, Manager(table)->AddRequest(std::move(detail), &context));
    return vexo::UseHandle(context.agentRequestId);
  }
  SentSample Sample(const char* table, StartDetail d, uint32_t id) {
    ContextInfo context{id, 0};
    EXPECT_EQ(Manager(table)->AddRequest(std::move(d), &context), 0);
    EXPECT_TRUE(server.WaitFor([&](const auto& s) {
      for (const auto& x : s)
        if (x.proxyRequestId == id) return true;
      return false;
    }));
    for (const auto& s : server.Samples())
      if (s.proxyRequestId == id) return s;
    return {};
  }
  static RevOduZud& Statistics() { return *dynamic_cast<RevOduZud*>(TheSelfStatistics); }
};

TEST_F(SelfTables, ColumnsOfEveryTable) {
  uint32_t id = 100;
  for (const Loaded& t : kTables) {
    SCOPED_TRACE(t.table);
    ASSERT_NE(nullptr, Manager(t.table));
    EXPECT_STREQ("QYS", Manager(t.table)->ApplicationName());
    vexo* request = Start(t.table, Detail(IntfDemand, 0, "", ""), ++id);
    ASSERT_NE(nullptr, request);
    EXPECT_EQ(t.columns, request->NumColumns());
    EXPECT_EQ(t.rowSize, request->DataSize());
    ColumnInfo info{"unchanged", 1, 2, 3};
    EXPECT_EQ(0x21060007, request->GetColumnInfo(&info, -1));
    EXPECT_EQ(0x21060007, request->GetColumnInfo(&info, t.columns));
    EXPECT_STREQ("unchanged", info.name);
    ASSERT_EQ(0, request->GetColumnInfo(&info, 0));
    EXPECT_STREQ("originnode", info.name);
    EXPECT_EQ(0, info.offset);
    EXPECT_EQ(32, info.length);
    EXPECT_EQ(IntfChar, info.type);
    ASSERT_EQ(0, request->GetColumnInfo(&info, t.columns - 1));
    EXPECT_EQ(static_cast<int>(t.rowSize), (info.offset + info.length + 3) / 4 * 4)
        << "the last column ends the row";
    request->Stop();
    request->Drop();
  }
}

TEST_F(SelfTables, ThresholdsByAttributeName) {
  vexo* request = Start("QYSCONF", Detail(IntfDemand, 0, "", ""), 201);
  ASSERT_NE(nullptr, request);
  char row[184] = {};
  int32_t length = 1000;
  std::memcpy(row + 64, &length, 4);
  std::memcpy(row, "Primary:WPROXY:WP", 17);
  EXPECT_NE(0, request->ColumnIsException(row, "MAX_WKQ", IntfEQ, "1000"));
  EXPECT_EQ(0, request->ColumnIsException(row, "MAX_WKQ", IntfEQ, "999"));
  EXPECT_EQ(0, request->ColumnIsException(row, "max_wkq", IntfEQ, "1000")) << "exact name only";
  EXPECT_EQ(0, request->ColumnIsException(row, "originnode", IntfEQ, "Primary:WPROXY:WP"));
  EXPECT_EQ(0, request->ColumnIsException(row, "NOSUCH", IntfEQ, "1"));
  auto* table = static_cast<BuiltinRequest*>(request);
  EXPECT_EQ(0, table->AddData(row, 0));
  EXPECT_EQ(0u, request->NumDataItems());
  request->Stop();
  request->Drop();
}

TEST_F(SelfTables, SampleSendsTheStatisticsRows) {
  Statistics().updateLoadStatistics(101, 12, "Primary:AGENT:NT");
  SentSample load = Sample("QYSLOADST", Detail(IntfDemand, 0, "", ""), 301);
  ASSERT_EQ(1u, load.rows.size());
  int32_t inserted = 0;
  std::memcpy(&inserted, load.rows[0].data() + 60, 4);
  EXPECT_GE(inserted, 12);
  SentSample nodes = Sample("QYSNODELST", Detail(IntfDemand, 0, "", ""), 302);
  ASSERT_FALSE(nodes.rows.empty());
  EXPECT_EQ(std::string("Primary:AGENT:NT"), std::string(nodes.rows[0].data() + 48, 16));
}

// The database row waits for the first warehouse initialisation attempt, a second at a
// time and ten seconds at most.
TEST_F(SelfTables, DatabaseSampleWaitsForTheFirstAttempt) {
  TheDatabaseInitAttempted.store(false);
  auto started = std::chrono::steady_clock::now();
  std::thread attempt([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    TheDatabaseInitAttempted.store(true);
  });
  SentSample info = Sample("QYSDBINFO", Detail(IntfDemand, 0, "", ""), 501);
  auto waited = std::chrono::steady_clock::now() - started;
  attempt.join();
  ASSERT_EQ(1u, info.rows.size());
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_LT(waited, std::chrono::seconds(10));
  int32_t state = 0;
  std::memcpy(&state, info.rows[0].data() + 1280, 4);
  EXPECT_EQ(2, state) << "no database state yet";
}

TEST_F(SelfTables, NewErrorsArePushedToEveryEventRequest) {
  EXPECT_EQ(0, QYSLASTERR_EventArrived(nullptr, 0)) << "no event request: nothing to do";
  vexo* first = Start("QYSLASTERR", Detail(IntfEvent, 1000, "EVT1", ""), 401);
  vexo* second = Start("QYSLASTERR", Detail(IntfEvent, 1000, "EVT2", ""), 402);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  JQExporterBase reporter;
  reporter.setError(JQX_ODBCError, JQX_Error, 0, "DOZ", nullptr, "N/A", nullptr, 0, nullptr, 0,
                    "unit", "fn", 1, "pushed at once", "api");
  for (uint32_t id : {401u, 402u}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(server.WaitFor([&](const auto& samples) {
      for (const auto& s : samples)
        if (s.proxyRequestId == id) return true;
      return false;
    }));
    for (const auto& s : server.Samples())
      if (s.proxyRequestId == id) {
        ASSERT_EQ(1u, s.rows.size());
        EXPECT_EQ("pushed at once", std::string(s.rows[0].data() + 264, 14));
      }
  }
  for (vexo* request : {first, second}) {
    request->Stop();
    request->Drop();
  }
}

}  // namespace
}  // namespace agenttest
