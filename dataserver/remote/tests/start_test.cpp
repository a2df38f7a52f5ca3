// The requester's start-up and termination, each case in a process of its own (the
// request base, the runtime's listener and the package anchors are per process): the
// package table run forwards and back over what started, the notify server's own
// listener, its start status kept, the socket table from the host's sockets, and a server
// that cannot stop keeping the packages running.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qfn/pfm1.h"
#include "qlbcore/global_store.h"
#include "qlbcore/requester.h"
#include "qlbcore/sql1.h"
#include "qlbreq/notify.h"
#include "qlbreq/requester.h"
#include "qrp/qrp.h"
#include "qrp/status.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"
#include "remote_path.h"
#include "socket_table.h"

namespace {

// ---- Package tables of the test's own: what ran, in order --------------------------------

std::vector<std::string> g_calls;
int32_t g_failWith = 0;  // the status package 2's initialisation returns
bool g_abend1 = false;
bool g_abend2 = false;

int32_t Init1() {
  g_calls.push_back("init1");
  if (g_abend1) PFM1__Raise(0x1C000001);
  return 0;
}
int32_t Init2() {
  g_calls.push_back("init2");
  if (g_abend2) throw std::runtime_error("abend");
  return g_failWith;
}
int32_t Term1() {
  g_calls.push_back("term1");
  return 0;
}
int32_t Term2() {
  g_calls.push_back("term2");
  return 0;
}
const qlbreq::RequesterPackage kTable[] = {{Init1, Term1, "PKG##1"}, {Init2, Term2, "PKG##1"}};

std::string Calls() {
  std::string text;
  for (const std::string& c : g_calls) text += (text.empty() ? "" : " ") + c;
  return text;
}

// A global store made by the request base without running our start-up.
SQL1_GlobalStore* BareStore(uint32_t options) {
  EXPECT_EQ(0, qlbsqini(options, nullptr, nullptr));
  return qlbcore::GlobalStore();
}

QTEST_CHILD(PackageFailureEndsBoth) {
  qtest::TraceCapture capture;
  g_failWith = 12;
  EXPECT_EQ(12, qlbreq::InitialiseRequester(BareStore(0), kTable, 2));
  EXPECT_EQ("init1 init2 term2 term1", Calls());
  EXPECT_TRUE(capture.Has("PKG##1 init routine status = 12"));
}

QTEST_CHILD(AbendInFirstPackage) {
  qtest::TraceCapture capture;
  g_abend1 = true;
  EXPECT_EQ(8, qlbreq::InitialiseRequester(BareStore(0), kTable, 2));
  EXPECT_EQ("init1", Calls());
  EXPECT_TRUE(capture.Has("PKG##1 init routine abend"));
}

QTEST_CHILD(AbendInSecondPackage) {
  g_abend2 = true;
  EXPECT_EQ(8, qlbreq::InitialiseRequester(BareStore(0), kTable, 2));
  EXPECT_EQ("init1 init2 term1", Calls());
}

QTEST_CHILD(NoGlobalStore) {
  qtest::TraceCapture capture;
  EXPECT_EQ(6, SQLR_InitRequester(nullptr));
  EXPECT_TRUE(capture.Has("Unable to locate SQL1 global area. status = 0"));
  EXPECT_TRUE(g_calls.empty());
}

QTEST_CHILD(NoSocketsAnchor) {
  qtest::TraceCapture capture;
  ASSERT_EQ(0, sql1init(0));
  EXPECT_TRUE(capture.Has("SQL1_Initialize - No Sockets Anchor."));
  SQL1_GlobalStore* store = qlbcore::GlobalStore();
  ASSERT_NE(nullptr, store);
  EXPECT_EQ(nullptr, store->serverData->sockets);
  EXPECT_EQ(nullptr, store->serverData->notifyServer);
  // The real packages ran: the remote anchor is there until the termination.
  EXPECT_NE(nullptr, qlbreq::paths::Anchor());
  EXPECT_EQ(0, sql1term());
  EXPECT_EQ(nullptr, qlbreq::paths::Anchor());
}

// A sockets anchor of the host: two sockets whose printable names carry the port in
// brackets.
std::vector<unsigned char> HostSockets() {
  std::vector<unsigned char> anchor(4 + 2 * 216, 0);
  const uint32_t count = 2;
  std::memcpy(anchor.data(), &count, 4);
  const char* names[] = {"ip:#127.0.0.1[1918]", "ip.pipe:#127.0.0.1[1919]"};
  for (int i = 0; i < 2; ++i) {
    unsigned char* record = anchor.data() + 4 + 216 * i;
    const uint32_t length = 16, port = 1918 + i;
    record[4] = static_cast<unsigned char>(0x10 + i);  // the address's first byte
    std::memcpy(record + 108, &length, 4);
    std::strcpy(reinterpret_cast<char*>(record + 112), names[i]);
    std::memcpy(record + 212, &port, 4);
  }
  return anchor;
}

void InstallAnchor(std::vector<unsigned char>& anchor) {
  void* previous = nullptr;
  if (*_ctx1ab == nullptr) {
    ASSERT_EQ(0, qlbcxini(&previous));
  }
  static_cast<void**>(*_ctx1ab)[SQL1_SLOT_LOCAL_SOCKETS] = anchor.data();
}

std::string EntryName(const SQL1_NotifySocket& entry) {
  return std::string(entry.socketText, strnlen(entry.socketText, sizeof entry.socketText));
}

// Without option 128 the start-up builds the table with the names' host parts; with it the
// server builds it with the names whole, and serves on the host's listener.
QTEST_CHILD(BracketedNamesHostPart) {
  std::vector<unsigned char> anchor = HostSockets();
  InstallAnchor(anchor);
  ASSERT_EQ(0, sql1init(0));
  const SQL1_ServerData* data = qlbcore::GlobalStore()->serverData;
  ASSERT_EQ(2, data->socketCount);
  EXPECT_EQ("ip:#127.0.0.1", EntryName(data->sockets[0]));
  EXPECT_EQ("ip.pipe:#127.0.0.1", EntryName(data->sockets[1]));
  EXPECT_EQ(1919u, data->sockets[1].port);
  EXPECT_EQ(16u, qlbreq::notify::EntryAddressLength(data->sockets[1]));
  EXPECT_EQ(0x11, qlbreq::notify::EntryAddress(data->sockets[1])[0]);
  EXPECT_EQ(0, qlbreq::notify::EntryFamily(data->sockets[1]));
}

QTEST_CHILD(BracketedNamesWhole) {
  std::vector<unsigned char> anchor = HostSockets();
  InstallAnchor(anchor);
  ASSERT_EQ(0, sql1init(SQL1_OPTION_NOTIFY_SERVER));
  const SQL1_ServerData* data = qlbcore::GlobalStore()->serverData;
  ASSERT_EQ(2, data->socketCount);
  EXPECT_EQ("ip:#127.0.0.1[1918]", EntryName(data->sockets[0]));
  auto* block = static_cast<SQL1_NotifyBlock*>(data->notifyServer);
  ASSERT_NE(nullptr, block);
  {
    // Under the block's lock: the server's thread may still be marking its end.
    std::lock_guard<std::mutex> hold(block->mutex);
    EXPECT_EQ(0, block->status);
    EXPECT_EQ(7u, block->registered);
    EXPECT_FALSE(block->ownListener);
  }
  // On the host's listener the termination unregisters and stops nothing.
  EXPECT_EQ(0, sql1term());
}

// Terminations right after start-ups on the host's listener: the server's thread, which
// returns right after its post, is joined and its record freed every time, however late
// it runs (a record left behind is a leak the sanitizer's check reports at the exit).
QTEST_CHILD(QuickTerminationsOnTheHostsListener) {
  // One processor shared with two busy threads, so that the server's thread is often put
  // aside between its post and its return.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
  std::atomic<bool> busy{true};
  std::vector<std::thread> spinners;
  for (int i = 0; i < 2; ++i)
    spinners.emplace_back([&] {
      while (busy) {
      }
    });
  struct Stop {
    std::atomic<bool>& busy;
    std::vector<std::thread>& spinners;
    ~Stop() {
      busy = false;
      for (std::thread& t : spinners) t.join();
    }
  } stop{busy, spinners};
  for (int round = 0; round < 50; ++round) {
    std::vector<unsigned char> anchor = HostSockets();
    InstallAnchor(anchor);
    ASSERT_EQ(0, sql1init(SQL1_OPTION_NOTIFY_SERVER)) << round;
    ASSERT_NE(nullptr, qlbcore::GlobalStore()->serverData->notifyServer) << round;
    ASSERT_EQ(0, sql1term()) << round;
  }
}

// With option 128 and no host: a socket of each family on a listener of its own, which the
// termination stops.
QTEST_CHILD(OwnListener) {
  qtest::TraceCapture capture;
  ASSERT_EQ(0, sql1init(SQL1_OPTION_NOTIFY_SERVER));
  EXPECT_TRUE(capture.Has("Asynchronous Notify Server Task Started"));
  const SQL1_ServerData* data = qlbcore::GlobalStore()->serverData;
  ASSERT_GE(data->socketCount, 1);
  const std::string name = EntryName(data->sockets[0]);
  EXPECT_EQ(0u, name.rfind("ip", 0)) << name;
  EXPECT_NE(std::string::npos, name.find("127.0.0.1")) << name;
  EXPECT_NE(0u, data->sockets[0].port);
  EXPECT_NE(0, qlbreq::notify::EntryFamily(data->sockets[0]));
  EXPECT_EQ(0u, qlbreq::notify::EntryOpenStatus(data->sockets[0]));
  const auto* block = static_cast<const SQL1_NotifyBlock*>(data->notifyServer);
  EXPECT_EQ(0, block->status);
  EXPECT_EQ(7u, block->registered);
  EXPECT_TRUE(capture.Has("rpc__register_mgr v130 status = 0"));
  EXPECT_EQ(0, sql1term());
  EXPECT_EQ(nullptr, qlbreq::paths::Anchor());
}

// A v121 interface of the same identity already served plainly: the registration fails,
// the start-up succeeds with the failure in the block's status word, and the termination
// leaves the other registration alone.
QTEST_CHILD(FailedRegistrationKeepsItsStatus) {
  using Stub = void (*)();
  static const Stub stubs[] = {nullptr};
  status__t status = 0;
  rpc__register(SQL1_NotifyInterface(121), stubs, &status);
  ASSERT_EQ(0u, status);
  ASSERT_EQ(0, sql1init(SQL1_OPTION_NOTIFY_SERVER));
  auto* block = static_cast<SQL1_NotifyBlock*>(qlbcore::GlobalStore()->serverData->notifyServer);
  {
    std::lock_guard<std::mutex> hold(block->mutex);
    EXPECT_EQ(static_cast<int32_t>(QRP1_STC_ILLEGAL_REGISTER), block->status);
    EXPECT_EQ(1u, block->registered);  // v90 only
    EXPECT_FALSE(block->ownListener);  // a failed start does not listen
  }
  EXPECT_EQ(0, sql1term());
}

// A listener busy with a call that does not end: the termination cannot stop the server,
// says so, and terminates no package.
std::mutex g_holdMutex;
std::condition_variable g_hold;
bool g_release = false;
std::atomic<bool> g_inCall{false};

void HoldingStub(handle_t, uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t, uint8_t**,
                 uint32_t* replyLength, uint8_t*, status__t* status) {
  g_inCall = true;
  std::unique_lock<std::mutex> lock(g_holdMutex);
  g_hold.wait_for(lock, std::chrono::seconds(30), [] { return g_release; });
  *replyLength = 0;
  *status = 0;
}

QTEST_CHILD(ServerThatCannotStop) {
  rpc__if_spec_t spec{};
  spec.version = 1;
  spec.opcnt = 1;
  spec.id.time_high = 0x165B0001;
  spec.id.family = 0x02;
  using Stub = void (*)();
  static const Stub stubs[] = {reinterpret_cast<Stub>(HoldingStub)};
  status__t status = 0;
  rpc__register(&spec, stubs, &status);
  ASSERT_EQ(0u, status);
  ASSERT_EQ(0, sql1init(SQL1_OPTION_NOTIFY_SERVER));
  SQL1_ServerData* data = qlbcore::GlobalStore()->serverData;
  ASSERT_GE(data->socketCount, 1);
  const SQL1_NotifySocket& entry = data->sockets[0];
  std::thread caller([&] {
    status__t st = 0;
    handle_t h = rpc__bind(&uuid__nil, qlbreq::notify::EntryAddress(entry),
                           qlbreq::notify::EntryAddressLength(entry), &st);
    if (st != 0) return;
    PFM1_Run([&] {
      uint8_t* request = rpc__alloc_pkt(4);
      uint8_t offered[1024];
      uint8_t* reply = nullptr;
      uint32_t replyLength = 0, drep = 0;
      uint8_t mustFree = 0;
      rpc__sar(h, 0, &spec, 0, request, 4, offered, sizeof offered, &reply, &replyLength, &drep,
               &mustFree, &st);
      rpc__free_pkt(request);
      if (mustFree) rpc__free_pkt(reply);
    });
    rpc__free_handle(h, &st);
  });
  for (int i = 0; i < 500 && !g_inCall; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(g_inCall.load());
  qtest::TraceCapture capture;
  size_t count = 0;
  const qlbreq::RequesterPackage* packages = qlbreq::RequesterPackages(&count);
  EXPECT_EQ(SQL1_NOTIFY_NOT_STOPPED,
            qlbreq::TerminateRequester(qlbcore::GlobalStore(), packages, count));
  EXPECT_TRUE(capture.Has("Notify thread did not end"));
  EXPECT_NE(nullptr, qlbreq::paths::Anchor());  // no package was terminated
  {
    std::lock_guard<std::mutex> lock(g_holdMutex);
    g_release = true;
  }
  g_hold.notify_all();
  caller.join();
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

struct Case {
  const char* child;
  const char* shows;
};

TEST(RequesterStart, EachCaseInAProcessOfItsOwn) {
  const Case cases[] = {
      {"PackageFailureEndsBoth", "package 2 failing with 12 terminates both, in reverse"},
      {"AbendInFirstPackage", "an abend in package 1 gives 8 and terminates nothing"},
      {"AbendInSecondPackage", "an abend in package 2 gives 8 and terminates package 1"},
      {"NoGlobalStore", "no global store gives 6"},
      {"NoSocketsAnchor", "without option 128 or sockets anchor: 0, no table"},
      {"BracketedNamesHostPart", "the start-up's table keeps the host part of the names"},
      {"BracketedNamesWhole", "the server's table keeps the names whole"},
      {"QuickTerminationsOnTheHostsListener", "a termination right after the start-up joins"},
      {"OwnListener", "option 128: own listener, registered, stopped by the termination"},
      {"FailedRegistrationKeepsItsStatus", "a failed registration starts with its status kept"},
  };
  for (const Case& c : cases) {
    qtest::ChildProcess child({qtest::SelfProgram(), "--child", c.child});
    ASSERT_TRUE(child.started()) << c.child;
    std::string output;
    EXPECT_TRUE(child.Exchange("", &output)) << c.child;
    EXPECT_EQ(0, child.Finish()) << c.shows << "\n" << output;
    EXPECT_NE(std::string::npos, output.find(std::string("[       OK ] Child.") + c.child))
        << c.shows << "\n"
        << output;
  }
}

TEST(RequesterStart, AServerThatCannotStopKeepsThePackagesRunning) {
  qtest::ChildProcess child({qtest::SelfProgram(), "--child", "ServerThatCannotStop"});
  ASSERT_TRUE(child.started());
  std::string output;
  EXPECT_TRUE(child.Exchange("", &output));
  EXPECT_EQ(0, child.Finish(60)) << output;
}

}  // namespace
