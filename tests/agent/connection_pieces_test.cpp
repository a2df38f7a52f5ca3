// The agent's server connection piece by piece: instruction rewrites, sample splitting,
// the registration work buffer, the server's command line and remote shutdown.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qgn/agent_main.h"
#include "qgn/rpc_remote_manager.h"

namespace {

TEST(AgentInstructionHostRewrite, NamesTheCallerAsThisAgentSeesIt) {
  struct Case {
    const char* text;
    const char* caller;
    const char* expected;  // null: left as it is
  } cases[] = {
      {"SENDTO(10.0.0.9[1918]);ALL", "127.0.0.1", "SENDTO(127.0.0.1[1918]);ALL"},
      {"REGISTER(hub[1918])", "192.168.4.4", "REGISTER(192.168.4.4[1918])"},
      {"SENDTO(127.0.0.1[1918])", "127.0.0.1", nullptr},        // already the caller
      {"SENDTO(127.0.0.10[1918])", "127.0.0.1", "SENDTO(127.0.0.1[1918])"},  // longer host
      {"SENDTO(host)", "127.0.0.1", nullptr},                    // no port part
      {"HIST(5)", "127.0.0.1", nullptr},                         // no destination
      {"SENDTO()[x] REGISTER(a[1])", "1.2.3.4", "SENDTO(1.2.3.4[x] REGISTER(a[1])"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<char[]> out(Novem_RewriteInstructionHost(c.text, c.caller));
    if (c.expected == nullptr)
      EXPECT_EQ(nullptr, out.get()) << c.text;
    else
      EXPECT_STREQ(c.expected, out.get()) << c.text;
  }
}

TEST(AgentSampleCalls, RowsPerCallStayBelowTheCallLimit) {
  struct Case {
    uint32_t rowSize;
    uint32_t rows;
  } cases[] = {{2000, 8387}, {1, 16776703}, {512, 32766}, {0, 0}, {16776704, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.rows, Novem_RowsPerSampleCall(c.rowSize)) << c.rowSize;
    EXPECT_LE(static_cast<uint64_t>(c.rows) * c.rowSize, NOVEM_SAMPLE_MAX_DATA);
  }
}

TEST(AgentRegistrationWorkBuffer, CarriesFormatAndPatchLevels) {
  struct Case {
    const char* patch;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"", {0, 1, 0, 0}},
      {"P1", {0, 1, 2, 0, 'P', '1'}},
  };
  for (const Case& c : cases) {
    Novem_RPX_RegEx_WorkA_t work{};
    ASSERT_EQ(0, Populate_Reserved_Buffer(&work, c.patch));
    EXPECT_EQ(static_cast<int16_t>(c.bytes.size()), work.size);
    EXPECT_EQ(work.size, work.workArray_len);
    EXPECT_EQ(c.bytes, std::vector<uint8_t>(work.workArray, work.workArray + work.size));
    free(work.workArray);
  }
}

TEST(AgentServerCommandLine, FamiliesListenAndRemoteShutdown) {
  struct Case {
    std::vector<const char*> args;
    bool tcp, udp, sna, pipe, remote;
    int calls;
  } cases[] = {
      {{"agent"}, false, true, true, false, false, 10},
      {{"agent", "-family", "tcp", "-family", "udp"}, true, true, false, false, false, 10},
      {{"agent", "-fa", "ip"}, true, true, false, false, false, 10},
      {{"agent", "-family", "bogus"}, false, false, false, false, false, 10},
      {{"agent", "-li", "25"}, false, true, true, false, false, 25},
      {{"agent", "-", "25"}, false, true, true, false, false, 10},
      {{"agent", "-remoteshutdown"}, false, true, true, false, true, 10},
      {{"agent", "-listen"}, false, true, true, false, false, 10},  // value missing
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    Novem_ServerOptions o = Novem_ParseServerArguments(static_cast<int>(argv.size()), argv.data(), 10);
    std::string name = c.args.size() > 1 ? c.args[1] : "none";
    EXPECT_EQ(c.tcp, o.tcp) << name;
    EXPECT_EQ(c.udp, o.udp) << name;
    EXPECT_EQ(c.sna, o.sna) << name;
    EXPECT_EQ(c.pipe, o.pipe) << name;
    EXPECT_EQ(c.remote, o.remoteShutdown) << name;
    EXPECT_EQ(c.calls, o.maxCalls) << name;
  }
}

// The setting names 127.0.0.1 and 10.1.2.3; only callers on this host qualify.
TEST(AgentRemoteShutdown, OnlyNamedLoopbackPeers) {
  struct Case {
    const char* caller;
    bool allowed;
  } cases[] = {{"127.0.0.1", true}, {"10.1.2.3", false}, {"127.0.0.2", false},
               {"127.0.0.10", false}, {"", false}, {nullptr, false}};
  for (const Case& c : cases)
    EXPECT_EQ(c.allowed, Novem_RemoteShutdownAllowed(c.caller)) << (c.caller ? c.caller : "null");
}

}  // namespace

