// The engine end to end: FILE started through the exports with the test's routines; an
// application built with the model's constructors registers, goes online (status 1),
// sends rows that reach the data routine as pairs at their slots, goes offline and back
// within its time to live without a call, and after its data expired gives exactly one
// status 0; stop, start and the same again. With the provider log started on the running
// provider, its messages reach the data routine as rows of ZJgent's DPLOG.
// Records routed to a plain and a summarised input table reach the data routine once each,
// and the scheduler writes the summary by the test clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "xdpudp/anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/internal_routing.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/offline_queue.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_api.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/record_cutting.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/storage.h"
#include "xdpudp/summary_tables.h"
#include "xdpudp/time_stamp.h"

struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Call {
  std::string application, table, source, description;
  int status = -1;  // -1 for a row
  Pairs pairs;      // filled slots, in slot order
  int count = 0;
};

std::mutex calls_lock;
std::condition_variable calls_changed;
std::vector<Call> calls;

// The host's view of a stop: calls that begin once the stop has returned, calls still
// running when it returns, and how long each call holds the thread that makes it.
struct HostWatch {
  std::atomic<bool> stopReturned{false};
  std::atomic<int> callsAfterStop{0};
  std::atomic<int> running{0};
  std::atomic<int> holdMicroseconds{0};
};
HostWatch host_watch;

// Counts one call of the host's routines and holds it as the test asks.
class HostCall {
 public:
  HostCall() {
    host_watch.running.fetch_add(1);
    if (host_watch.stopReturned.load()) host_watch.callsAfterStop.fetch_add(1);
    if (int hold = host_watch.holdMicroseconds.load(); hold > 0)
      std::this_thread::sleep_for(std::chrono::microseconds(hold));
  }
  ~HostCall() { host_watch.running.fetch_sub(1); }
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;
};

int OnStatus(const char* application, const char* table, const char* source, int status) {
  HostCall call;
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back({application, table, source, "", status, {}, 0});
  calls_changed.notify_all();
  return 0;
}

int OnData(const char* application, const char* table, const char* source, const char* description,
           const QAVP_AttributePair* pairs, int count) {
  HostCall counted;
  Call call{application, table, source, description, -1, {}, count};
  for (int i = 0; i < 127; ++i)
    if (pairs[i].name != nullptr) call.pairs.emplace_back(pairs[i].name, pairs[i].value);
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back(call);
  calls_changed.notify_all();
  return 0;
}

std::vector<Call> Calls() {
  std::lock_guard<std::mutex> hold(calls_lock);
  return calls;
}

// Waits (at most 10 s) until a call satisfies the test.
template <typename Test>
bool WaitFor(Test test) {
  std::unique_lock<std::mutex> hold(calls_lock);
  return calls_changed.wait_for(hold, std::chrono::seconds(10), [&] {
    for (const Call& c : calls)
      if (test(c)) return true;
    return false;
  });
}

std::atomic<time_t> clock_offset{0};
struct timespec TestClock() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec += clock_offset.load();
  return now;
}

