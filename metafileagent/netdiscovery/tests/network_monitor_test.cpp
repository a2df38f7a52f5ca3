// The network monitor server and its workers over the recording engine: requests, the
// queue, the node checks by SNMP, their rows and console lines, and the server's end.
#include "network_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "discovery_fixture.h"
#include "qavsnmp/trace_switches.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "records.h"
#include "xdpudp/addresses.h"
#include "xdpudp/ber.h"
#include "xdpudp/storage.h"

namespace {

using qavsnmp::MibValue;
using qavsnmp::testing::DiscoveryFixture;
using qavsnmp::testing::Ip;
using qavsnmp::testing::Mask;
using qavsnmp::testing::RecordingEngine;

// The sysServices instance of MIB-II. Answer stores its value as a single byte, so the test values
// 72 and 2 fit.
constexpr const char* kServices = "1.3.6.1.2.1.1.7.0";

// A recording engine whose GETs to one agent wait until the test opens the gate.
class GatedEngine : public RecordingEngine {
 public:
  // One agent can be held at a time, and a GET already past the gate is not called back. The tests
  // therefore close it before Start, so the worker's first GET to that host is the one that stops.
  void Close(uint32_t agent) {
    std::lock_guard<std::mutex> hold(gate_);
    closedFor_ = agent;
  }
  void Open() {
    {
      // Zero stands for no closed agent. The lock is given up before the notify, so woken GETs can
      // take it at once. Opening an open gate does no harm, which TearDown relies on.
      std::lock_guard<std::mutex> hold(gate_);
      closedFor_ = 0;
    }
    changed_.notify_all();
  }
  // Returns true once a GET is parked at the gate, which proves that a worker is in the middle of
  // a host check. False means the limit passed first.
  bool WaitEntered(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(gate_);
    return changed_.wait_for(hold, limit, [this] { return waiting_ > 0; });
  }
  MibValue RetrieveOneMIBvariable(int socket, uint32_t number, uint32_t agent,
                                  const std::string& community, const std::string& oid) override {
    {
      std::unique_lock<std::mutex> hold(gate_);
      if (agent == closedFor_) {
        // The count goes up before the notify because WaitEntered sleeps on the same condition
        // variable and tests this count.
        waiting_ += 1;
        changed_.notify_all();
        changed_.wait(hold, [&] { return closedFor_ != agent; });
        waiting_ -= 1;
      }
    }
    // The gate lock is already released here, so a parked or slow GET to one agent does not hold
    // up GETs to the others.
    return RecordingEngine::RetrieveOneMIBvariable(socket, number, agent, community, oid);
  }

