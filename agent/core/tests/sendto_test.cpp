// Requests whose rows go to another server (SENDTO(): the connection bound to that
// destination, and what becomes of the request when the destination cannot be reached.
#include "agent_test.h"

#include <memory>

#include "qgn/rpc_connect_manager.h"

namespace agenttest {
namespace {

// A destination that answers every send and stop notice with a status of its own. It
// ends with its request; what it received is kept by a recorder that lives on.
class Destination : public RemoteManager {
 public:
  int Sample(DataSample* sample, ContextInfo* context) override {
    recorder->Sample(sample, context);
    return sendStatus;
  }
  int Stopped(ContextInfo* context, unsigned long status) override {
    recorder->Stopped(context, status);
    return sendStatus;
  }
  std::shared_ptr<RecordingManager> recorder = std::make_shared<RecordingManager>();
  int sendStatus = 0;
};

Destination* g_destination = nullptr;

class SendTo : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    RemoteManager::SetSendtoFactory([](const char*) -> RemoteManager* {
      g_destination = new Destination();
      return g_destination;
    });
  }
  void TearDown() override { RemoteManager::SetSendtoFactory(nullptr); }
};

// The destination fails a send the way a send-to connection reports an unreachable one:
// the request ends, the server that started it is told why, and the agent's own
// connection is left alone. A destination that is there keeps the request running.
TEST_F(SendTo, UnreachableDestinationEndsOnlyItsRequest) {
  struct Case {
    const char* label;
    uint32_t sendStatus;
    bool ends;
  } cases[] = {
      {"destination unreachable", VEXO_ST_SEND_QUIET1, true},
      {"destination answers", 0, false},
  };
  FakeSource& source = *new FakeSource();  // outlives requests the timer may still sample
  source.rows = {{"N", "row", 1, 0}};
  auto* table = new FakeManager("APP", "SENDFAIL", &source);
  ASSERT_EQ(TableManager::RegisterWithManager(table), 0);
  for (const Case& c : cases) {
    g_destination = nullptr;
    StartDetail d = Detail(IntfInterval, 1000, "FAR", "SENDTO(ip.udp:127.0.0.1[9])");
    ContextInfo context{61, 0};
    ASSERT_EQ(table->AddRequest(std::move(d), &context), 0) << c.label;
    ASSERT_NE(g_destination, nullptr);
    std::shared_ptr<RecordingManager> destination = g_destination->recorder;
    g_destination->sendStatus = static_cast<int>(c.sendStatus);
    ASSERT_TRUE(WaitUntil([&] { return !destination->Samples().empty(); })) << c.label;
    if (c.ends) {
      EXPECT_TRUE(WaitUntil([&] { return Gone(context.agentRequestId); })) << c.label;
      // The stop notice the destination could not take went to the agent's own server.
      ASSERT_TRUE(WaitUntil([&] { return !server.Stops().empty(); })) << c.label;
      EXPECT_EQ(server.Stops()[0], std::make_pair(61u, VEXO_ST_SEND_QUIET1)) << c.label;
    } else {
      EXPECT_TRUE(WaitUntil([&] { return destination->Samples().size() >= 2; })) << c.label;
      EXPECT_FALSE(Gone(context.agentRequestId)) << c.label;
      ContextInfo stop{61, context.agentRequestId};
      EXPECT_EQ(RemoteManager::Stop(&stop), 0);
    }
    EXPECT_TRUE(server.Samples().empty()) << c.label;
    EXPECT_EQ(server.Reconnects(), 0) << c.label;
  }
}

