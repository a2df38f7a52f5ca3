// Data servers that never complete a call: a double whose relay answers every ping of a call
// "working", or sends a reply that trickles and never ends. Every call ends at the
// requester's call limit (QLB_CALL_TIMEOUT, 4 s in this test's settings) as one that got
// no answer (155), and the path monitor keeps pinging the other paths on time while one of
// them hangs. Each remote path's ping slot is wrapped so that the test sees when each ping
// began and ended.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qlbcore/cursor.h"
#include "qlbcore/path.h"
#include "qlbcore/requester.h"
#include "qlbreq/monitor.h"
#include "qlbreq/requester.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "remote_path.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kLimit = 4.0;  // QLB_CALL_TIMEOUT of this test

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What the owner of a registration was told, through a kind-2 record.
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

// Every ping of a wrapped remote path, by path: when it began and ended, and its status.
struct Ping {
  double began, ended;
  int32_t status;
};
std::mutex pingMutex;
std::map<const void*, std::vector<Ping>> pings;
Clock::time_point processStart = Clock::now();
using PingEntry = int32_t (*)(uint32_t, SQL1_ObjectHeader*);

int32_t TimedPing(uint32_t word, SQL1_ObjectHeader* remote) {
  const double began = SecondsSince(processStart);
  const int32_t status =
      reinterpret_cast<PingEntry>(RemotePathTable.entries[kPathPing - 1])(word, remote);
  std::lock_guard<std::mutex> lock(pingMutex);
  pings[remote].push_back({began, SecondsSince(processStart), status});
  return status;
}

SQL1_Entry wrappedEntries[kPathTableSlots];
SQL1_Vector wrappedTable{kPathTableSlots, wrappedEntries};
SQL1_VectorDescriptor wrappedDescriptor{1, &wrappedTable};

class RequesterEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    for (uint32_t i = 0; i < kPathTableSlots; ++i) wrappedEntries[i] = RemotePathTable.entries[i];
    wrappedEntries[kPathPing - 1] = reinterpret_cast<SQL1_Entry>(&TimedPing);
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

class CallLimitPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string directory = qtest::FreshDirectory("call-limit-peer");
    ASSERT_FALSE(directory.empty());
    db_ = directory + "/rows.db";
    sqlite3* handle = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(db_.c_str(), &handle));
    sqlite3_exec(handle, "CREATE TABLE rowsets(id INTEGER, statement TEXT);", nullptr, nullptr,
                 nullptr);
    sqlite3_close(handle);
  }
  void TearDown() override {
    for (auto& peer : doubles_) peer->Send("normal");
    for (Path& path : paths_) Destroy(path);
    for (auto& peer : doubles_) peer->Send("quit");
  }
  // A double and its port.
  qtest::ChildProcess& StartDouble(std::string* port) {
    doubles_.push_back(std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QLB_DATASERVER_DOUBLE, "-db", db_, "-calls", "no"}));
    const std::string ready = doubles_.back()->WaitFor("READY port=", 20);
    EXPECT_FALSE(ready.empty()) << "the double did not start";
    *port = ready.substr(std::strlen("READY port="));
    return *doubles_.back();
  }
  static void Tell(qtest::ChildProcess& peer, const std::string& command) {
    peer.Send(command);
    ASSERT_FALSE(peer.WaitFor("OK " + command, 10).empty()) << command;
  }
  int32_t MakePath(const std::string& port, Path* path) {
    SQL1_Credentials logon{};
    std::memcpy(logon.userId, "X", 1);
    std::memcpy(logon.password, "secret", 6);
    const std::string text =
        "RPX:{SOCKET=ip:127.0.0.1[" + port + "]} JQ/DS:{SERVER=SRVR01 USERID=X PASSWORD=secret}";
    const int32_t status = sql1cpth(text.c_str(), &logon, &path->handle);
    if (path->handle.object != nullptr)
      path->object()->dataManagerPath.object->vector = &wrappedDescriptor;
    return status;
  }
  static void Destroy(Path& path) {
    if (path.handle.object == nullptr) return;
    path.object()->dataManagerPath.object->vector = &RemotePathTableDescriptor;
    DestroyPath(SQL1_HandleWord(path.handle), path.object());
    path.handle = {};
  }
  static std::vector<Ping> PingsOf(const Path& path) {
    std::lock_guard<std::mutex> lock(pingMutex);
    return pings[path.remote()];
  }
  // The longest time between the beginnings of two pings of the path after from (or from
  // from to the first), up to now.
  static double LongestGap(const Path& path, double from) {
    double last = from, longest = 0;
    for (const Ping& ping : PingsOf(path)) {
      if (ping.began < from) continue;
      longest = std::max(longest, ping.began - last);
      last = ping.began;
    }
    return std::max(longest, SecondsSince(processStart) - last);
  }

  std::string db_;
  std::vector<std::unique_ptr<qtest::ChildProcess>> doubles_;
  std::vector<Path> paths_;
};

