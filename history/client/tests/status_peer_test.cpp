// Queued exports through the status manager and its export thread, the reconciliation of
// a changed column layout, and a queued export, a trim and a writer on one table at once.
#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "manual_clock.h"
#include "peer_harness.h"
#include "qys/base.h"
#include "status_manager.h"

namespace qyslink_test {
namespace {

using qyslink::InspectStatus;

// Makes one counted call for DSKTAB. The return value answers this call (0 accepted, 100 while an
// export runs); out receives the status of the export before it, as the retry after status 53
// shows.
uint32_t Thread(const std::string& route, const std::string& notify, uint32_t trigger, int* out) {
  return QYS_ExportHistoryThread(trigger, 0, "DSKTAB", nullptr, nullptr, "QRM", "DSKTAB",
                                 "WAREHOUSE", "DSKTAB", "Primary:HOST:NT", "", "qnduser",
                                 route.c_str(), notify.c_str(), nullptr, nullptr, out);
}

// Waits until the table's record is in state (the export thread works on its own).
bool WaitForState(const char* table, int16_t state, int seconds = 20) {
  // Polls every 10 ms, so 20 seconds are 2000 looks. A state that passes between two looks is
  // missed, which is why tests that wait for state 2 hold the export there with -nopost.
  for (int i = 0; i < seconds * 100; ++i) {
    // The states as these tests meet them: 0 nothing queued, 1 queued, 2 running, 3 ended well, 4
    // failed.
    if (InspectStatus(table).exportState == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The outcomes the export thread tells its listener: "application table status".
std::mutex g_outcomesMutex;
std::vector<std::string> g_outcomes;
// Runs on the export thread while the test reads the list, hence the mutex here and the copy that
// Outcomes returns.
void RecordOutcome(const char* applname, const char* tablename, uint32_t status) {
  std::lock_guard<std::mutex> hold(g_outcomesMutex);
  g_outcomes.push_back(std::string(applname) + " " + tablename + " " + std::to_string(status));
}
std::vector<std::string> Outcomes() {
  std::lock_guard<std::mutex> hold(g_outcomesMutex);
  return g_outcomes;
}

// Builds count rows of 72 bytes stamped with the present time. The 13 characters kept from the
// timestamp are completed by DiskRow with the row index in three digits, so rows 0 to 299 differ,
// and a trim by age finds none of them old.
std::vector<uint8_t> RecentRows(int first, int count) {
  char now[16];
  JQExporterBase::genTimestamp(0, 0, 0, 0, now);
  std::string stamp(now, 13);
  std::vector<uint8_t> file;
  for (int i = first; i < first + count; ++i) {
    std::vector<uint8_t> row = DiskRow(i, i % 100, stamp);
    file.insert(file.end(), row.begin(), row.end());
  }
  return file;
}

// With trigger 3 the third call queues the export; calls while it runs count and answer
// 100; a failed export leaves the counter, so the next call queues a retry.
TEST_F(HistoryPeerTest, TheThirdCallOfTriggerThreeQueuesTheExport) {
  // The clock is installed before the first export call, so that the waits of the export thread
  // run on the test's time from the start.
  ManualClock clock;
  qyslink::SetClock(&clock);
  QYS_SetExportOutcomeListener(&RecordOutcome);
  std::string route = StartDouble({"-nopost"});
  int out = -1;
  EXPECT_EQ(0u, Thread(route, notify_, 3, &out));
  EXPECT_EQ(0u, Thread(route, notify_, 3, &out));
  // Two calls are below the trigger of 3: they are counted, but nothing is queued yet.
  EXPECT_EQ(0, InspectStatus("DSKTAB").exportState);
  EXPECT_EQ(2u, InspectStatus("DSKTAB").rolloffCounter);
  EXPECT_EQ(0u, Thread(route, notify_, 3, &out));
  ASSERT_TRUE(WaitForState("DSKTAB", 2));
  EXPECT_EQ(100u, Thread(route, notify_, 3, &out));
  // The refused call counts as well: three calls up to the queueing and one during the run make 4.
  EXPECT_EQ(4u, InspectStatus("DSKTAB").rolloffCounter);
  while (!clock.Waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The export was seen inside WaitUntil, so its deadline is already fixed and this step can pass
  // it. Time moved before the wait began would not have counted towards it.
  clock.Advance(900);
  ASSERT_TRUE(WaitForState("DSKTAB", 4));
  EXPECT_EQ(53u, InspectStatus("DSKTAB").exportStatus);
  // A failure keeps the count at 4, which is still above the trigger, so a single further call is
  // enough to queue the retry.
  EXPECT_EQ(4u, InspectStatus("DSKTAB").rolloffCounter);
  // The listener hears of the failure once the thread has finished with the request.
  for (int i = 0; i < 500 && Outcomes().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Comparing the whole list also proves that the failure was told exactly once.
  EXPECT_EQ(Outcomes(), std::vector<std::string>{"QRM DSKTAB 53"});
  // Removed before the retry is queued, so the outcome of the retry does not reach the list.
  QYS_SetExportOutcomeListener(nullptr);
  EXPECT_EQ(0u, Thread(route, notify_, 3, &out));
  EXPECT_EQ(53, out);
  int16_t retry = InspectStatus("DSKTAB").exportState;
  // The export thread may already have taken the request, so both queued and running are right.
  EXPECT_TRUE(retry == 1 || retry == 2) << retry;
  // The shutdown must come before the clock is taken away: the retry may be waiting on this clock,
  // which lives on the test's stack.
  QYS_Client_Shutdown();
  qyslink::SetClock(nullptr);
}

// A successful queued export resets the counter; a row limit makes passes, each
// reported to the status manager, until the file is read.
TEST_F(HistoryPeerTest, ARowLimitGivesPassesReportedToTheStatusManager) {
  // Set before the first export call, so that the limit is in the environment whenever the client
  // reads it.
  setenv("QYS_EXPORTLIMIT", "2", 1);
  WriteFile(dir_ + "/DSKTAB", RecentRows(0, 5));
  std::string route = StartDouble();
  int out = -1;
  EXPECT_EQ(0u, Thread(route, notify_, 1, &out));
  // State 3 comes only after the last pass; between passes the record stays at 2, so this wait
  // covers the whole export.
  ASSERT_TRUE(WaitForState("DSKTAB", 3)) << proxy_->seen();
  EXPECT_EQ(0u, InspectStatus("DSKTAB").rolloffCounter);
  // Reading on to DONE collects the double's remaining report lines, so the count of passes below
  // is complete.
  proxy_->Send("quit");
  proxy_->WaitFor("DONE");
  std::string seen = proxy_->seen();
  std::vector<long> rows;
  for (size_t at = seen.find("EXPORT handle="); at != std::string::npos; at = seen.find("EXPORT handle=", at + 1))
    rows.push_back(std::strtol(seen.c_str() + seen.find("rows=", at) + 5, nullptr, 10));
  // Five rows under a limit of 2 give passes of 2, 2 and 1.
  EXPECT_EQ((std::vector<long>{2, 2, 1}), rows) << seen;
  QYS_Client_Shutdown();
}

// A pure-event table is exported one batch wait after its first rows; the timer then
// rests until new rows come.
TEST_F(HistoryPeerTest, TheBatchTimerQueuesThePureEventExport) {
  ManualClock clock;
  qyslink::SetClock(&clock);
  std::string route = StartDouble();
  int out = -1;
  // The first argument is the number of new rows, the second the trigger. The call adds 3 to
  // batchRows and starts the timer, but queues nothing itself even though the trigger is 1.
  EXPECT_EQ(0u, QYS_ExportHistoryThreadEVT(3, 1, 0, "DSKTAB", nullptr, nullptr, "QRM", "DSKTAB",
                                           "WAREHOUSE", "DSKTAB", "Primary:HOST:NT", "", "qnduser",
                                           route.c_str(), notify_.c_str(), nullptr, nullptr, &out));
  EXPECT_EQ(3u, InspectStatus("DSKTAB").batchRows);
  EXPECT_TRUE(InspectStatus("DSKTAB").timerRunning);
  // One second short of the wait the timer is not due, since Advance fires it only when its time
  // is reached or passed.
  clock.Advance(qyslink::kBatchWait - 1);
  EXPECT_EQ(0, InspectStatus("DSKTAB").exportState);
  clock.Advance(1);
  // The timer's handler ran on this thread inside Advance, so its effects can be checked at once;
  // only the export itself needs waiting for.
  EXPECT_EQ(0u, InspectStatus("DSKTAB").batchRows);
  EXPECT_FALSE(InspectStatus("DSKTAB").timerRunning);
  ASSERT_TRUE(WaitForState("DSKTAB", 3));
  // The 3 here is the number of rows in the fixture file: the synchronisation tests export the
  // same three without announcing a count.
  EXPECT_NE("", proxy_->WaitFor("EXPORT handle=1 rows=3"));
  EXPECT_EQ(0u, QYS_ExportHistoryThreadEVT(2, 1, 0, "DSKTAB", nullptr, nullptr, "QRM", "DSKTAB",
                                           "WAREHOUSE", "DSKTAB", "Primary:HOST:NT", "", "qnduser",
                                           route.c_str(), notify_.c_str(), nullptr, nullptr, &out));
  EXPECT_TRUE(InspectStatus("DSKTAB").timerRunning);
  QYS_Client_Shutdown();
  qyslink::SetClock(nullptr);
}

// A shutdown wakes the export that waits and ends the export thread; requests still
// queued stay unexported.
TEST_F(HistoryPeerTest, ShutdownLeavesQueuedRequestsUnexported) {
  ManualClock clock;
  qyslink::SetClock(&clock);
  // A second table with files of its own gets its own status record, so its request can stand in
  // the queue while DSKTAB is being exported.
  std::filesystem::copy_file(dir_ + "/DSKTAB", dir_ + "/DSKTWO");
  std::filesystem::copy_file(dir_ + "/DSKTAB.hdr", dir_ + "/DSKTWO.hdr");
  // With -nopost the first export stays in its wait, which keeps the only export thread busy and
  // the second request queued.
  std::string route = StartDouble({"-nopost"});
  int out = 0;
  EXPECT_EQ(0u, Thread(route, notify_, 1, &out));
  ASSERT_TRUE(WaitForState("DSKTAB", 2));
  while (!clock.Waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(0u, QYS_ExportHistoryThread(1, 0, "DSKTWO", nullptr, nullptr, "QRM", "DSKTWO",
                                        "WAREHOUSE", "DSKTWO", "Primary:HOST:NT", "", "qnduser",
                                        route.c_str(), notify_.c_str(), nullptr, nullptr, &out));
  EXPECT_EQ(1, qyslink::QueuedRequests());
  EXPECT_EQ(0u, QYS_Client_Shutdown());
  // Checked without polling: when the shutdown returns, the export it woke has already been
  // recorded as failed, with status 102 and not the 53 of a wait that ran out.
  EXPECT_EQ(4, InspectStatus("DSKTAB").exportState);
  EXPECT_EQ(102u, InspectStatus("DSKTAB").exportStatus);
  EXPECT_EQ(1, qyslink::QueuedRequests());
  EXPECT_EQ(1, InspectStatus("DSKTWO").exportState);
  proxy_->Send("quit");
  proxy_->WaitFor("DONE");
  std::string seen = proxy_->seen();
  // Equal first and last positions mean that CREATE was reported no more than once, so no second
  // export began at the double.
  EXPECT_EQ(seen.find("CREATE"), seen.rfind("CREATE")) << seen;
  qyslink::SetClock(nullptr);
}

// With the export debug setting the batch wait is 300 seconds.
TEST_F(HistoryPeerTest, TheDebugSettingShortensTheBatchWait) {
  setenv("QYS_EXPORT_DEBUG", "Y", 1);
  ManualClock clock;
  qyslink::SetClock(&clock);
  std::string route = StartDouble();
  int out = -1;
  EXPECT_EQ(0u, QYS_ExportHistoryThreadEVT(1, 1, 0, "DSKTAB", nullptr, nullptr, "QRM", "DSKTAB",
                                           "WAREHOUSE", "DSKTAB", "Primary:HOST:NT", "", "qnduser",
                                           route.c_str(), notify_.c_str(), nullptr, nullptr, &out));
  clock.Advance(qyslink::kBatchWaitDebug - 1);
  EXPECT_EQ(0, InspectStatus("DSKTAB").exportState);
  clock.Advance(1);
  // The timer has queued the request by now, but the export thread may have moved it on already,
  // so any state other than 0 will do.
  EXPECT_NE(0, InspectStatus("DSKTAB").exportState);
  ASSERT_TRUE(WaitForState("DSKTAB", 3));
  QYS_Client_Shutdown();
  qyslink::SetClock(nullptr);
}

// A call that matters only for its counting: the route, warehouse and user arguments are null. The
// trigger decides whether it also queues an export.
uint32_t Count(const char* table, uint32_t trigger) {
  int out = 0;
  return QYS_ExportHistoryThread(trigger, 0, "F", nullptr, nullptr, "QRM", table, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &out);
}

// The passes of an export as the status manager sees them.
TEST_F(HistoryPeerTest, StartAndFinishFollowThePassesOfAnExport) {
  // One call against a trigger of 100 creates the record without queueing anything, so the export
  // thread does not interfere with the passes driven by hand below.
  EXPECT_EQ(0u, Count("PASSTAB", 100));
  EXPECT_EQ(qyslink::kNoStatusRecord, qyslink::exportHistoryStart("NOSUCH"));
  EXPECT_EQ(qyslink::kNoStatusRecord, qyslink::exportHistoryFinish("NOSUCH", 0));
  EXPECT_EQ(1u, qyslink::exportHistoryStart(""));
  EXPECT_EQ(0u, qyslink::exportHistoryStart("PASSTAB"));
  // A second start before the finish is answered with 100, so a table has one pass running at a
  // time.
  EXPECT_EQ(100u, qyslink::exportHistoryStart("PASSTAB"));
  // Status 72 means that more passes follow: the record stays at state 2, and the next start is
  // accepted although the export is not over.
  EXPECT_EQ(0u, qyslink::exportHistoryFinish("PASSTAB", 72));
  EXPECT_EQ(2, InspectStatus("PASSTAB").exportState);
  EXPECT_EQ(0u, qyslink::exportHistoryStart("PASSTAB"));
  EXPECT_EQ(0u, qyslink::exportHistoryFinish("PASSTAB", 0));
  EXPECT_EQ(3, InspectStatus("PASSTAB").exportState);
  EXPECT_EQ(0u, InspectStatus("PASSTAB").rolloffCounter);
  // The whole status is kept, not its low 16 bits.
  EXPECT_EQ(0u, qyslink::exportHistoryStart("PASSTAB"));
  // The low 16 bits of 0x10048 are 0x48, which is 72. Cut to them, this failure would look like
  // the end of a pass and leave state 2 instead of 4.
  EXPECT_EQ(0u, qyslink::exportHistoryFinish("PASSTAB", 0x10048u));
  EXPECT_EQ(0x10048u, InspectStatus("PASSTAB").exportStatus);
  EXPECT_EQ(4, InspectStatus("PASSTAB").exportState);
}

// A new trigger replaces the stored one before the call is counted.
TEST_F(HistoryPeerTest, ANewTriggerReplacesTheStoredOne) {
  EXPECT_EQ(0u, Count("TRIGTAB", 5));
  EXPECT_EQ(0, InspectStatus("TRIGTAB").exportState);
  // This second call brings the count to 2. That meets the new trigger, while under the stored 5
  // it would have queued nothing.
  EXPECT_EQ(0u, Count("TRIGTAB", 2));
  EXPECT_EQ(2u, InspectStatus("TRIGTAB").rolloffTrigger);
  EXPECT_NE(0, InspectStatus("TRIGTAB").exportState);  // queued (and then run)
  QYS_Client_Shutdown();
}

// The calls are made while the array is filled, and the loop then compares their statuses. The
// 13-character name is one over the limit of 12, and a refused call must leave no record behind.
TEST_F(HistoryPeerTest, ThreadExportsRefuseBadArguments) {
  int out = 0;
  struct Case {
    const char* what;
    uint32_t status;
  };
  std::string longName(13, 'T');
  const Case cases[] = {
      {"trigger 0", Thread("", notify_, 0, &out)},
      {"no table", QYS_ExportHistoryThread(1, 0, "F", nullptr, nullptr, "QRM", "", nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &out)},
      {"table over 12", QYS_ExportHistoryThread(1, 0, "F", nullptr, nullptr, "QRM", longName.c_str(),
                                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, &out)},
      {"no new rows", QYS_ExportHistoryThreadEVT(0, 1, 0, "F", nullptr, nullptr, "QRM", "T", nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, &out)},
  };
  for (const Case& c : cases) EXPECT_EQ(1u, c.status) << c.what;
  EXPECT_FALSE(InspectStatus("").found);
}

// Table names that share their first ten characters keep records of their own.
TEST_F(HistoryPeerTest, StatusRecordsAreKeyedByTheWholeTableName) {
  int out = 0;
  for (const char* table : {"LONGTABLE01A", "LONGTABLE01B"})
    EXPECT_EQ(0u, QYS_ExportHistoryThread(5, 0, "F", nullptr, nullptr, "QRM", table, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &out));
  EXPECT_EQ(1u, InspectStatus("LONGTABLE01A").rolloffCounter);
  EXPECT_EQ(1u, InspectStatus("LONGTABLE01B").rolloffCounter);
  // This is the common beginning of both names and has no record itself, so a look-up by prefix
  // would be caught here.
  EXPECT_EQ(qyslink::kNoStatusRecord, qyslink::exportHistoryStart("LONGTABLE01"));
}

// ---- Synchronisation of a changed column layout -------------------------------------

struct SyncCase {
  // Also serves as the test's name, so it must consist of letters and digits as GoogleTest
  // requires.
  const char* name;
  uint32_t options;
  std::vector<std::string> switches;  // of the double
  // The fixture has three columns, so a count of 4 is a changed layout by itself and needs no
  // names.
  int32_t columns;
  const char* const* names;
  uint32_t status;
  bool exported;
  bool dataKept, dataSaved;  // the data file still there; set aside
};

const char* const kSameNames[] = {"DSKTAB.ORIGINNODE", "DSKTAB.DISKNAME", "DSKTAB.FREEPCT"};
const char* const kOtherOrder[] = {"DSKTAB.ORIGINNODE", "DSKTAB.FREEPCT", "DSKTAB.DISKNAME"};
// DISKNAM is the beginning of DISKNAME: a comparison over the shorter length alone would take this
// layout for unchanged.
const char* const kShorter[] = {"DSKTAB.ORIGINNODE", "DSKTAB.DISKNAM", "DSKTAB.FREEPCT"};

// GoogleTest finds this by its name and prints the case's name in messages instead of the bytes of
// the struct.
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class SyncTest : public HistoryPeerTest, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(SyncTest, ChangedLayouts) {
  const SyncCase& c = GetParam();
  std::string route = StartDouble(c.switches);
  int32_t lengths[3];
  // Without names the loop ends at once and the lengths stay unset; the next line then passes a
  // null pointer in their place.
  for (int i = 0; i < 3 && c.names; ++i) lengths[i] = static_cast<int32_t>(std::strlen(c.names[i]));
  QYS_SyncColumns sync{c.columns, c.names, c.names ? lengths : nullptr, nullptr, nullptr};
  EXPECT_EQ(c.status, QYS_SyncHistoryData(c.options, "DSKTAB", nullptr, nullptr, "QRM", "DSKTAB",
                                          "WAREHOUSE", "DSKTAB", "Primary:HOST:NT", "", "qnduser",
                                          route.c_str(), notify_.c_str(), &sync));
  proxy_->Send("quit");
  proxy_->WaitFor("DONE");
  // Asked of the double's report and not of the status, because the call answers 0 whether it
  // exported, set the file aside or did nothing.
  EXPECT_EQ(c.exported, proxy_->seen().find("EXPORT handle=1 rows=3") != std::string::npos) << proxy_->seen();
  EXPECT_EQ(c.dataKept, std::filesystem::exists(dir_ + "/DSKTAB"));
  // The metafile must share the fate of the data file: both stay or both go.
  EXPECT_EQ(c.dataKept, std::filesystem::exists(dir_ + "/DSKTAB.hdr"));
  bool saved = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    std::string name = entry.path().filename().string();
    // Any other name that begins with DSKTAB counts as the file set aside, except names containing
    // .old.
    if (name != "DSKTAB" && name != "DSKTAB.hdr" && name.rfind("DSKTAB", 0) == 0 &&
        name.find(".old") == std::string::npos)
      saved = true;
  }
  EXPECT_EQ(c.dataSaved, saved);
}

// With options 0 a changed layout is exported first, and the file is deleted only after a posted
// 0; a posted 7 sets it aside. QYS_OPT_SET_ASIDE leaves the export out. The last four values are
// status, exported, dataKept and dataSaved.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SyncTest,
    ::testing::Values(
        SyncCase{"Unchanged", 0, {}, 3, kSameNames, 0, false, true, false},
        SyncCase{"ExportedThenDeletedAfterAPostedZero", 0, {}, 4, nullptr, 0, true, false, false},
        SyncCase{"SetAsideWhenTheExportFails", 0, {"-status", "7"}, 4, nullptr, 0, true, false, true},
        SyncCase{"SetAsideWithoutExport", QYS_OPT_SET_ASIDE, {}, 4, nullptr, 0, false, false, true},
        SyncCase{"OtherOrder", QYS_OPT_SET_ASIDE, {}, 3, kOtherOrder, 0, false, false, true},
        SyncCase{"ShorterName", QYS_OPT_SET_ASIDE, {}, 3, kShorter, 0, false, false, true}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

TEST_F(HistoryPeerTest, SyncWithoutAMetafileTouchesNothing) {
  std::filesystem::remove(dir_ + "/DSKTAB.hdr");
  // Nine columns would differ from the fixture's three, but without the metafile there is no
  // layout to compare with, so the data file must stay. No double runs and no route is given.
  QYS_SyncColumns sync{9, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(0u, QYS_SyncHistoryData(0, "DSKTAB", nullptr, nullptr, "QRM", "DSKTAB", nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, &sync));
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/DSKTAB"));
}

// ---- One table at once: a writer, trims and queued exports ---------------------------

TEST_F(HistoryPeerTest, AQueuedExportATrimAndAWriteOfOneTableAtOnce) {
  // Starts from an empty file, so that the size at the end depends on the writer's rows alone.
  WriteFile(dir_ + "/DSKTAB", {});
  std::string route = StartDouble({"-norows"});
  std::atomic<bool> done{false};
  const int kRows = 300;
  std::thread writer([&] {
    for (int i = 0; i < kRows; ++i) {
      uint32_t reserved = 0;
      // The lock is held from before the file is opened until after it is closed, so no buffered
      // row is written once a trim or an export may have the file.
      ASSERT_EQ(0u, QYS_LockHistoryFile(0, "DSKTAB", &reserved));
      std::vector<uint8_t> row = RecentRows(i, 1);
      FILE* f = std::fopen((dir_ + "/DSKTAB").c_str(), "ab");
      std::fwrite(row.data(), 1, row.size(), f);
      std::fclose(f);
      ASSERT_EQ(0u, QYS_UnlockHistoryFile(0, "DSKTAB", &reserved));
    }
    // Set after the last unlock; it ends both the trimming loop and the loop of export calls.
    done = true;
  });
  std::thread trimmer([&] {
    while (!done) {
      // The rows carry the present time, so a retention of 24 hours removes none, and each trim
      // still competes for the file.
      EXPECT_EQ(0u, QYS_TrimHistoryData(0, "DSKTAB", "QRM", "DSKTAB", "RETAIN(24)"));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  int out = 0;
  while (!done) {
    uint32_t status = Thread(route, notify_, 1, &out);
    // 0 means counted or queued, 100 that the export of an earlier call is still running; anything
    // else is a failure caused by the competition.
    EXPECT_TRUE(status == 0 || status == 100) << status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  writer.join();
  trimmer.join();
  // The last request may still be queued (1) or running (2); the file is measured only when the
  // export thread has finished with it.
  while (InspectStatus("DSKTAB").exportState == 1 || InspectStatus("DSKTAB").exportState == 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Every row written is still in the file (the trim keeps a day of rows) or was exported.
  std::vector<uint8_t> file = ReadFile(dir_ + "/DSKTAB");
  // 300 rows of 72 bytes make 21600. An append lost to a concurrent trim would leave fewer bytes,
  // a row written twice more.
  EXPECT_EQ(static_cast<size_t>(kRows) * 72, file.size());
  QYS_Client_Shutdown();
}

}  // namespace
}  // namespace qyslink_test
