// The subnode registration calls: input checks, the affinity built from the caller's names,
// the pending batch and its send, and the subnode status sent again after a heartbeat.
#include "qgn/subnode_calls.h"

#include "agent_test.h"
#include "qgn/status.h"
#include "qgn/subnode_request.h"
#include "qgn/subnode_request_list.h"

namespace agenttest {
namespace {

// Affinity strings of the framework's own table: one feature character each.
const char kSyscmd[] = "0000000000000000000000000000000000200000000";
const char kOplogFeature[] = "0000000000000000000000000000000000400000000";

class SubnodeServer : public RecordingManager {
 public:
  struct Sent {
    std::string list, affinity, product, version, kind;
  };
  int RegisterSubnodes(short length, const char* list, const char* affinity, const char* product,
                       const char* version, const char* kind) override {
    sent.push_back({std::string(list, static_cast<size_t>(length)), affinity, product, version, kind});
    return subnodeStatus;
  }
  std::vector<Sent> sent;
  int subnodeStatus = 0;
};

const char* Pending() { return RemoteManager::_sn_req->List(); }

// ---- input checks ----

struct Input {
  const char* name;
  const char* subnode;
  const char* affinity;
  const char* product;
  const char* version;
  int status;
};

const std::string k33(33, 'S');
const std::string k32(32, 'S');
const std::string kLiteral = "0000000000000000000000000000000000000100000";

const Input kInputs[] = {
    {"EmptyName", "", "VUZ_FEAT_AGENT_SYSCMD", "QA", "06.30", 1},
    {"NullName", nullptr, "VUZ_FEAT_AGENT_SYSCMD", "QA", "06.30", 1},
    {"NameOf33", k33.c_str(), "VUZ_FEAT_AGENT_SYSCMD", "QA", "06.30", 4},
    {"NameOf32", k32.c_str(), "VUZ_FEAT_AGENT_SYSCMD", "QA", "06.30", 0},
    {"NullAffinity", "SUB", nullptr, "QA", "06.30", 1},
    {"EmptyAffinity", "SUB", "", "QA", "06.30", 1},
    {"EmptyProduct", "SUB", "VUZ_FEAT_AGENT_SYSCMD", "", "06.30", 1},
    {"NullVersion", "SUB", "VUZ_FEAT_AGENT_SYSCMD", "QA", nullptr, 1},
    {"UnknownShortAffinity", "SUB", "NOT_A_NAME", "QA", "06.30", 2},
    {"LiteralAffinity", "SUB", kLiteral.c_str(), "QA", "06.30", 0},
    {"SymbolAffinity", "SUB", "%QUENDAL.SUBNODE", "QA", "06.30", 0},
};

class RegisterInput : public ::testing::TestWithParam<Input> {};

TEST_P(RegisterInput, StatusAndPendingBatch) {
  const Input& in = GetParam();
  EXPECT_EQ(in.status, Novem_Subnode_Register(in.subnode, in.affinity, in.product, in.version));
  // Refused input leaves the pending batch as it was.
  EXPECT_EQ(in.status == 0 ? std::string(in.subnode) + "," : "", Pending());
}

void PrintTo(const Input& in, std::ostream* out) { *out << in.name; }

INSTANTIATE_TEST_SUITE_P(Calls, RegisterInput, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<Input>& info) {
                           return std::string(info.param.name);
                         });

class SubnodeCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoteManager::Install(server);
    subnode_call_Initialize();
  }
  SubnodeServer* server = new SubnodeServer();  // the manager stays for the process's threads
};

