// The path monitor on a test clock, against paths to data-server doubles: the wake-ups,
// the back-off after a failed ping, the all-paths cycle with its duplicates and its one
// report, termination, several registrations at once, and paths destroyed while the task
// runs. Each remote path's ping slot is wrapped so that the test counts the pings and can
// answer for the server (a failure, or 1001); every other ping goes to the double.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qlbcore/cursor.h"
#include "qlbcore/path.h"
#include "qlbcore/request.h"
#include "qlbcore/requester.h"
#include "qlbreq/monitor.h"
#include "qlbreq/requester.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "remote_path.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kStart = 1700000000;
constexpr int kWaitSeconds = 20;

// Wake-ups come from here: time moves only when the test says so.
class TestClock : public qlbreq::MonitorClock {
 public:
  int64_t Now() override { return now_; }
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                 int64_t deadline) override {
    waitingUntil_ = deadline;
    condition.wait_for(lock, std::chrono::milliseconds(10));
  }
  void Advance(int64_t seconds) {
    waitingUntil_ = -1;
    now_ += seconds;
  }
  // Whether the task came to wait for the deadline within the test's patience.
  bool TaskWaitsUntil(int64_t deadline) {
    for (auto end = Clock::now() + std::chrono::seconds(kWaitSeconds); Clock::now() < end;) {
      if (waitingUntil_ == deadline) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  int64_t waitingUntil() const { return waitingUntil_; }

 private:
  std::atomic<int64_t> now_{kStart};
  std::atomic<int64_t> waitingUntil_{-1};
};
// Kept for the whole process: the task may look at it until the requester terminates.
TestClock& testClock = *new TestClock;

// What the owner was told, through a kind-2 record.
struct Told {
  int32_t status;
  std::string name;
};
std::mutex toldMutex;
std::vector<Told> told;
char nameBuffer[SQL1_MONITOR_NAME_SIZE];

void Exit(int32_t status, uintptr_t parameter) {
  std::lock_guard<std::mutex> lock(toldMutex);
  told.push_back({status, parameter != 0 ? reinterpret_cast<const char*>(parameter) : ""});
}
std::vector<Told> ToldSoFar() {
  std::lock_guard<std::mutex> lock(toldMutex);
  return told;
}
bool ToldWithin(size_t count, int seconds) {
  for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end;) {
    if (ToldSoFar().size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::vector<unsigned char> Record() {
  std::vector<unsigned char> block(SQL1_NOTIFICATION_BLOCK_SIZE, 0);
  const int32_t kind = SQL1_NOTIFY_EXIT;
  void* target = reinterpret_cast<void*>(&Exit);
  char* parameter = nameBuffer;
  std::memcpy(block.data() + SQL1_NOTIFY_KIND, &kind, 4);
  std::memcpy(block.data() + SQL1_NOTIFY_TARGET, &target, sizeof target);
  std::memcpy(block.data() + SQL1_NOTIFY_PARAMETER, &parameter, sizeof parameter);
  return block;
}

// The ping slot every wrapped remote path calls: counted, answered by the test when it
// scripted an answer for the path, else by the double.
std::mutex pingMutex;
std::map<const void*, int> pings;
std::map<const void*, int> ended;  // pings that have returned
std::map<const void*, int32_t> answers;
using PingEntry = int32_t (*)(uint32_t, SQL1_ObjectHeader*);

int32_t CountingPing(uint32_t word, SQL1_ObjectHeader* remote) {
  {
    std::lock_guard<std::mutex> lock(pingMutex);
    ++pings[remote];
    if (auto answer = answers.find(remote); answer != answers.end()) {
      ++ended[remote];
      return answer->second;
    }
  }
  const int32_t status =
      reinterpret_cast<PingEntry>(RemotePathTable.entries[kPathPing - 1])(word, remote);
  std::lock_guard<std::mutex> lock(pingMutex);
  ++ended[remote];
  return status;
}

SQL1_Entry wrappedEntries[kPathTableSlots];
SQL1_Vector wrappedTable{kPathTableSlots, wrappedEntries};
SQL1_VectorDescriptor wrappedDescriptor{1, &wrappedTable};

class RequesterEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    qlbreq::UseMonitorClock(&testClock);
    for (uint32_t i = 0; i < kPathTableSlots; ++i) wrappedEntries[i] = RemotePathTable.entries[i];
    wrappedEntries[kPathPing - 1] = reinterpret_cast<SQL1_Entry>(&CountingPing);
    ASSERT_EQ(0, sql1init(SQL1_OPTION_NOTIFY_SERVER));
  }
  void TearDown() override { EXPECT_EQ(0, sql1term()); }
};
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new RequesterEnvironment);