namespace {

// The connection with its sample call replaced: records what each call carried.
class RecordingConnection : public RPC_RemoteManager {
 public:
  RecordingConnection() { ActiveProxyConnection(1); }
  struct Call {
    uint32_t rows;
    const uint8_t* first;
  };
  std::vector<Call> calls;
  std::vector<uint32_t> replies;  // statuses of the calls in turn, then 0

 protected:
  uint32_t SendSample(DataSample* sample, ContextInfo*) override {
    calls.push_back({sample->rowCount, sample->rows});
    return calls.size() <= replies.size() ? replies[calls.size() - 1] : 0;
  }
};

TEST(AgentSampleCalls, LargeSamplesGoInFurtherCallsNotCut) {
  struct Case {
    uint32_t rowSize, rows;
    std::vector<uint32_t> replies;
    std::vector<uint32_t> perCall;  // rows each call carried
    uint32_t status;
  } cases[] = {
      {100, 3, {}, {3}, 0},
      {2000, 10000, {}, {8387, 1613}, 0},
      {2000, 20000, {}, {8387, 8387, 3226}, 0},
      // A communication failure stops the sending and closes the connection.
      {2000, 20000, {0, 0x1C010003}, {8387, 8387}, VEXO_ST_NOT_CONNECTED},
  };
  for (const Case& c : cases) {
    RecordingConnection connection;
    connection.replies = c.replies;
    std::vector<uint8_t> data(static_cast<size_t>(c.rowSize) * c.rows);
    DataSample sample{7, c.rowSize, c.rows, 0, data.data()};
    ContextInfo context{7, 9};
    EXPECT_EQ(c.status, static_cast<uint32_t>(connection.Sample(&sample, &context))) << c.rows;
    ASSERT_EQ(c.perCall.size(), connection.calls.size()) << c.rows;
    const uint8_t* next = data.data();
    for (size_t i = 0; i < c.perCall.size(); ++i) {
      EXPECT_EQ(c.perCall[i], connection.calls[i].rows);
      EXPECT_EQ(next, connection.calls[i].first);  // rows follow on without gaps
      next += static_cast<size_t>(c.perCall[i]) * c.rowSize;
    }
    // The caller's sample is as it was.
    EXPECT_EQ(c.rows, sample.rowCount);
    EXPECT_EQ(data.data(), sample.rows);
  }
}

}  // namespace

#include "qgn/builtin_tables.h"
#include "qgn/status.h"
#include "qgn/table_manager.h"

namespace {

// Counts the reconnects the heartbeat check asks for instead of starting them.
class ReconnectCounter : public RPC_RemoteManager {
 public:
  void sendFailed() override { ++reconnects; }
  int reconnects = 0;
};

TEST(AgentHeartbeatCheck, ReconnectsOnlyWithoutAHeartbeatRequest) {
  auto* manager = new ReconnectCounter();  // lives as the process's manager
  RemoteManager::Install(manager);
  JQRA_Timerspec_ spec{};
  spec.argument = manager;

  // No node-status table: nothing to judge.
  RPC_RemoteManager::TimeoutHeartbeat(&spec);
  EXPECT_EQ(0, manager->reconnects);

  // The table without a request: the server never started the heartbeat.
  ASSERT_EQ(0u, Register_RNODESTS());
  RPC_RemoteManager::TimeoutHeartbeat(&spec);
  EXPECT_EQ(1, manager->reconnects);

  // With the heartbeat request running nothing happens.
  TargetTable target{};
  memcpy(target.applName, "*", 2);
  memcpy(target.tableName, "RNODESTS", 9);
  StartDetail start;
  start.detail.sampleType = static_cast<_IntfSampleType>(2);
  start.detail.interval = 600000;
  snprintf(start.detail.situationName, sizeof start.detail.situationName, "HEARTBEAT");
  ContextInfo context{0, 0};
  ASSERT_EQ(0, manager->Start(&target, std::move(start), &context));
  RPC_RemoteManager::TimeoutHeartbeat(&spec);
  EXPECT_EQ(1, manager->reconnects);
}

}  // namespace