TEST_F(SubnodeCalls, AffinitiesAreOredAndChecked) {
  EXPECT_EQ(7, Novem_Subnode_Register_nAff("SUB", "QA", "06.30", 0, "VUZ_FEAT_AGENT_SYSCMD"));
  EXPECT_EQ(7, Novem_Subnode_Register_nAff("SUB", "QA", "06.30", 1, ""));
  EXPECT_EQ(7, Novem_Subnode_Register_nAff("SUB", "QA", "06.30", 2, "VUZ_FEAT_AGENT_SYSCMD",
                                           static_cast<const char*>(nullptr)));
  EXPECT_EQ(1, Novem_Subnode_Register_nAff("SUB", "", "06.30", 1, "VUZ_FEAT_AGENT_SYSCMD"));
  EXPECT_EQ(2, Novem_Subnode_Register_nAff("SUB", "QA", "06.30", 2, "VUZ_FEAT_AGENT_SYSCMD",
                                           "NOT_A_NAME"));
  EXPECT_EQ(4, Novem_Subnode_Register_nAff(k33.c_str(), "QA", "06.30", 1, "VUZ_FEAT_AGENT_SYSCMD"));
  EXPECT_STREQ("", Pending());

  ASSERT_EQ(0, Novem_Subnode_Register_nAff("SUB", "QA", "06.30", 2, "VUZ_FEAT_AGENT_SYSCMD",
                                           "VUZ_FEAT_OPERATIONS_LOG"));
  // The same affinity by the other calls joins the batch; another one does not.
  const char* names[] = {"VUZ_FEAT_OPERATIONS_LOG"};
  EXPECT_EQ(0, Novem_Subnode_RegisterEx("SUB2", "QA", "06.30", kSyscmd, 0, 1, names));
  EXPECT_EQ(7, Novem_Subnode_Register("SUB3", "VUZ_FEAT_AGENT_SYSCMD", "QA", "06.30"));
  EXPECT_EQ(7, Novem_Subnode_RegisterEx("SUB3", "QA", "06.30", "", 0, 1, names));
  EXPECT_EQ(7, Novem_Subnode_RegisterEx("SUB3", "QA", "06.30", kSyscmd, 0, 1, nullptr));
  EXPECT_EQ(2, Novem_Subnode_RegisterEx("SUB3", "QA", "06.30", "NOT_A_NAME", 0, 0, nullptr));
  EXPECT_EQ(1, Novem_Subnode_RegisterEx("SUB3", "QA", "", kSyscmd, 0, 0, nullptr));
  EXPECT_STREQ("SUB,SUB2,", Pending());

  ASSERT_EQ(0, Novem_Subnode_SendRequest());
  ASSERT_EQ(1u, server->sent.size());
  EXPECT_EQ("SUB,SUB2,", server->sent[0].list);
  EXPECT_EQ("0000000000000000000000000000000000600000000", server->sent[0].affinity);
  EXPECT_EQ("QA", server->sent[0].product);
  EXPECT_EQ("06.30", server->sent[0].version);
  EXPECT_EQ("Y", server->sent[0].kind);
  (void)kOplogFeature;
}

TEST_F(SubnodeCalls, SymbolAffinityGoesAsASymbol) {
  ASSERT_EQ(0, Novem_Subnode_Register("SUB", "%QUENDAL.SUBNODE", "QA", "06.30"));
  ASSERT_EQ(0, Novem_Subnode_SendRequest());
  ASSERT_EQ(1u, server->sent.size());
  EXPECT_EQ(43u, server->sent[0].affinity.size());
  EXPECT_EQ(0u, server->sent[0].affinity.rfind("%QUENDAL.SUBNODE ", 0)) << server->sent[0].affinity;
}

TEST_F(SubnodeCalls, SendWithNothingPendingGivesSix) {
  EXPECT_EQ(6, Novem_Subnode_SendRequest());
  EXPECT_EQ(7, Novem_Subnode_Delete());
  EXPECT_TRUE(server->sent.empty());
}

TEST_F(SubnodeCalls, SendWhileDisconnectedIsQueuedAndKept) {
  server->Connected(0);
  ASSERT_EQ(0, Novem_Subnode_Register("SUBA", "VUZ_FEAT_AGENT_SYSCMD", "QA", "06.30"));
  ASSERT_EQ(0, Novem_Subnode_Register("SUBB", "VUZ_FEAT_AGENT_SYSCMD", "QA", "06.30"));
  EXPECT_EQ(7, Novem_Subnode_SendRequest());
  EXPECT_TRUE(server->sent.empty());
  EXPECT_STREQ("", Pending());
  EXPECT_STREQ("", RemoteManager::_sn_req->Kind());
  EXPECT_EQ(0, RemoteManager::_onlineRequests->FindOnLineRequest("SUBA"));
  EXPECT_EQ(0, RemoteManager::_onlineRequests->FindOnLineRequest("SUBB"));
  EXPECT_STREQ("SUBA,SUBB,", RemoteManager::GetGlobalNodelist());
  // The next batch may carry other parameters.
  EXPECT_EQ(0, Novem_Subnode_Register("SUBC", "VUZ_FEAT_OPERATIONS_LOG", "QB", "01.00"));
}