struct Path {
  SQL1_HANDLE handle{};
  SQL1_Path* object() const { return reinterpret_cast<SQL1_Path*>(handle.object); }
  const void* remote() const { return object()->dataManagerPath.object; }
  std::string name() const { return object()->socketText; }
};

class PathMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string directory = qtest::FreshDirectory("monitor-peer");
    ASSERT_FALSE(directory.empty());
    db_ = directory + "/rows.db";
    sqlite3* handle = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(db_.c_str(), &handle));
    sqlite3_exec(handle, "CREATE TABLE rowsets(id INTEGER, statement TEXT);", nullptr, nullptr,
                 nullptr);
    sqlite3_close(handle);
  }
  void TearDown() override {
    for (Path& path : paths_) Destroy(path);
    for (auto& peer : doubles_) peer->Send("quit");
  }
  // A double; its port.
  std::string StartDouble() {
    doubles_.push_back(std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QLB_DATASERVER_DOUBLE, "-db", db_, "-calls", "no"}));
    const std::string ready = doubles_.back()->WaitFor("READY port=", 20);
    EXPECT_FALSE(ready.empty()) << "the double did not start";
    return ready.substr(std::strlen("READY port="));
  }
  Path& MakePath(const std::string& port) {
    SQL1_Credentials logon{};
    std::memcpy(logon.userId, "X", 1);
    std::memcpy(logon.password, "secret", 6);
    const std::string text =
        "RPX:{SOCKET=ip:127.0.0.1[" + port + "]} JQ/DS:{SERVER=SRVR01 USERID=X PASSWORD=secret}";
    paths_.emplace_back();
    Path& path = paths_.back();
    EXPECT_EQ(0, sql1cpth(text.c_str(), &logon, &path.handle));
    if (path.handle.object != nullptr) Route(path, &wrappedDescriptor);
    return path;
  }
  // The remote path's table, changed while no ping holds the path: the monitor may ping it
  // as soon as it is listed.
  static void Route(Path& path, const SQL1_VectorDescriptor* table) {
    SQL1_Path* held = path.object();
    std::unique_lock<std::mutex> lock(held->lock);
    held->idle.wait(lock, [held] { return held->busy == 0; });
    held->dataManagerPath.object->vector = table;
  }
  static void Destroy(Path& path) {
    if (path.handle.object == nullptr) return;
    Route(path, &RemotePathTableDescriptor);
    EXPECT_EQ(DestroyPath(SQL1_HandleWord(path.handle), path.object()), 0);
    path.handle = {};
  }
  static int Pings(const Path& path) {
    std::lock_guard<std::mutex> lock(pingMutex);
    return pings[path.remote()];
  }
  // Whether count pings of the path have returned within the test's patience: pings run on
  // threads of their own, an all-paths cycle's after its wake-up has moved on.
  static bool PingsReach(const Path& path, int count) { return PingsReach({&path}, count); }
  // The same for the pings of several paths together.
  static bool PingsReach(std::initializer_list<const Path*> paths, int count) {
    for (auto end = Clock::now() + std::chrono::seconds(kWaitSeconds); Clock::now() < end;) {
      int returned = 0;
      {
        std::lock_guard<std::mutex> lock(pingMutex);
        for (const Path* path : paths) returned += ended[path->remote()];
      }
      if (returned >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  static void Answer(const Path& path, int32_t status) {
    std::lock_guard<std::mutex> lock(pingMutex);
    answers[path.remote()] = status;
  }
  static SQL1_MONITOR_HANDLE Monitor(const Path* path, int32_t interval) {
    SQL1_MONITOR_HANDLE handle{77, nullptr};
    const std::vector<unsigned char> record = Record();
    EXPECT_EQ(SQL1_MonitorPath(path != nullptr ? &path->handle : nullptr, interval, record.data(),
                               5, &handle),
              0);
    EXPECT_EQ(handle.sequence, 77u);  // not written
    EXPECT_NE(handle.entry, nullptr);
    return handle;
  }

  std::string db_;
  std::vector<std::unique_ptr<qtest::ChildProcess>> doubles_;
  std::vector<Path> paths_ = std::vector<Path>();
};

TEST_F(PathMonitor, OnePathEveryIntervalThenOnceReportedAndBackedOff) {
  paths_.reserve(1);
  Path& path = MakePath(StartDouble());
  Monitor(&path, 60);
  ASSERT_TRUE(testClock.TaskWaitsUntil(kStart + 60));
  EXPECT_EQ(Pings(path), 0);
  for (int cycle = 1; cycle <= 2; ++cycle) {
    testClock.Advance(60);
    ASSERT_TRUE(testClock.TaskWaitsUntil(kStart + 60 * (cycle + 1))) << cycle;
    EXPECT_EQ(Pings(path), cycle);
  }
  EXPECT_TRUE(ToldSoFar().empty());
  Answer(path, 155);  // the third ping fails
  testClock.Advance(60);
  ASSERT_TRUE(testClock.TaskWaitsUntil(kStart + 180 + SQL1_MONITOR_BACK_OFF))
      << testClock.waitingUntil() - kStart << " told " << ToldSoFar().size();
  EXPECT_EQ(Pings(path), 3);
  const std::vector<Told> reported = ToldSoFar();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].status, SQL1_MONITOR_PATH_FAILED);
  EXPECT_EQ(reported[0].name, path.name());
  testClock.Advance(SQL1_MONITOR_BACK_OFF - 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Pings(path), 3);
  Answer(path, 0);
  testClock.Advance(1);
  ASSERT_TRUE(testClock.TaskWaitsUntil(kStart + 180 + 2 * SQL1_MONITOR_BACK_OFF));
  EXPECT_EQ(Pings(path), 4);
  EXPECT_EQ(ToldSoFar().size(), 1u);
}