 private:
  // Guards closedFor_ and waiting_, which the test thread and the worker threads share.
  std::mutex gate_;
  std::condition_variable changed_;
  uint32_t closedFor_ = 0;
  int waiting_ = 0;
};

// Polls every 5 ms on the calling thread and holds no lock, so the condition must do its own
// locking. It is tested before the deadline, so it runs at least once, and once more after the
// last sleep.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Both hosts of each /30 answer SNMP, so no ICMP is sent; the server runs on a thread.
class MonitorServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fixture.block, nullptr);
    fixture.block->pDPAB = &engine;
    directory = qtest::FreshDirectory("network-monitor");
    ASSERT_FALSE(directory.empty());
    networkFile = directory + "/networks.csv";
    // The block owns this string as library storage, so the old value is freed and the new one
    // comes from QAV0_GetStorage rather than pointing into networkFile.
    QAV0_FreeStorage(&fixture.block->NetworkConfigFile);
    fixture.block->NetworkConfigFile =
        static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(networkFile.size() + 1)));
    memcpy(fixture.block->NetworkConfigFile, networkFile.data(), networkFile.size());
    engine.SetNetMonServer(&server);
    for (const char* network : {"127.0.0.0", "127.0.0.4"}) {
      ASSERT_NE(fixture.AddNetwork(network, "255.255.255.252"), nullptr);
      uint32_t first = ntohl(Ip(network));
      for (uint32_t host = first + 1; host <= first + 2; ++host)
        Answer(htonl(host), host % 2 == 1 ? 72 : 2);
    }
  }
  void TearDown() override {
    // The gate opens before the stop because the server's end waits for its workers. A worker
    // still parked there would leave the join hanging.
    engine.Open();
    Stop();
    // The engine member is destroyed before the fixture, as it is declared after it, so the block
    // must not keep pointing at it.
    fixture.block->pDPAB = &fixture.engine;
  }

  void Answer(uint32_t agent, uint8_t services) {
    // The number in each value is the BER tag: 2 for an integer, 4 for an octet string, 6 for an
    // object identifier.
    engine.SetMibValue(agent, kServices, {2, std::string(1, static_cast<char>(services))});
    // The semicolon is deliberate: it is also the separator of the node rows, and the row is
    // expected to show a comma in its place.
    engine.SetMibValue(agent, "1.3.6.1.2.1.1.1.0", {4, "Linux; lab box"});
    engine.SetMibValue(agent, "1.3.6.1.2.1.1.6.0", {4, "rack 4"});
    engine.SetMibValue(agent, "1.3.6.1.2.1.1.2.0", {6, "\x2b\x06\x01\x04\x01\x8f\x65"});
    if (services == 72) engine.SetMibValue(agent, "1.3.6.1.2.1.1.5.0", {4, "alpha"});
  }
  void Start() {
    running = std::thread([this] {
      // The call lasts as long as the server does, so the flag below tells a test whether the
      // server has ended without joining the thread.
      QAVS_NetworkMonitorServerTask(fixture.block);
      returned = true;
    });
  }
  void Stop() {
    // Covers tests that never started the server and the one that joins the thread itself.
    if (!running.joinable()) return;
    {
      // Setting the word under the lock and notifying afterwards means a thread that tests it
      // under that lock before it waits cannot miss the wake-up.
      std::lock_guard<std::mutex> hold(server.RequestLock);
      server.StopWord = 1;
    }
    server.Condition.notify_all();
    running.join();
  }
  void Send(int32_t action, const char* network, int32_t value) {
    // The entry is handed over to the server and not touched again here. The value depends on the
    // action: the interval for a start, 1 or 0 to set or clear an exclusion, 0 for a stop.
    auto* request = new NetworkManageEntry;
    request->NetworkAddr = Ip(network);
    request->Action = action;
    request->Value = value;
    QAVP_EnqueueNetManageToServer(&server, request);
  }
  // The queued entry's action and value, or -1 when the network is not queued.
  std::pair<int32_t, int32_t> Queued(const char* network) {
    NetworkManageEntry probe;
    probe.NetworkAddr = Ip(network);
    std::lock_guard<std::mutex> hold(server.Mutex);  // the server is waiting
    NetworkManageEntry* entry = QAVS_LocateExistingNME(&server, &probe);
    // Both values are copied out before the lock is released, so no pointer to an entry that the
    // server may free leaves this method.
    return entry == nullptr ? std::pair{-1, -1} : std::pair{entry->Action.load(), entry->Value};
  }
  size_t RowsFor(int source) {
    size_t count = 0;
    for (const auto& row : engine.NodeRows()) count += row.first == source;
    return count;
  }
  // Searches the whole history of state changes, so once a source has gone inactive this stays
  // true.
  bool Offline(int source) {
    for (const auto& change : engine.SourceStates())
      if (change == std::pair{source, qavsnmp::kSourceInactive}) return true;
    return false;
  }
  int32_t State(const char* network) {
    // Only for the networks SetUp added, as the look-up's result is used without a null check.
    uint32_t address = Ip(network);
    return QAVS_LocateKnownNetwork(&address)->ManagementState.load();
  }
  // Starts the server, asks for the first network and waits for its first cycle's end.
  void StartFirstNetwork() {
    Start();
    Send(QAVS_MANAGE_START, "127.0.0.0", 300);
    // Two rows alone could be seen while the worker still has the network. The tests that follow
    // need it idle, so the entry's action must have reached 3 as well.
    ASSERT_TRUE(WaitFor([this] { return RowsFor(1) == 2 && Queued("127.0.0.0").first == 3; }));
  }

  // Declared first and so destroyed last, after the engine and the server that work on its block.
  DiscoveryFixture fixture;
  GatedEngine engine;
  NetworkMonitorServer server;
  std::string directory, networkFile;
  std::thread running;
  std::atomic<bool> returned{false};
};

