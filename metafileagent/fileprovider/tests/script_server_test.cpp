// The script server end to end: a SCRP provider started through the exports loads script
// metafiles with QAVP_LoadMetafile; its servers run real sh scripts and the host's data
// routine receives their rows. The metafile compiler keeps intervals at 30 s at least, so
// the interval cases shorten the loaded source's interval in the model.
#include "xdpudp/script_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"
#include "xdpudp/anchor.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_api.h"
#include "xdpudp/storage.h"

struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace {

struct Call {
  std::string table;
  int status = -1;  // -1 for a row
  std::string line;
};

std::mutex calls_lock;
std::condition_variable calls_changed;
std::vector<Call> calls;

int OnStatus(const char*, const char* table, const char*, int status) {
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back({table, status, ""});
  calls_changed.notify_all();
  return 0;
}

int OnData(const char*, const char* table, const char*, const char*,
           const QAVP_AttributePair* pairs, int) {
  Call call{table, -1, ""};
  for (int i = 0; i < 127; ++i)
    if (pairs[i].name != nullptr && std::string(pairs[i].name) == "Line")
      call.line = pairs[i].value;
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back(call);
  calls_changed.notify_all();
  return 0;
}

std::vector<std::string> Rows(const std::string& table) {
  std::lock_guard<std::mutex> hold(calls_lock);
  std::vector<std::string> rows;
  for (const Call& c : calls)
    if (c.status < 0 && c.table == table) rows.push_back(c.line);
  return rows;
}

// Rows of the table among the calls (the calls' lock held).
size_t RowCount(const std::vector<Call>& all, const std::string& table) {
  size_t count = 0;
  for (const Call& c : all) count += c.status < 0 && c.table == table ? 1 : 0;
  return count;
}

template <typename Test>
bool WaitFor(Test test, int seconds) {
  std::unique_lock<std::mutex> hold(calls_lock);
  return calls_changed.wait_for(hold, std::chrono::seconds(seconds), [&] { return test(calls); });
}

// Processes whose command line holds text, zombies left out.
std::string ProcessesWith(const std::string& text) {
  return qtest::RunProgram({"sh", "-c",
                            "ps -e -o stat=,args= | awk '$1 !~ /^Z/' | grep -F -- '" + text +
                                "' | grep -v -e grep -e awk || true"},
                           "", 10)
      .value_or("ps failed");
}

class ScriptServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> hold(calls_lock);
      calls.clear();
    }
    QAV0_InitializeProductSpec(nullptr, 1);
    dir_ = qtest::NamedDirectory("scripts", true);
    std::string work = qtest::NamedDirectory("work", true);
    ASSERT_EQ(BSS1_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str()), 0);
    ASSERT_EQ(QAVP_StartCommonProvider(&handle_, QAVP_DP_SCRP), 0);
    ASSERT_EQ(QAVP_RegisterStatusCallback(handle_, OnStatus), 0);
    ASSERT_EQ(QAVP_RegisterDataCallback(handle_, OnData), 0);
  }
  void TearDown() override {
    if (handle_ != nullptr) EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
  }
  std::string Script(const std::string& name, const std::string& body) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  int Load(const std::string& table, const std::string& sourceLine) {
    std::string text = "//APPL APP" + table + "\n//NAME " + table + " S 300\n" + sourceLine +
                       "\n//ATTRIBUTES ';'\nLine D 128\n";
    return QAVP_LoadMetafile(handle_, text.c_str(), static_cast<int>(text.size() + 1));
  }
  // The loaded source of the table, from the provider's model.
  static SourceEntry* Source(const std::string& table) {
    DP_Anchor* anchor = QAVP_GetMainDPanchor(QAVP_DP_SCRP);
    if (anchor == nullptr) return nullptr;
    for (ApplicationEntry* a = anchor->pFirstAE; a != nullptr; a = a->pNext)
      for (TableEntry* t = a->pTE; t != nullptr; t = t->pNext)
        if (table == t->TableName) return t->pSE;
    return nullptr;
  }
  static bool Online(const std::string& table) {
    return WaitFor(
        [&](const std::vector<Call>& all) {
          for (const Call& c : all)
            if (c.table == table && c.status == 1) return true;
          return false;
        },
        20);
  }

  void* handle_ = nullptr;
  std::string dir_;
};

TEST_F(ScriptServerTest, IntervalRunsDeliverRowsEachTimeAndTheStopLeavesNoChild) {
  std::string path = Script("each.sh", "echo \"run $RUNCOUNT\"\necho second");
  ASSERT_EQ(Load("EACH", "//SOURCE SCRIPT " + path), 0);
  SourceEntry* source = Source("EACH");
  ASSERT_NE(source, nullptr);
  source->SampleInterval = 1;
  ASSERT_TRUE(Online("EACH"));
  ASSERT_TRUE(
      WaitFor([](const std::vector<Call>& all) { return RowCount(all, "EACH") >= 20; }, 30));
  std::vector<std::string> rows = Rows("EACH");
  for (int run = 1; run <= 10; ++run) {
    EXPECT_EQ(rows[2 * (run - 1)], "run " + std::to_string(run));
    EXPECT_EQ(rows[2 * (run - 1) + 1], "second");
  }
  EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
  handle_ = nullptr;
  EXPECT_EQ(ProcessesWith(path), "");
}