// A path made to a server that keeps saying "working", or whose reply never ends: the
// creation fails with 155 at the limit, not when the server lets go.
TEST_F(CallLimitPeer, APathCreationEndsAtTheLimit) {
  for (const char* stall : {"working", "trickle"}) {
    std::string port;
    qtest::ChildProcess& peer = StartDouble(&port);
    Tell(peer, stall);
    Path path;
    const auto start = Clock::now();
    const int32_t status = MakePath(port, &path);
    const double seconds = SecondsSince(start);
    const std::string quit = peer.WaitFor("QUIT after", 10);
    std::printf("%s server: the path creation ended with %d after %.1f s (limit %.0f s); %s\n",
                stall, status, seconds, kLimit, quit.c_str());
    EXPECT_EQ(status, SQL1_SERVER_SILENT) << stall;
    EXPECT_EQ(path.handle.object, nullptr) << stall;
    EXPECT_GE(seconds, kLimit - 1) << stall;
    EXPECT_LT(seconds, kLimit + 3) << stall;
    EXPECT_FALSE(quit.empty()) << stall << ": the server was not told";
    Tell(peer, "normal");
  }
}

// Two paths, one to a server that stops completing its calls: a one-path registration of
// each and one of every path, every second. The hung path's ping ends at the limit with
// 155, reported once; the other path is pinged every interval all the while.
TEST_F(CallLimitPeer, AHungPathHoldsNoOtherPathsPing) {
  std::string healthyPort, hungPort;
  StartDouble(&healthyPort);
  qtest::ChildProcess& hung = StartDouble(&hungPort);
  paths_.resize(2);
  Path& healthy = paths_[0];
  Path& slow = paths_[1];
  ASSERT_EQ(MakePath(healthyPort, &healthy), 0);
  ASSERT_EQ(MakePath(hungPort, &slow), 0);
  const std::vector<unsigned char> record = Record();
  const SQL1_HANDLE* const watched[] = {&healthy.handle, &slow.handle, nullptr};
  for (const SQL1_HANDLE* path : watched) {
    SQL1_MONITOR_HANDLE handle{};
    ASSERT_EQ(SQL1_MonitorPath(path, 1, record.data(), 0, &handle), 0);
  }
  Tell(hung, "working");
  const double stalled = SecondsSince(processStart);
  const auto until = Clock::now() + std::chrono::seconds(static_cast<int>(2 * kLimit + 2));
  double worst = 0;
  while (Clock::now() < until) {
    worst = std::max(worst, LongestGap(healthy, stalled));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::vector<Ping> slowPings = PingsOf(slow);
  double longestPing = 0;
  for (const Ping& ping : slowPings)
    if (ping.began >= stalled) longestPing = std::max(longestPing, ping.ended - ping.began);
  std::printf(
      "while one path hangs (its pings take up to %.1f s, limit %.0f s), the other's "
      "pings came at most %.1f s apart (interval 1 s)\n",
      longestPing, kLimit, worst);
  EXPECT_LT(worst, 2.0) << "the healthy path waited for the hung one";
  EXPECT_GE(longestPing, kLimit - 1);
  EXPECT_LT(longestPing, kLimit + 2);
  int reported = 0;
  for (const Told& t : ToldSoFar()) {
    EXPECT_EQ(t.status, SQL1_MONITOR_PATH_FAILED);
    reported += t.name == slow.name();
  }
  EXPECT_GE(reported, 1) << "the hung path was not reported";
  // The one-path registration backs off after its report; the all-paths one reports at most
  // once a cycle.
  EXPECT_LE(reported, 1 + static_cast<int>(2 * kLimit + 2));
}

TEST_F(CallLimitPeer, AMonitorIntervalOfNoTimeIsRefused) {
  const std::vector<unsigned char> record = Record();
  for (int32_t interval : {0, -1, INT32_MIN}) {
    SQL1_MONITOR_HANDLE handle{5, nullptr};
    EXPECT_EQ(SQL1_MonitorPath(nullptr, interval, record.data(), 0, &handle), SQL1_BAD_ARGUMENT)
        << interval;
    EXPECT_EQ(handle.entry, nullptr) << interval;
  }
}

}  // namespace