// Moves the test's clock on to the next moment ten seconds after a full hour, local time.
void AlignClockToTenSecondsIntoAnHour() {
  struct timespec now = TestClock();
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  const int into_hour = local.tm_min * 60 + local.tm_sec;
  clock_offset += (3600 + 10 - into_hour) % 3600;
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override { xdpudp::SetClock(TestClock); }
  void TearDown() override { xdpudp::SetClock(nullptr); }

  void Start() {
    {
      std::lock_guard<std::mutex> hold(calls_lock);
      calls.clear();
    }
    ASSERT_EQ(QAVP_StartCommonProvider(&handle_, QAVP_DP_FILE), 0);
    anchor_ = *static_cast<DP_Anchor**>(handle_);
    ASSERT_EQ(QAVP_RegisterStatusCallback(handle_, OnStatus), 0);
    ASSERT_EQ(QAVP_RegisterDataCallback(handle_, OnData), 0);
    owner_ = QAVP_InitializeProcessEntry(anchor_);
  }
  void Stop() {
    QAVP_ReleaseProcessResources(nullptr, owner_);
    EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
  }
  // The source's next request through the link, as a provider task asks for it.
  int Request(SourceEntry* source, int state) {
    QAVP_UpdateSourceEntryState(source, state);
    QAVP_QueueAndWaitDCHstatus(anchor_, owner_, source);
    return source->SourceState;
  }
  void Build() {
    ApplicationEntry* application =
        QAVP_InitializeApplicationEntry(anchor_, "ORDERS", 1, "orders application");
    ASSERT_NE(application, nullptr);
    TableEntry* table =
        QAVP_InitializeTableEntry(application, "T1", "S", "60", "t one", QAVP_DP_FILE);
    ASSERT_NE(table, nullptr);
    source_ = QAVP_InitializeSourceEntry(anchor_, table, "SCRIPT", "/bin/true", nullptr, nullptr);
    ASSERT_NE(source_, nullptr);
    source_->pOwnTask = owner_;
    count_ = Attribute("Count", "C", "2147483647");
    price_ = Attribute("Price", "C", "2147483647");
    price_->AttrScale = 2;
    Attribute("-Hidden", "D", "8");
    host_ = Attribute("Host", "D", "32");
  }
  AttributeEntry* Attribute(const char* name, const char* type, const char* size) {
    std::string typeText = type;
    return QAVP_InitializeAttrEntry(anchor_, source_, name, typeText.data(), size, 0, 0, nullptr,
                                    nullptr);
  }
  static void SetNumber(AttributeEntry* a, int32_t value) {
    memcpy(a->AttrValue, &value, 4);
    a->ActualAttrValueSize = 4;
  }
  static void SetText(AttributeEntry* a, const char* text) {
    memcpy(a->AttrValue, text, strlen(text));
    a->ActualAttrValueSize = static_cast<int32_t>(strlen(text));
  }
  static int Statuses(int status) {
    int n = 0;
    for (const Call& c : Calls()) n += c.status == status && c.application == "ORDERS";
    return n;
  }

  void RunOneLife() {
    Start();
    Build();
    ASSERT_EQ(Request(source_, QAVP_Register), QAVP_Ready);
    ASSERT_EQ(Request(source_, QAVP_Ready), QAVP_Active);
    ASSERT_TRUE(WaitFor([](const Call& c) { return c.status == 1; }));
    std::vector<Call> online = Calls();
    EXPECT_EQ(online[0].application, "ORDERS");
    EXPECT_EQ(online[0].table, "T1");
    EXPECT_EQ(online[0].source, source_->pSourceNodeName);

    SetNumber(count_, 0x01020304);
    SetNumber(price_, 12345);
    SetText(host_, "db1");
    ASSERT_EQ(Request(source_, QAVP_Output), QAVP_Active);
    ASSERT_TRUE(WaitFor([](const Call& c) { return c.status == -1; }));
    Call row;
    for (const Call& c : Calls())
      if (c.status == -1) row = c;
    EXPECT_EQ(row.pairs, (Pairs{{"Count", "16909060"}, {"Price", "123.45"}, {"Host", "db1"}}));
    EXPECT_EQ(row.count, 3);
    EXPECT_EQ(row.description, "/bin/true");

    // Offline and back within the time to live: the host hears nothing.
    uint32_t handle = source_->Handle;
    EXPECT_EQ(Request(source_, QAVP_Inactive), QAVP_Ready);
    clock_offset += 30;
    EXPECT_EQ(Request(source_, QAVP_Ready), QAVP_Active);
    EXPECT_EQ(source_->Handle, handle);
    EXPECT_EQ(Statuses(0), 0);
    EXPECT_EQ(Statuses(1), 1);

    // Offline for good: one status 0 once the data has expired.
    EXPECT_EQ(Request(source_, QAVP_Inactive), QAVP_Ready);
    EXPECT_EQ(Statuses(0), 0);
    clock_offset += 61;
    xdpudp::HandBackExpiredCopy(anchor_, xdpudp::ClockSeconds());
    ASSERT_TRUE(WaitFor([](const Call& c) { return c.status == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Statuses(0), 1);
    EXPECT_EQ(xdpudp::ParkedCopyCount(anchor_), 0);
    Stop();
  }

  // A provider task of the running provider that sends rows of the source until the stop
  // tells it to end; it releases its entry as the provider's own tasks do.
  static void DeliverRows(ProcessEntry* entry) {
    auto* test = static_cast<Engine*>(entry->TaskParm);
    test->source_->pOwnTask = entry;
    for (int32_t n = 0;; ++n) {
      qth::pthread_mutex_lock(&entry->TaskMutex);
      bool stopping = entry->ThreadControl == QAVP_SHUTDOWN_PROCESS;
      qth::pthread_mutex_unlock(&entry->TaskMutex);
      if (stopping) break;
      SetNumber(test->count_, n);
      SetNumber(test->price_, n);
      SetText(test->host_, "db1");
      QAVP_UpdateSourceEntryState(test->source_, QAVP_Output);
      QAVP_QueueAndWaitDCHstatus(test->anchor_, entry, test->source_);
    }
    BSS1_GetLock(&test->source_->EntryLock);
    test->source_->pOwnTask = nullptr;
    BSS1_ReleaseLock(&test->source_->EntryLock);
    QAVP_ReleaseProcessResources(entry->pDPAB, entry);
  }

  void* handle_ = nullptr;
  DP_Anchor* anchor_ = nullptr;
  ProcessEntry* owner_ = nullptr;
  SourceEntry* source_ = nullptr;
  AttributeEntry* count_ = nullptr;
  AttributeEntry* price_ = nullptr;
  AttributeEntry* host_ = nullptr;
};

TEST_F(Engine, RegisterOnlineRowsOfflineWithinAndAfterTheTimeToLive) {
  RunOneLife();
  RunOneLife();  // stop and start: the same again
}

TEST_F(Engine, ProviderLogMessagesBecomeDPLOGRows) {
  Start();
  EXPECT_EQ(anchor_->dpLogSE, nullptr);  // off in common-provider mode
  // The log started on the running provider.
  BSS1_PutEnv("QAVP_ENABLE_DPLOG=Y");
  QAV0_UpdateProductSpec(14, "Y");
  ASSERT_TRUE(xdpudp::StartProviderLog(anchor_));
  ASSERT_NE(anchor_->dpLogSE, nullptr);
  ASSERT_TRUE(WaitFor([](const Call& c) {
    return c.application == "ZJgent" && c.table == "DPLOG" && c.status == 1;
  }));
  std::string metafile(300, 'm');
  QAVP_SendDPlogMessage5(anchor_, 5, metafile.c_str(), nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.table == "DPLOG" && c.status == -1; }));
  Call row;
  for (const Call& c : Calls())
    if (c.table == "DPLOG" && c.status == -1) row = c;
  auto value = [&row](const std::string& name) {
    for (const auto& [n, v] : row.pairs)
      if (n == name) return v;
    return std::string("<none>");
  };
  EXPECT_EQ(row.application, "ZJgent");
  EXPECT_EQ(value("DP_Log_MsgID"), "QAV0005E ");
  EXPECT_EQ(value("DP_Log_Category"), "ERROR");
  EXPECT_EQ(value("DP_Type"), "FILE");
  EXPECT_EQ(value("DP_Version"), "QAV622");
  std::string text = value("DP_Log_Text");
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(text.substr(253), "...");
  EXPECT_NE(text.find(std::string(200, 'm')), std::string::npos);  // the insert
  EXPECT_EQ(value("DP_Time").size(), 23u);
  Stop();
  // The log forgot the released anchor: a message without one has nowhere to go.
  QAVP_SendDPlogMessage5(nullptr, 5, "after stop", nullptr, nullptr, nullptr, nullptr);
  BSS1_PutEnv("QAVP_ENABLE_DPLOG=N");
  QAV0_UpdateProductSpec(14, "N");
}