TEST_F(MonitorServerTest, ManageStartChecksEveryHostAndReportsRowsAndConsoleLines) {
  StartFirstNetwork();
  // The source is named after the network address with dashes for dots.
  EXPECT_EQ(engine.NetworkSources(), std::vector<std::string>{"127-0-0-0"});
  EXPECT_EQ(State("127.0.0.0"), QAVS_NET_MANAGED);
  // The reverse look-up names the host first; sysName is asked only when it gave none.
  sockaddr_in first = qavsnmp::testing::Socket("127.0.0.1");
  char* name = nullptr;
  ASSERT_EQ(QAV0_ConvertAddrToName(reinterpret_cast<sockaddr*>(&first), &name, 0), 1);
  std::string host = name;
  QAV0_FreeStorage(&name);
  char* type = QAV0_DetermineNodeServiceType(72);
  std::string expected = host + ";127.0.0.1;On-line;" + type + ";Yes;rack 4;Linux, lab box;";
  QAV0_FreeStorage(&type);
  auto rows = engine.NodeRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].second, expected);
  // Only the middle of the second row is compared, since the name in front of it depends on the
  // machine's look-up.
  EXPECT_NE(rows[1].second.find(";127.0.0.2;On-line;"), std::string::npos) << rows[1].second;
  auto console = engine.ConsoleMessages();
  ASSERT_EQ(console.size(), 2u);
  EXPECT_EQ(console[0].text, "Node " + host + "(127.0.0.1) Online");
  EXPECT_EQ(console[0].category, "NetworkStatus");
  EXPECT_EQ(console[0].severity, "Status");
}

TEST_F(MonitorServerTest, SecondStartKeepsOnlyAShorterInterval) {
  StartFirstNetwork();
  Send(QAVS_MANAGE_START, "127.0.0.0", 60);
  // The interval goes from 300 to 60 here; the later request for 600 must leave it at 60.
  ASSERT_TRUE(WaitFor([this] { return Queued("127.0.0.0").second == 60; }));
  qtest::TraceCapture trace("ALL");
  Send(QAVS_MANAGE_START, "127.0.0.0", 600);
  Send(QAVS_MANAGE_STOP, "127.0.0.4", 0);  // a marker: once it is answered, so is the start
  ASSERT_TRUE(WaitFor([&] { return trace.Has("127.0.0.4 not being monitored"); }));
  EXPECT_EQ(Queued("127.0.0.0").second, 60);
  // The repeated starts reuse the network's source instead of creating another.
  EXPECT_EQ(engine.NetworkSources().size(), 1u);
}

// The network switch widens the monitor's trace to its detail lines while the settings ask
// for errors only; the route switch is not the monitor's.
TEST_F(MonitorServerTest, TheNetworkSwitchWritesTheMonitorsDetailLines) {
  StartFirstNetwork();
  qtest::TraceCapture trace("ERROR");
  // Each case stops a different address, none of them monitored, so a line traced for one case
  // cannot be taken for another's.
  const struct {
    const char* network;
    bool networkSwitch;
    bool routeSwitch;
    bool traced;
  } cases[] = {{"127.0.0.5", false, false, false},
               {"127.0.0.6", false, true, false},
               {"127.0.0.7", true, false, true}};
  int marker = 1;
  for (const auto& c : cases) {
    qavsnmp::SetDebugSwitches(false, c.networkSwitch, c.routeSwitch, false);
    Send(QAVS_MANAGE_STOP, c.network, 0);
    // Requests are served in turn: once the exclusion behind it is done, so is the stop.
    Send(QAVS_MANAGE_EXCLUDE, "127.0.0.4", marker);
    const int32_t state = marker != 0 ? QAVS_NET_EXCLUDED : QAVS_NET_NOT_MANAGED;
    ASSERT_TRUE(WaitFor([&] { return State("127.0.0.4") == state; }));
    marker = 1 - marker;
    EXPECT_EQ(trace.Has(std::string(c.network) + " not being monitored"), c.traced) << c.network;
  }
  // The switches are not part of the fixture, so they are put back for the tests that run later.
  qavsnmp::SetDebugSwitches(false, false, false, false);
}

TEST_F(MonitorServerTest, ExcludeSetAndClearedRewritesTheNetworkFile) {
  StartFirstNetwork();
  Send(QAVS_MANAGE_EXCLUDE, "127.0.0.0", 1);
  ASSERT_TRUE(WaitFor([this] { return State("127.0.0.0") == QAVS_NET_EXCLUDED; }));
  // With the old file gone, the wait for its existence below can only be met by a new write.
  std::filesystem::remove(networkFile);
  Send(QAVS_MANAGE_EXCLUDE, "127.0.0.0", 0);
  // A queued network returns to managed when its exclusion is cleared, unlike the unqueued one
  // further down.
  ASSERT_TRUE(WaitFor([this] { return State("127.0.0.0") == QAVS_NET_MANAGED; }));
  ASSERT_TRUE(WaitFor([this] { return std::filesystem::exists(networkFile); }));
  std::ifstream file(networkFile);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("127.0.0.0"), std::string::npos) << text;
  // A network that is not queued: set gives 2, clear gives 0; an unknown one is traced.
  qtest::TraceCapture trace("ALL");
  Send(QAVS_MANAGE_EXCLUDE, "127.0.0.4", 1);
  ASSERT_TRUE(WaitFor([this] { return State("127.0.0.4") == QAVS_NET_EXCLUDED; }));
  Send(QAVS_MANAGE_EXCLUDE, "127.0.0.4", 0);
  ASSERT_TRUE(WaitFor([this] { return State("127.0.0.4") == QAVS_NET_NOT_MANAGED; }));
  Send(QAVS_MANAGE_EXCLUDE, "127.9.9.0", 1);
  EXPECT_TRUE(WaitFor([&] { return trace.Has("Network 127.9.9.0 not found. Exclude ignored"); }));
}