TEST_F(PathMonitor, AnsweredPingStretchesTheIntervalWithoutAReport) {
  paths_.reserve(1);
  Path& path = MakePath(StartDouble());
  Answer(path, 1001);
  Monitor(&path, 60);
  testClock.Advance(60);
  ASSERT_TRUE(testClock.TaskWaitsUntil(kStart + 60 + SQL1_MONITOR_BACK_OFF));
  EXPECT_EQ(Pings(path), 1);
  EXPECT_TRUE(ToldSoFar().empty());
}

// Every distinct path is pinged each cycle, a failure of one holding none of the others; a
// cycle reports once, however many of its paths fail.
TEST_F(PathMonitor, AllPathsOncePerNameAndOneReportPerCycle) {
  paths_.reserve(4);
  const std::string ports[] = {StartDouble(), StartDouble(), StartDouble()};
  Path& first = MakePath(ports[0]);
  Path& twin = MakePath(ports[0]);  // the same server: the same name
  Path& second = MakePath(ports[1]);
  Path& third = MakePath(ports[2]);
  qtest::TraceCapture trace("ALL");
  // A cycle's pings have ended, their paths free for the next cycle's, once each is traced
  // (at its end, after its path is free): ended pings of every cycle so far.
  const auto pingsEnded = [&](int count) {
    for (auto end = Clock::now() + std::chrono::seconds(kWaitSeconds); Clock::now() < end;) {
      if (trace.Count("Monitor Path Successful for ") + trace.Count("Monitor Path Failure, ") >=
          count)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  Monitor(nullptr, 60);
  testClock.Advance(60);
  ASSERT_TRUE(testClock.TaskWaitsUntil(kStart + 120));
  ASSERT_TRUE(pingsEnded(3));
  ASSERT_TRUE(PingsReach(second, 1));
  ASSERT_TRUE(PingsReach(third, 1));
  ASSERT_TRUE(PingsReach({&first, &twin}, 1));
  EXPECT_EQ(Pings(first) + Pings(twin), 1);
  EXPECT_EQ(trace.Count("Monitor Path Duplicate - " + first.name()), 1);
  EXPECT_TRUE(ToldSoFar().empty());

  Answer(second, 155);
  Answer(third, 155);
  testClock.Advance(60);
  ASSERT_TRUE(testClock.TaskWaitsUntil(kStart + 180));
  ASSERT_TRUE(PingsReach(second, 2));
  ASSERT_TRUE(PingsReach(third, 2));  // pinged although another path failed
  ASSERT_TRUE(pingsEnded(6));
  ASSERT_TRUE(ToldWithin(1, kWaitSeconds));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::vector<Told> reported = ToldSoFar();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].status, SQL1_MONITOR_PATH_FAILED);
  EXPECT_TRUE(reported[0].name == second.name() || reported[0].name == third.name())
      << reported[0].name;
  EXPECT_EQ(trace.Count("Monitor Path Duplicate - " + first.name()), 2);

  Answer(second, 0);
  Answer(third, 0);
  testClock.Advance(60);
  ASSERT_TRUE(testClock.TaskWaitsUntil(kStart + 240));
  ASSERT_TRUE(PingsReach(third, 3));
  ASSERT_TRUE(pingsEnded(9));
  // A destroyed path is not reported: status 2 in the trace at most.
  Destroy(third);
  testClock.Advance(60);
  ASSERT_TRUE(testClock.TaskWaitsUntil(kStart + 300));
  ASSERT_TRUE(PingsReach(second, 4));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ToldSoFar().size(), 1u);
}