// QAVP_MAXSCRIPT_TIMEOUTS is 1 in this test's environment: the second time-out ends the
// source.
TEST_F(ScriptServerTest, HangingScriptEndsAtItsTimeoutAndTheLimitEndsTheSource) {
  qtest::TraceCapture trace("ERROR");
  std::string path = Script("hang.sh", "echo started\nsleep 1000 &\nsleep 1000");
  ASSERT_EQ(Load("HANG", "//SOURCE SCRIPT " + path + " RUNTIME=1"), 0);
  SourceEntry* source = Source("HANG");
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(Online("HANG"));
  ASSERT_TRUE(WaitFor([](const std::vector<Call>& all) { return RowCount(all, "HANG") > 0; }, 20));
  for (int i = 0; i < 100 && source->ScriptMonitorEntry->TimeoutCount < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(source->ScriptMonitorEntry->TimeoutCount, 1);
  EXPECT_TRUE(trace.Has("did not exit in the 1 seconds allowed"));
  std::string left;
  for (int i = 0; i < 50; ++i) {
    left = ProcessesWith(path) + ProcessesWith("sleep 1000");
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(left, "");
  EXPECT_EQ(source->ScriptStopped, 0);
  source->SampleInterval = 1;  // the next run comes now
  for (int i = 0; i < 100 && source->ScriptStopped == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(source->ScriptStopped, 1);
  EXPECT_EQ(source->ScriptMonitorEntry->TimeoutCount, 2);
  EXPECT_TRUE(
      trace.Has("exceeded its maximum timeouts of 1.  Script monitoring ended for table <HANG>"));
  EXPECT_EQ(ProcessesWith(path), "");
}

TEST_F(ScriptServerTest, RunOnceRunsOnce) {
  std::string path = Script("once.sh", "echo \"once $RUNCOUNT\"");
  ASSERT_EQ(Load("ONCE", "//SOURCE SCRIPT " + path + " RUNONCE=YES"), 0);
  SourceEntry* source = Source("ONCE");
  ASSERT_NE(source, nullptr);
  source->SampleInterval = 1;
  ASSERT_TRUE(Online("ONCE"));
  ASSERT_TRUE(WaitFor([](const std::vector<Call>& all) { return RowCount(all, "ONCE") > 0; }, 20));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(Rows("ONCE"), std::vector<std::string>{"once 1"});
}

TEST_F(ScriptServerTest, RunOnceStaysOnlineForTheTablesTimeToLive) {
  std::string path = Script("short.sh", "echo short");
  std::string text = "//APPL APPSHORT\n//NAME SHORT S 4\n//SOURCE SCRIPT " + path +
                     " RUNONCE=YES\n//ATTRIBUTES ';'\nLine D 128\n";
  ASSERT_EQ(QAVP_LoadMetafile(handle_, text.c_str(), static_cast<int>(text.size() + 1)), 0);
  SourceEntry* source = Source("SHORT");
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->pOwnTable->TTL, 4);
  ASSERT_TRUE(WaitFor([](const std::vector<Call>& all) { return RowCount(all, "SHORT") > 0; }, 20));
  auto ran = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_NE(source->pOwnTask, nullptr) << "still online within the time to live";
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    BSS1_GetLock(&source->EntryLock);
    ended = source->pOwnTask == nullptr;
    BSS1_ReleaseLock(&source->EntryLock);
  }
  EXPECT_TRUE(ended);
  EXPECT_GE(std::chrono::steady_clock::now() - ran, std::chrono::seconds(3));
  EXPECT_EQ(Rows("SHORT"), std::vector<std::string>{"short"});
}

TEST_F(ScriptServerTest, DemandDrivenSourceRunsOnEachRequest) {
  std::string path = Script("demand.sh", "echo \"demand $RUNCOUNT\"");
  ASSERT_EQ(Load("DEMAND", "//SOURCE SCRIPT " + path + " INTERVAL=0"), 0);
  SourceEntry* source = Source("DEMAND");
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->SampleInterval, 0);
  ASSERT_TRUE(Online("DEMAND"));
  ASSERT_TRUE(
      WaitFor([](const std::vector<Call>& all) { return RowCount(all, "DEMAND") > 0; }, 20));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(Rows("DEMAND"),
            std::vector<std::string>{"demand 1"});  // the first run, then requests only
  EXPECT_EQ(source->demandReportOption, 1);
  EXPECT_EQ(source->ScriptMonitorEntry->ReportRequestExpiration, 15);
  // A request as the action worker hands it over: its time, then the signal.
  ScriptMonitorEntry* script = source->ScriptMonitorEntry;
  script->DemandRequestTime = time(nullptr);
  qth::pthread_mutex_lock(&script->ActionWaitSignalMutex);
  qth::pthread_cond_signal(&script->ActionWaitSignalCondition);
  qth::pthread_mutex_unlock(&script->ActionWaitSignalMutex);
  ASSERT_TRUE(
      WaitFor([](const std::vector<Call>& all) { return RowCount(all, "DEMAND") > 1; }, 10));
  EXPECT_EQ(Rows("DEMAND"), (std::vector<std::string>{"demand 1", "demand 2"}));
  for (int i = 0; i < 50 && script->DemandRequestTime != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(script->DemandRequestTime, 0);  // served
  EXPECT_EQ(script->ExpiredDemandReportCount, 0);

  // Requests that are already old when their run ends: the fourth turns the source into
  // one collected every 60 seconds.
  script->ReportRequestExpiration = 1;
  for (int request = 0; request < 4; ++request) {
    size_t before = Rows("DEMAND").size();
    script->DemandRequestTime = time(nullptr) - 5;
    qth::pthread_mutex_lock(&script->ActionWaitSignalMutex);
    qth::pthread_cond_signal(&script->ActionWaitSignalCondition);
    qth::pthread_mutex_unlock(&script->ActionWaitSignalMutex);
    ASSERT_TRUE(WaitFor(
        [&](const std::vector<Call>& all) { return RowCount(all, "DEMAND") > before; }, 10));
    for (int i = 0; i < 50 && script->DemandRequestTime != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The server sets the interval before it tells the collector and leaves demand reporting
  // after the reply: the conversion is over once both have changed.
  for (int i = 0; i < 100 && (source->SampleInterval != 60 || source->demandReportOption != 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(script->ExpiredDemandReportCount, 4);
  EXPECT_EQ(source->SampleInterval, 60);
  EXPECT_EQ(source->demandReportOption, 0);
}

TEST_F(ScriptServerTest, ExitCodesOffAndAnInvisibleDemandTableOnItsDefaultInterval) {
  QAV0_PutEnv("QAVP_SCRIPT_LOG_EXITCODES=n");
  qtest::TraceCapture trace("ERROR");
  std::string path = Script("quiet.sh", "echo hidden\nexit 3");
  // An application registers its visible tables; the invisible one rides along.
  std::string text = "//APPL APPHID\n//NAME SEEN S 300\n//SOURCE SCRIPT " +
                     Script("seen.sh", "echo seen") +
                     "\n//ATTRIBUTES ';'\nLine D 128\n//NAME ~HID S 300\n//SOURCE SCRIPT " + path +
                     " INTERVAL=0\n//ATTRIBUTES ';'\nLine D 128\n";
  ASSERT_EQ(QAVP_LoadMetafile(handle_, text.c_str(), static_cast<int>(text.size() + 1)), 0);
  SourceEntry* source = Source("~HID");
  ASSERT_NE(source, nullptr);
  for (int i = 0; i < 100 && source->SampleInterval != 60; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(source->SampleInterval, 60);  // demand-driven collection is not for invisible tables
  EXPECT_EQ(source->demandReportOption, 0);
  EXPECT_TRUE(trace.Has("Demand-driven data collection not supported for invisible tables"));
  for (int i = 0; i < 100 && source->ScriptMonitorEntry->ScriptStopTime == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(source->ScriptMonitorEntry->ScriptStopTime, 0);
  EXPECT_EQ(source->ScriptMonitorEntry->LogExitCodes, 0);
  EXPECT_TRUE(
      trace.Has("Disabled logging of exit codes in DPLOG for script <" + path + "> table <~HID>"));
  EXPECT_TRUE(Rows("~HID").empty());  // an invisible table's rows never reach the host
  QAV0_PutEnv("QAVP_SCRIPT_LOG_EXITCODES=");
}

TEST(ScriptArgumentsTest, SingleQuotesBecomeDoubleQuotes) {
  struct Case {
    const char* arguments;
    const char* converted;
  } cases[] = {
      {"'a b' 'c'", "\"a b\" \"c\""},
      {"''", "'"},    // a doubled quote is one quote
      {"'x", "\"x"},  // an unbalanced opening quote
      {"'it''s' \"q\"", "\"it's\" \"q\""},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(xdpudp::ConvertSingleToDoubleQuotes(c.arguments), c.converted) << c.arguments;
}

TEST(ScriptArgumentsTest, IntervalWaitsAndTheTimeoutLimit) {
  // A 10 s run with a 60 s interval leaves 50 s to wait; a run of 60 s or more, or a clock
  // that went back, a full interval.
  struct Case {
    time_t start, stop;
    int interval, elapsed;
  } cases[] = {
      {100, 110, 60, 10}, {100, 160, 60, 0}, {100, 200, 60, 0}, {100, 90, 60, 0}, {100, 100, 1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(xdpudp::ElapsedRunSeconds(c.start, c.stop, c.interval), c.elapsed)
        << c.stop - c.start;
  struct Limit {
    int max, count;
    bool reached;
  } limits[] = {{0, 100, false}, {-3, 100, false}, {2, 2, false}, {2, 3, true}, {1, 2, true}};
  for (const Limit& l : limits)
    EXPECT_EQ(xdpudp::TimeoutLimitReached(l.max, l.count), l.reached) << l.max << "/" << l.count;
}

}  // namespace