TEST_F(MonitorServerTest, StopOfAnIdleNetworkTakesItsSourceOffline) {
  StartFirstNetwork();
  Send(QAVS_MANAGE_STOP, "127.0.0.0", 0);
  ASSERT_TRUE(WaitFor([this] { return Offline(1); }));
  EXPECT_EQ(Queued("127.0.0.0").first, -1);
  EXPECT_EQ(State("127.0.0.0"), QAVS_NET_NOT_MANAGED);
}

TEST_F(MonitorServerTest, StopOfANetworkAWorkerHoldsLeavesTheFreeingToTheWorker) {
  engine.Close(Ip("127.0.0.2"));
  Start();
  Send(QAVS_MANAGE_START, "127.0.0.0", 300);
  ASSERT_TRUE(engine.WaitEntered(std::chrono::seconds(10)));
  Send(QAVS_MANAGE_STOP, "127.0.0.0", 0);
  ASSERT_TRUE(WaitFor([this] { return Queued("127.0.0.0").first == -1; }));
  // The entry has left the queue, but the source must stay up while the worker is still using it.
  EXPECT_FALSE(Offline(1));
  engine.Open();
  EXPECT_TRUE(WaitFor([this] { return Offline(1); }));
  // The stopped network's last host sends no row.
  EXPECT_EQ(RowsFor(1), 1u);
}

TEST_F(MonitorServerTest, UnsupportedActionIsTracedAndTheServerGoesOn) {
  // The capture begins before the server does, so the line cannot be written unseen.
  qtest::TraceCapture trace("ALL");
  Start();
  Send(7, "127.0.0.0", 0);
  ASSERT_TRUE(
      WaitFor([&] { return trace.Has(">>>>>unsupported network management action type 7"); }));
  Send(QAVS_MANAGE_START, "127.0.0.0", 300);
  EXPECT_TRUE(WaitFor([this] { return RowsFor(1) == 2; }));
}

TEST_F(MonitorServerTest, ManageStartWithoutTheNodeSourceTemplateIsRefused) {
  qtest::TraceCapture trace("ALL");
  // Without the template no source can be made for the network, so the start must leave nothing in
  // the queue.
  engine.SetNetNodeTemplate(false);
  Start();
  Send(QAVS_MANAGE_START, "127.0.0.0", 300);
  ASSERT_TRUE(WaitFor([&] { return trace.Has("pDPAB->pNetNodeSE is NULL"); }));
  EXPECT_EQ(Queued("127.0.0.0").first, -1);
}

TEST_F(MonitorServerTest, StopReturnsOnlyAfterEveryWorkerHasEnded) {
  engine.Close(Ip("127.0.0.2"));
  Start();
  Send(QAVS_MANAGE_START, "127.0.0.0", 300);
  Send(QAVS_MANAGE_START, "127.0.0.4", 300);
  ASSERT_TRUE(engine.WaitEntered(std::chrono::seconds(10)));
  // The second network completes while the first is parked at the gate, which shows that each has
  // a worker of its own.
  ASSERT_TRUE(WaitFor([this] { return RowsFor(2) == 2; }));  // the second network's worker
  {
    // Stop is not used because it joins the thread, and that would block for as long as the gate
    // is closed.
    std::lock_guard<std::mutex> hold(server.RequestLock);
    server.StopWord = 1;
  }
  server.Condition.notify_all();
  // Gives a server that does not wait for its workers time to return and so be caught by the next
  // check.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(returned.load());  // a worker is still in its check
  engine.Open();
  // After this join the thread is no longer joinable, so TearDown's Stop does nothing.
  running.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(engine.NetMonServer(), nullptr);
  EXPECT_TRUE(Offline(1));
  EXPECT_TRUE(Offline(2));
}