TEST_F(PathMonitor, TerminationEndsAtOnceWith1008AndOnlyOnce) {
  paths_.reserve(1);
  Path& path = MakePath(StartDouble());
  const SQL1_MONITOR_HANDLE handle = Monitor(&path, 60);
  ASSERT_TRUE(testClock.TaskWaitsUntil(kStart + 60));
  const auto asked = Clock::now();
  EXPECT_EQ(SQL1_TerminateMonitor(handle.sequence, handle.entry), 0);
  ASSERT_TRUE(ToldWithin(1, 2));
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2));
  EXPECT_EQ(ToldSoFar()[0].status, SQL1_MONITOR_TERMINATED);
  // The entry is gone: naming it again, or naming what was never one, does nothing.
  int notAnEntry = 0;
  EXPECT_EQ(SQL1_TerminateMonitor(handle.sequence, handle.entry), 0);
  EXPECT_EQ(SQL1_TerminateMonitor(0, &notAnEntry), 0);
  testClock.Advance(60);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ToldSoFar().size(), 1u);
  EXPECT_EQ(Pings(path), 0);
}

TEST_F(PathMonitor, EachRegistrationIsServedOnItsOwnInterval) {
  paths_.reserve(2);
  Path& a = MakePath(StartDouble());
  Path& b = MakePath(StartDouble());
  Monitor(&a, 60);
  const SQL1_MONITOR_HANDLE second = Monitor(&b, 90);
  struct Step {
    int64_t advance, waitsUntil;
    int pingsA, pingsB;
  } steps[] = {{60, kStart + 90, 1, 0},
               {30, kStart + 120, 1, 1},
               {30, kStart + 180, 2, 1},
               {60, kStart + 240, 3, 2}};
  for (const Step& step : steps) {
    testClock.Advance(step.advance);
    ASSERT_TRUE(PingsReach(a, step.pingsA)) << step.waitsUntil - kStart;
    ASSERT_TRUE(PingsReach(b, step.pingsB)) << step.waitsUntil - kStart;
    ASSERT_TRUE(testClock.TaskWaitsUntil(step.waitsUntil)) << step.waitsUntil - kStart;
    EXPECT_EQ(Pings(a), step.pingsA) << step.waitsUntil - kStart;
    EXPECT_EQ(Pings(b), step.pingsB) << step.waitsUntil - kStart;
  }
  EXPECT_EQ(SQL1_TerminateMonitor(second.sequence, second.entry), 0);
  ASSERT_TRUE(ToldWithin(1, 2));
  EXPECT_EQ(ToldSoFar()[0].status, SQL1_MONITOR_TERMINATED);
  testClock.Advance(60);
  ASSERT_TRUE(PingsReach(a, 4));
  ASSERT_TRUE(testClock.TaskWaitsUntil(kStart + 300));
  EXPECT_EQ(Pings(a), 4);
  EXPECT_EQ(Pings(b), 2);
}

TEST_F(PathMonitor, PathsDestroyedWhileTheTaskRunsAreNeverRead) {
  const std::string port = StartDouble();
  paths_.reserve(64);
  Monitor(nullptr, 1);
  std::atomic<bool> done{false};
  std::thread ticks([&] {
    while (!done) {
      testClock.Advance(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int i = 0; i < 30; ++i) {
    Path& path = MakePath(port);
    Answer(path, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    Destroy(path);
  }
  done = true;
  ticks.join();
  EXPECT_TRUE(ToldSoFar().empty());
}

}  // namespace