// The host's routines are never called once the stop has returned, nor still running: a
// task sends rows steadily, and the stop comes at a different point of a row's delivery
// each cycle, with the routine held a while in some cycles to widen the window.
TEST_F(Engine, NoHostCallOnceTheStopHasReturned) {
  constexpr int kCycles = 24;
  const int holds[] = {0, 200, 2000};  // microseconds per call
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    host_watch.stopReturned = false;
    host_watch.holdMicroseconds = 0;
    Start();
    Build();
    ASSERT_EQ(Request(source_, QAVP_Register), QAVP_Ready);
    ASSERT_EQ(Request(source_, QAVP_Ready), QAVP_Active);
    ASSERT_TRUE(WaitFor([](const Call& c) { return c.status == 1; }));
    QAVP_ReleaseProcessResources(nullptr, owner_);
    owner_ = nullptr;
    source_->pOwnTask = nullptr;

    host_watch.holdMicroseconds = holds[cycle % 3];
    ASSERT_EQ(QAVP_CreateProcess(anchor_, 0, this, DeliverRows, 0, nullptr), 1);
    ASSERT_TRUE(WaitFor([](const Call& c) { return c.status == -1; }));
    std::this_thread::sleep_for(std::chrono::microseconds(137 * (cycle % 7)));
    EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
    host_watch.stopReturned = true;
    EXPECT_EQ(host_watch.running.load(), 0) << "a host routine still runs after the stop";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(host_watch.callsAfterStop.load(), 0);
  }
  host_watch.stopReturned = false;
  host_watch.holdMicroseconds = 0;
}