// ---- status records ---------------------------------------------------------------------

std::vector<std::string> Texts(const CPStatusRecord* record) {
  std::vector<std::string> texts;
  // The five texts lie end to end, each with its terminator: "host1" takes 6 bytes, so the address
  // starts at offset 6.
  const char* at = record->Texts;
  for (int i = 0; i < 5; ++i) {
    texts.emplace_back(at);
    at += texts.back().size() + 1;
    // The offset just past each terminator may equal the buffer's size but not exceed it.
    EXPECT_LE(at - record->Texts, static_cast<long>(sizeof(record->Texts)));
  }
  return texts;
}

TEST(CPStatusRecordTest, StatusTypeAndDescriptionTexts) {
  // A null type is replaced according to the status: "IP Node" for 'A', "Unknown" for 'I'. A null
  // description becomes "Unavailable", and a status other than 'A' or 'I' reads "Unknown".
  struct Case {
    char status;
    const char* type;
    const char* description;
    std::vector<std::string> expected;
  } cases[] = {
      {'A', nullptr, nullptr, {"host1", "10.1.1.1", "Active", "IP Node", "Unavailable"}},
      {'I', nullptr, "box", {"host1", "10.1.1.1", "Inactive", "Unknown", "box"}},
      {'X', "Hosts", nullptr, {"host1", "10.1.1.1", "Unknown", "Hosts", "Unavailable"}},
  };
  for (const Case& test : cases) {
    ManagedNodeEntry node;
    strcpy(node.AddressText, "10.1.1.1");
    node.HostName = qavsnmp::CopyRowValue("host1", 100);
    node.NodeType = test.type ? qavsnmp::CopyRowValue(test.type, 100) : nullptr;
    node.SysDescription = test.description ? qavsnmp::CopyRowValue(test.description, 100) : nullptr;
    CPStatusRecord* record = QAVS_FormatCPnotifyStatus(test.status, &node);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->InUse, '1');
    EXPECT_EQ(Texts(record), test.expected) << test.status;
    // The texts were copied out and compared first, since a released record can be handed out
    // again.
    QAVS_ReleaseCPstatus(record);
    QAV0_FreeStorage(&node.HostName);
    QAV0_FreeStorage(&node.NodeType);
    QAV0_FreeStorage(&node.SysDescription);
  }
}

TEST(CPStatusRecordTest, LongTextsAreCutToFitAndThePoolIsBounded) {
  ManagedNodeEntry node;
  strcpy(node.AddressText, "10.1.1.1");
  // The three long texts come to 3073 characters, and the address, the status and five terminators
  // add 19 more.
  std::string longName(1027, 'n'), longText(1023, 'd');
  node.HostName = qavsnmp::CopyRowValue(longName.c_str(), 2000);
  node.NodeType = qavsnmp::CopyRowValue(longText.c_str(), 2000);
  node.SysDescription = qavsnmp::CopyRowValue(longText.c_str(), 2000);
  std::vector<CPStatusRecord*> taken;
  CPStatusRecord* first = QAVS_FormatCPnotifyStatus('A', &node);
  ASSERT_NE(first, nullptr);
  auto texts = Texts(first);
  // The short texts behind the long name must survive whole, and the description, though last,
  // must keep at least part of its text.
  EXPECT_EQ(texts[1], "10.1.1.1");
  EXPECT_EQ(texts[2], "Active");
  EXPECT_FALSE(texts[4].empty());
  taken.push_back(first);
  while (CPStatusRecord* record = QAVS_GetNextCPstatus()) taken.push_back(record);
  EXPECT_EQ(taken.size(), static_cast<size_t>(QAVS_CP_STATUS_POOL_LIMIT));
  // With every record taken, formatting returns null instead of growing the pool.
  EXPECT_EQ(QAVS_FormatCPnotifyStatus('A', &node), nullptr);
  QAVS_ReleaseCPstatus(taken[5]);
  // The record just released is the only free one, so it has to be the one returned.
  EXPECT_EQ(QAVS_GetNextCPstatus(), taken[5]);  // a free record is reused
  // The pool outlives this test, so everything taken goes back for the others.
  for (CPStatusRecord* record : taken) QAVS_ReleaseCPstatus(record);
  QAV0_FreeStorage(&node.HostName);
  QAV0_FreeStorage(&node.NodeType);
  QAV0_FreeStorage(&node.SysDescription);
}

}  // namespace
