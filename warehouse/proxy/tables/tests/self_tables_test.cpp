// The self-monitoring tables driven through their table managers: columns, thresholds, the
// rows of a sample and the last-error event push.
#include "qysware/self_tables.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "agent_test.h"
#include "qgn/builtin_table.h"
#include "qtest/trace_capture.h"
#include "qys/settings.h"
#include "qysdb/database.h"
#include "qysware/self_statistics.h"

namespace agenttest {
namespace {

// The expected shape of one table and the function that registers it. The row size is in bytes and
// counts the padding that rounds the row up to a multiple of four.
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
    // A function-local static runs its initialiser once per process, at the first SetUp, so the
    // tests share one statistics object and one registration of each table. Counts left by one
    // test are still there in the next.
    static bool loaded = [] {
      // Parameters that already exist are kept. The statistics object is made before the loaders
      // run.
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
  // A request that stays until the test stops it: an interval request of an hour. A demand
  // request ends with its one sample, which may come before the test takes its handle.
  static StartDetail Lasting() { return Detail(IntfInterval, 3600 * 1000, "", ""); }
  // A request on the table, pinned until Drop.
  vexo* Start(const char* table, StartDetail detail, uint32_t id) {
    // The id becomes the sample's proxyRequestId, by which tests find what their request sent.
    // AddRequest fills in agentRequestId, and UseHandle turns that handle into the pinned pointer.
    ContextInfo context{id, 0};
    EXPECT_EQ(0, Manager(table)->AddRequest(std::move(detail), &context));
    return vexo::UseHandle(context.agentRequestId);
  }
  // Adds the request, waits for a sample carrying its id and returns the first such sample. An id
  // must not be used twice within a test, or the earlier sample would be returned again.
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
    // Reached when no sample with the id is there. The result has no rows, so callers must assert
    // on the row count before they index rows[0].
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
    vexo* request = Start(t.table, Lasting(), ++id);
    ASSERT_NE(nullptr, request);
    EXPECT_EQ(t.columns, request->NumColumns());
    EXPECT_EQ(t.rowSize, request->DataSize());
    // The marker name shows that a refused call leaves the structure alone. Valid indices run from
    // 0 to columns - 1, so -1 and the column count are the nearest refused ones on either side.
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
    // The end of the last column is rounded up to four bytes. An end at 137 to 140 gives 140, the
    // row size of QYSNODELST, while an end at 136 would give 136 and fail.
    EXPECT_EQ(static_cast<int>(t.rowSize), (info.offset + info.length + 3) / 4 * 4)
        << "the last column ends the row";
    // Stop ends the hour-long request, and Drop then gives up the pin taken in Start. The pointer
    // must not be used after Drop.
    request->Stop();
    request->Drop();
  }
}

TEST_F(SelfTables, ThresholdsByAttributeName) {
  // A lasting request: a demand request may end with its sample before the handle is taken.
  vexo* request = Start("QYSCONF", Lasting(), 201);
  ASSERT_NE(nullptr, request);
  // One QYSCONF row built by hand, with MAX_WKQ at offset 64 and QFN_SIG1 at offset 100. The zero
  // fill ends the texts, which are copied without their terminators.
  char row[184] = {};
  int32_t length = 1000;
  std::memcpy(row + 64, &length, 4);
  std::memcpy(row, "Primary:WPROXY:WP", 17);
  // A non-zero answer means that the column meets the condition: the row holds 1000, so equality
  // with "1000" holds and with "999" does not.
  EXPECT_NE(0, request->ColumnIsException(row, "MAX_WKQ", IntfEQ, "1000"));
  EXPECT_EQ(0, request->ColumnIsException(row, "MAX_WKQ", IntfEQ, "999"));
  EXPECT_EQ(0, request->ColumnIsException(row, "max_wkq", IntfEQ, "1000")) << "exact name only";
  // The text does match the row, yet the answer is 0, because the lookup goes by attribute name
  // and "originnode" is the column name. An unknown name is likewise answered with 0 and not with
  // an error code.
  EXPECT_EQ(0, request->ColumnIsException(row, "originnode", IntfEQ, "Primary:WPROXY:WP"));
  EXPECT_EQ(0, request->ColumnIsException(row, "NOSUCH", IntfEQ, "1"));
  std::memcpy(row + 100, "signature", 9);
  EXPECT_NE(0, request->ColumnIsException(row, "QFN_SIG1", IntfEQ, "signature")) << "utf8 is text";
  EXPECT_EQ(0, request->ColumnIsException(row, "QFN_SIG1", IntfEQ, "other"));
  // An empty AddData is checked on a request of the test's own, in
  // AddDataStopsAtTheFirstFailedInsert.
  request->Stop();
  request->Drop();
}

TEST_F(SelfTables, SampleSendsTheStatisticsRows) {
  Statistics().updateLoadStatistics(101, 12, "Primary:AGENT:NT");
  SentSample load = Sample("QYSLOADST", Detail(IntfDemand, 0, "", ""), 301);
  ASSERT_EQ(1u, load.rows.size());
  int32_t inserted = 0;
  std::memcpy(&inserted, load.rows[0].data() + 60, 4);
  // At least 12 and not exactly 12, since the counter belongs to the statistics object that the
  // whole process shares.
  EXPECT_GE(inserted, 12);
  SentSample nodes = Sample("QYSNODELST", Detail(IntfDemand, 0, "", ""), 302);
  ASSERT_FALSE(nodes.rows.empty());
  EXPECT_EQ(std::string("Primary:AGENT:NT"), std::string(nodes.rows[0].data() + 48, 16));
}

// The database row waits for the first warehouse initialisation attempt, a second at a
// time and ten seconds at most.
TEST_F(SelfTables, DatabaseSampleWaitsForTheFirstAttempt) {
  // Puts the flag back to "not attempted", whatever ran before, so that the sample has something
  // to wait for.
  TheDatabaseInitAttempted.store(false);
  // Taken before the thread exists, so the flag cannot be set sooner than 1500 ms after this
  // moment and the lower bound below holds. With checks a second apart, the row is due after about
  // two seconds.
  auto started = std::chrono::steady_clock::now();
  std::thread attempt([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    TheDatabaseInitAttempted.store(true);
  });
  SentSample info = Sample("QYSDBINFO", Detail(IntfDemand, 0, "", ""), 501);
  auto waited = std::chrono::steady_clock::now() - started;
  // Joined before the first ASSERT: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the process.
  attempt.join();
  ASSERT_EQ(1u, info.rows.size());
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_LT(waited, std::chrono::seconds(10));
  int32_t state = 0;
  // The state is the last integer of the row: 1280 + 4 = 1284, the row size.
  std::memcpy(&state, info.rows[0].data() + 1280, 4);
  EXPECT_EQ(2, state) << "no database state yet";
}

TEST_F(SelfTables, NewErrorsArePushedToEveryEventRequest) {
  // This holds only while no event request is left on the table, which is why each test that
  // starts one also stops and drops it.
  EXPECT_EQ(0, QYSLASTERR_EventArrived(nullptr, 0)) << "no event request: nothing to do";
  vexo* first = Start("QYSLASTERR", Detail(IntfEvent, 1000, "EVT1", ""), 401);
  vexo* second = Start("QYSLASTERR", Detail(IntfEvent, 1000, "EVT2", ""), 402);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  JQExporterBase reporter;
  // Both requests must exist by now, because the error is pushed to the event requests present
  // when it is recorded.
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

// A request whose row buffer refuses the insert numbered failAt (from 1), as a buffer that
// cannot grow does.
class RefusingInsert : public BuiltinRequest {
 public:
  // Static, because the base class constructor receives the table before any non-static member of
  // this class is initialised.
  static inline const BuiltinColumn kColumns[] = {{"originnode", "ORIGINNODE", 0, 32, IntfChar}};
  RefusingInsert(ContextInfo* context, TableManager* manager, int failAt)
      : BuiltinRequest(Detail(IntfDemand, 0, "", ""), context, manager, "refusing_base", kColumns,
                       1, 32, 1),
        failAt_(failAt) {}
  ~RefusingInsert() override = default;
  // Adds nothing, so the rows counted in the test come from AddData alone.
  int TakeSample() override { return 0; }
  int InsertRow(char* row) override {
    // Counted before the decision, so a refused insert counts too. The count is at least 1 when
    // compared, so a failAt of 0 never refuses. A refused row does not reach the base class and is
    // not kept.
    ++inserts;
    return inserts == failAt_ ? 1 : BuiltinRequest::InsertRow(row);
  }
  int inserts = 0;

 private:
  int failAt_;
};

TEST_F(SelfTables, AddDataStopsAtTheFirstFailedInsert) {
  struct Case {
    int rows;
    int failAt;  // 0: every insert succeeds
    int status;
    int inserts;
    uint32_t kept;
  };
  // In {3, 2, 1, 2, 1} the first row is stored, the second is refused with 1, and AddData returns
  // that 1 without offering the third: two inserts, one row kept.
  const Case kCases[] = {{0, 0, 0, 0, 0}, {3, 0, 0, 3, 3}, {3, 2, 1, 2, 1}, {3, 1, 1, 1, 0}};
  char rows[3 * 32];
  // Rows of 32 bytes filled with a, b and c, so the first byte of a kept row tells which one it
  // is.
  for (int i = 0; i < 3; ++i) std::memset(rows + 32 * i, 'a' + i, 32);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, failing insert " << c.failAt);
    ContextInfo context{700, 0};
    auto request = std::make_unique<RefusingInsert>(&context, Manager("QYSCONF"), c.failAt);
    EXPECT_EQ(c.status, request->AddData(rows, c.rows));
    EXPECT_EQ(c.inserts, request->inserts) << "no row is offered after the failure";
    ASSERT_EQ(c.kept, request->NumDataItems());
    for (uint32_t r = 0; r < c.kept; ++r)
      EXPECT_EQ(static_cast<char>('a' + r), request->Data(r)[0]);
  }
}

// Both event requests get the row and are dispatched although the first dispatch fails; the
// push answers with the failure.
TEST_F(SelfTables, EventPushDispatchesEveryRequestWhenOneFails) {
  vexo* first = Start("QYSLASTERR", Detail(IntfEvent, 1000, "EVTA", ""), 601);
  vexo* second = Start("QYSLASTERR", Detail(IntfEvent, 1000, "EVTB", ""), 602);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  constexpr int kRefused = 5;
  int sends = 0;
  // The hook runs as each sample is sent and sets the server's answer to it: the first send is
  // refused with 5, later ones get 0.
  server.DuringSample([&](uint32_t) { server.sampleStatus = ++sends == 1 ? kRefused : 0; });
  std::vector<char> row(1584, ' ');
  std::memcpy(row.data() + 264, "forced push", 11);
  int status = QYSLASTERR_EventArrived(row.data(), 1);
  // The hook refers to the local counter, so it must be removed before the test returns. The
  // status is reset as well, so that later sends succeed.
  server.DuringSample(nullptr);
  server.sampleStatus = 0;
  EXPECT_EQ(kRefused, status);
  // No wait is needed, since the push sends its samples before it returns. The refused sample is
  // also recorded by the server, so each id is expected exactly once.
  for (uint32_t id : {601u, 602u}) {
    SCOPED_TRACE(id);
    int got = 0;
    for (const auto& s : server.Samples())
      if (s.proxyRequestId == id) {
        ++got;
        ASSERT_EQ(1u, s.rows.size());
        EXPECT_EQ("forced push", std::string(s.rows[0].data() + 264, 11));
      }
    EXPECT_EQ(1, got);
  }
  // The first request is the one whose send was refused, and its row is cleared all the same.
  EXPECT_EQ(0u, first->NumDataItems()) << "the push clears what it sent";
  EXPECT_EQ(0u, second->NumDataItems());
  for (vexo* request : {first, second}) {
    request->Stop();
    request->Drop();
  }
}

// The state dump of a request: class line, table line, thresholds, then every collected row
// column by column, texts quoted to their width and numbers in decimal.
TEST_F(SelfTables, PrintSelfDumpsTheRequestAndItsRows) {
  struct Case {
    const char* table;
    const char* classLine;
  };
  const Case kCases[] = {
      {"QYSCONF", "qys_qysconf_base @"},      {"QYSWORKQ", "qys_qysworkq_base @"},
      {"QYSRPCS", "qys_qysrpcs_base @"},      {"QYSRGADLST", "qys_qysrgadlst_base @"},
      {"QYSSRVLST", "qys_qyssrvlst_base @"},  {"QYSDBINFO", "qys_qysdbinfo_base @"},
      {"QYSLOADST", "qys_qysloadst_base @"},  {"QYSLASTERR", "qys_qyslasterr_base @"},
      {"QYSNODELST", "qys_qysnodelst_base @"}};
  uint32_t id = 800;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.table);
    // An event request: no sampling pass of the framework touches its rows meanwhile.
    vexo* request = Start(c.table, Detail(IntfEvent, 0, "DUMP", ""), ++id);
    ASSERT_NE(nullptr, request);
    qtest::TraceCapture capture("ALL");
    request->PrintSelf();
    char header[64];
    std::snprintf(header, sizeof header, "%s%p <%u,%u>", c.classLine, static_cast<void*>(request),
                  id, request->Handle());
    EXPECT_TRUE(capture.Has(header)) << capture.Text();
    // Interval and sample type are read back from the request, so the expected line follows
    // whatever values the request settled on.
    EXPECT_TRUE(capture.Has(std::string("\t::appl=QYS,table=") + c.table +
                            ",interval=" + std::to_string(request->Interval()) +
                            ",samptype=" + std::to_string(request->_get_sampletype())))
        << capture.Text();
    EXPECT_TRUE(capture.Has("\t_data {"));
    EXPECT_TRUE(capture.Has("\t\tcount=0, allocated=0, allocSize="));
    // A collected row opens with a brace after two tabs. The "_data {" line has one tab and is not
    // counted.
    EXPECT_EQ(0, capture.Count("\t\t{")) << "no rows collected";
    request->Stop();
    request->Drop();
  }

  vexo* conf = Start("QYSCONF", Detail(IntfEvent, 0, "DUMP", ""), 811);
  ASSERT_NE(nullptr, conf);
  char row[184] = {};
  // Blanks fill originnode to its 32 bytes, so the dump shows the 17 characters and 15 blanks. The
  // rest of the row stays zero, which is why qfn_sig1 is printed without padding.
  std::memset(row, ' ', 48);
  std::memcpy(row, "Primary:WPROXY:WP", 17);
  int32_t length = 1000;
  std::memcpy(row + 64, &length, 4);
  std::memcpy(row + 100, "signature", 9);
  // An event request keeps the row until a push sends it, so the row is still there for the dump.
  ASSERT_EQ(0, static_cast<BuiltinRequest*>(conf)->AddData(row, 1));
  qtest::TraceCapture capture("ALL");
  conf->PrintSelf();
  const char* const kLines[] = {"\t\tcount=1, allocated=1, allocSize=1",
                                "\t\t{",
                                "\t\toriginnode=\"Primary:WPROXY:WP               \"",
                                "\t\tmax_wkq=1000",
                                "\t\tqfn_sig1=\"signature\"",
                                "\t\t}"};
  for (const char* line : kLines) EXPECT_TRUE(capture.Has(line)) << line << "\n" << capture.Text();
  conf->Stop();
  conf->Drop();
}

}  // namespace
}  // namespace agenttest