// A stop reported while the destination is there goes to the destination only.
TEST_F(SendTo, StopNoticeGoesToAReachableDestination) {
  FakeSource& source = *new FakeSource();
  auto* table = new FakeManager("APP", "SENDSTOP", &source);
  ASSERT_EQ(TableManager::RegisterWithManager(table), 0);
  StartDetail d = Detail(IntfEvent, 1000, "FAR", "SENDTO(ip.udp:127.0.0.1[9])");
  ContextInfo context{62, 0};
  ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
  vexo* request = vexo::UseHandle(context.agentRequestId);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->Stopped(VEXO_ST_STOPPED), 0);
  EXPECT_EQ(g_destination->recorder->Stops(), (std::vector<std::pair<uint32_t, uint32_t>>{{62, VEXO_ST_STOPPED}}));
  EXPECT_TRUE(server.Stops().empty());
  request->Drop();
}

// The send-to connection's own statuses: the not-connected ones become 0x21010200,
// which no sender answers with a reconnect; other statuses pass unchanged.
TEST(SendToConnection, FailuresBecomeUnreachable) {
  struct Case {
    uint32_t status, reported;
  } cases[] = {
      {VEXO_ST_NOT_CONNECTED, VEXO_ST_SEND_QUIET1},
      {VEXO_ST_SEND_FAILED, VEXO_ST_SEND_QUIET1},
      {0, 0},
      {VEXO_ST_STOPPED, VEXO_ST_STOPPED},
      {0x1C010003, 0x1C010003},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reported, Novem_SendtoStatus(c.status)) << std::hex << c.status;
}

// A connection whose sample call is replaced: what the call answered.
class AnsweringConnection : public RPC_ConnectManager {
 public:
  explicit AnsweringConnection(const char* destination) : RPC_ConnectManager(destination) {}
  uint32_t answer = 0;

 protected:
  uint32_t SendSample(DataSample*, ContextInfo*) override { return answer; }
};

TEST(SendToConnection, BoundToTheDestinationItNames) {
  struct Case {
    const char* label;
    const char* destination;
    bool bound;
    uint32_t answer;    // of the sample call, when bound
    uint32_t reported;  // by Sample
  } cases[] = {
      {"address that does not convert", "nosuchfamily:nowhere[1]", false, 0, VEXO_ST_SEND_QUIET1},
      {"empty destination", "", false, 0, VEXO_ST_SEND_QUIET1},
      {"sample taken", "ip.udp:127.0.0.1[9]", true, 0, 0},
      // A communications failure closes this connection and ends only the request.
      {"communications failure", "ip.udp:127.0.0.1[9]", true, 0x1C010003, VEXO_ST_SEND_QUIET1},
      {"framework status", "ip.udp:127.0.0.1[9]", true, VEXO_ST_STOPPED, VEXO_ST_STOPPED},
  };
  for (const Case& c : cases) {
    AnsweringConnection connection(c.destination);
    EXPECT_EQ(c.bound ? 1 : 0, connection.ActiveProxyConnection()) << c.label;
    EXPECT_EQ(0, connection.ConnectToProxy()) << c.label;  // never looks for a server
    connection.answer = c.answer;
    char rows[8] = {};
    DataSample sample{5, 8, 1, 0, reinterpret_cast<const uint8_t*>(rows)};
    ContextInfo context{5, 6};
    EXPECT_EQ(c.reported, static_cast<uint32_t>(connection.Sample(&sample, &context))) << c.label;
    if (!c.bound) {
      EXPECT_EQ(VEXO_ST_SEND_QUIET1, static_cast<uint32_t>(connection.Stopped(&context, 0)))
          << c.label;
    }
  }
}

// The factory: no destination gives the process's connection, a destination one bound to it.
TEST(SendToConnection, FactoryByDestination) {
  std::unique_ptr<RPC_RemoteManager> bound(CreateRPC_RemoteManager("ip.udp:127.0.0.1[9]"));
  ASSERT_NE(bound, nullptr);
  EXPECT_NE(dynamic_cast<RPC_ConnectManager*>(bound.get()), nullptr);
  EXPECT_EQ(1, bound->ActiveProxyConnection());
}

}  // namespace
}  // namespace agenttest