// A stop whose tasks outlive its bound keeps the provider in place and drops the host's
// routines; one that was running when the bound passed has returned before the stop does.
TEST_F(Engine, StopPastItsBoundWaitsForTheRunningHostCall) {
  host_watch.stopReturned = false;
  Start();
  Build();
  ASSERT_EQ(Request(source_, QAVP_Register), QAVP_Ready);
  ASSERT_EQ(Request(source_, QAVP_Ready), QAVP_Active);
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.status == 1; }));
  QAVP_ReleaseProcessResources(nullptr, owner_);
  owner_ = nullptr;
  source_->pOwnTask = nullptr;
  ASSERT_EQ(QAVP_CreateProcess(anchor_, 0, this, DeliverRows, 0, nullptr), 1);
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.status == -1; }));

  // The next row is held in the data routine while the stop's bound passes.
  host_watch.holdMicroseconds = 400000;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (host_watch.running.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_GT(host_watch.running.load(), 0);
  std::thread boundPasses([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    clock_offset += xdpudp::kTaskEndBoundSeconds + 1;
  });
  EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
  host_watch.stopReturned = true;
  EXPECT_EQ(host_watch.running.load(), 0) << "a host routine still runs after the stop";
  boundPasses.join();
  host_watch.holdMicroseconds = 0;

  // The tasks end on their own. Those that ended while the stop waited for the routine let
  // it release the provider; one kept for tasks still running is released here, so that
  // the next start runs.
  if (QAVP_GetMainDPanchor(QAVP_DP_FILE) == anchor_) {
    auto liveTasks = [this] {
      BSS1_GetLock(&anchor_->GlobalProcessLock);
      int count = anchor_->ProcessCount;
      BSS1_ReleaseLock(&anchor_->GlobalProcessLock);
      return count;
    };
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (liveTasks() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(liveTasks(), 0);
    QAVP_ReleaseGlobalResources(anchor_, 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(host_watch.callsAfterStop.load(), 0);
  clock_offset -= xdpudp::kTaskEndBoundSeconds + 1;
  host_watch.stopReturned = false;
  RunOneLife();
}

}  // namespace

// Records of an output table routed (one routing name, any case) to a plain and a
// summarised input table of the running provider: the host's data routine gets every
// record once as a row of the plain table, and once the scheduler sees the batch's
// 300 s pass on the test clock, one summary row per key with its count and total.
class RoutedEngine : public Engine {
 protected:
  AttributeEntry* Add(SourceEntry* source, const char* name, const char* type, const char* size,
                      bool delimited) {
    std::string typeText = type;
    AttributeEntry* a = QAVP_InitializeAttrEntry(anchor_, source, name, typeText.data(), size, 0, 0,
                                                 nullptr, nullptr);
    if (a != nullptr && delimited) {
      a->AttrDelimiterEnd = static_cast<char*>(QAV0_GetStorage(2));
      a->AttrDelimiterEnd[0] = ';';
      a->AttrDelimiterEndSize = 1;
    }
    return a;
  }
  // A table whose model source has Host and Value, delimited by ";".
  TableEntry* Table(ApplicationEntry* application, const char* name, bool summarised) {
    TableEntry* table =
        QAVP_InitializeTableEntry(application, name, "S", "600", "routed", QAVP_DP_FILE);
    EXPECT_NE(table, nullptr);
    SourceEntry* source =
        QAVP_InitializeSourceEntry(anchor_, table, "BASE", nullptr, "host1", nullptr);
    EXPECT_NE(source, nullptr);
    source->pOwnTask = owner_;
    if (summarised)
      for (const char* reserved : {"_Interval_Unit", "_Interval", "_Occurrences"})
        Add(source, reserved, "C", "99999999", false);
    Add(source, "Host", "D", "8", true)->AttrSortKey = summarised ? 1 : 0;
    Add(source, "Value", "C", nullptr, true)->AttrSortKey = summarised ? -1 : 0;
    ++table->SourceCount;
    if (summarised) {
      table->SMB = xdpudp::CreateSummaryManagementBlock(anchor_, 300, 1, 0, 0);
      xdpudp::CompleteSummaryTableDefinition(anchor_, table, 1, 0);
    }
    return table;
  }
  static std::string Value(const Call& call, const std::string& name) {
    for (const auto& [n, v] : call.pairs)
      if (n == name) return v;
    return "<none>";
  }
  static std::vector<Call> RowsOf(const std::string& table) {
    std::vector<Call> rows;
    for (const Call& c : Calls())
      if (c.status == -1 && c.table == table) rows.push_back(c);
    return rows;
  }
};

TEST_F(RoutedEngine, PlainInputDeliversEveryRecordOnceAndTheSchedulerWritesTheSummary) {
  // A summary interval ends early at the end of the hour: the test's clock starts ten
  // seconds into an hour, so that the interval ends only when the test moves it on.
  AlignClockToTenSecondsIntoAnHour();
  Start();
  ApplicationEntry* application =
      QAVP_InitializeApplicationEntry(anchor_, "ROUTES", 1, "routed application");
  ASSERT_NE(application, nullptr);
  TableEntry* out = Table(application, "OUT", false);
  TableEntry* plain = Table(application, "IN1", false);
  TableEntry* summed = Table(application, "IN2", true);
  InternalRoutingBlock* block = xdpudp::CreateInternalRoutingBlock(anchor_, "abc");
  ASSERT_NE(block, nullptr);
  block->pOutputTable = out;
  out->pIRB = block;
  for (TableEntry* input : {plain, summed}) {
    ASSERT_EQ(xdpudp::CreateInternalRoutingBlock(anchor_, "ABC"), block);
    TableEntry** tail = &block->pFirstInputTable;
    while (*tail != nullptr) tail = &(*tail)->pNextRoutedTable;
    *tail = input;
    ++block->InputCount;
    input->InternalInput = 1;
  }
  SourceEntry* output = out->pSE;
  ASSERT_EQ(Request(output, QAVP_Register), QAVP_Ready);
  ASSERT_EQ(Request(output, QAVP_Ready), QAVP_Active);

  constexpr int kRecords = 200;
  std::vector<std::pair<std::string, std::string>> sent;
  std::map<std::string, std::pair<int, int64_t>> perKey;  // occurrences, total
  for (int i = 0; i < kRecords; ++i) {
    std::string host = "key" + std::to_string(i * 7 % 8);
    std::string value = std::to_string(i * 37 % 1000);
    std::string record = host + ";" + value + ";";
    ASSERT_EQ(
        QAVP_MoveDataToDCH(anchor_, output, record.c_str(), static_cast<int32_t>(record.size())),
        1);
    sent.emplace_back(host, value);
    perKey[host].first += 1;
    perKey[host].second += std::stoll(value);
  }
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.table == "IN1" && c.status == 1; }));
  std::vector<std::pair<std::string, std::string>> delivered;
  for (const Call& row : RowsOf("IN1")) {
    EXPECT_EQ(row.application, "ROUTES");
    delivered.emplace_back(Value(row, "Host"), Value(row, "Value"));
  }
  EXPECT_EQ(delivered, sent);
  EXPECT_EQ(RowsOf("OUT").size(), static_cast<size_t>(kRecords));
  EXPECT_TRUE(RowsOf("IN2").empty());  // summarised: nothing before the interval ends

  clock_offset += 301;
  for (int waited = 0; RowsOf("IN2").size() < perKey.size() && waited < 100; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a later pass adds nothing
  std::map<std::string, std::pair<int, int64_t>> summary;
  for (const Call& row : RowsOf("IN2")) {
    std::string key = Value(row, "Host");  // the key cell, blank-filled to its size
    key.erase(key.find_last_not_of(' ') + 1);
    summary[key] = {std::stoi(Value(row, "_Occurrences")), std::stoll(Value(row, "Value"))};
  }
  EXPECT_EQ(summary, perKey);
  EXPECT_EQ(RowsOf("IN2").size(), perKey.size());
  Stop();
}