TEST_F(SubnodeCalls, FailedSendGivesSixAndKeepsTheState) {
  server->subnodeStatus = VEXO_ST_NOT_CONNECTED;
  ASSERT_EQ(0, Novem_Subnode_Register("SUBA", "VUZ_FEAT_AGENT_SYSCMD", "QA", "06.30"));
  EXPECT_EQ(6, Novem_Subnode_SendRequest());
  EXPECT_EQ(1u, server->sent.size());
  EXPECT_STREQ("", Pending());
  EXPECT_EQ(0, RemoteManager::_onlineRequests->FindOnLineRequest("SUBA"));
}

TEST_F(SubnodeCalls, DeregistrationNeedsARegisteredSubnode) {
  EXPECT_EQ(1, Novem_Subnode_Deregister(""));
  EXPECT_EQ(4, Novem_Subnode_Deregister(k33.c_str()));
  ASSERT_EQ(0, Novem_Subnode_Register("SUBA", "VUZ_FEAT_AGENT_SYSCMD", "QA", "06.30"));
  EXPECT_EQ(7, Novem_Subnode_Deregister("SUBA"));  // a registration is pending
  ASSERT_EQ(0, Novem_Subnode_SendRequest());
  EXPECT_EQ(7, Novem_Subnode_Deregister("OTHER"));  // never registered
  ASSERT_EQ(0, Novem_Subnode_Deregister("SUBA"));
  ASSERT_EQ(0, Novem_Subnode_SendRequest());
  ASSERT_EQ(2u, server->sent.size());
  EXPECT_EQ("SUBA,", server->sent[1].list);
  EXPECT_EQ("N", server->sent[1].kind);
  EXPECT_STREQ("SUBA,", RemoteManager::_offlineRequest->List());
  EXPECT_STREQ("", RemoteManager::GetGlobalNodelist());
}

// ---- the status sent again after the heartbeat ----

class HeartbeatTable : public TableManager {
 public:
  explicit HeartbeatTable(const char* table) : TableManager("QGN", table) {}
  vexo* CreateRequest(StartDetail, ContextInfo*) override { return nullptr; }
};

int SampleOn(TableManager& table) {
  uint8_t row[4] = {};
  DataSample sample{1, sizeof row, 1, 0, row};
  ContextInfo context{1, 1};
  return table.Sample(&sample, &context);
}

TEST_F(SubnodeCalls, StatusGoesAgainAfterTheFirstHeartbeatOfAConnection) {
  server->Connected(0);
  ASSERT_EQ(0, Novem_Subnode_Register("SUBA", "VUZ_FEAT_AGENT_SYSCMD", "QA", "06.30"));
  ASSERT_EQ(7, Novem_Subnode_SendRequest());
  server->Connected(1);

  HeartbeatTable other("LOCALTIME");
  HeartbeatTable heartbeat("RNODESTS");
  RemoteManager::SendSubnodeStatus(1);  // as the connect thread sets it
  // Another table's sample, or a heartbeat that did not reach the server, sends nothing.
  EXPECT_EQ(0, SampleOn(other));
  server->sampleStatus = VEXO_ST_NOT_CONNECTED;
  SampleOn(heartbeat);
  EXPECT_TRUE(server->sent.empty());
  EXPECT_EQ(1u, RemoteManager::SendSubnodeStatus());

  server->sampleStatus = 0;
  EXPECT_EQ(0, SampleOn(heartbeat));
  ASSERT_EQ(1u, server->sent.size());
  EXPECT_EQ("SUBA,", server->sent[0].list);
  EXPECT_EQ("Y", server->sent[0].kind);
  EXPECT_EQ(kSyscmd, server->sent[0].affinity);
  EXPECT_EQ(0u, RemoteManager::SendSubnodeStatus());
  // Once per connection.
  EXPECT_EQ(0, SampleOn(heartbeat));
  EXPECT_EQ(1u, server->sent.size());
}

}  // namespace
}  // namespace agenttest
