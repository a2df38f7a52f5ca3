// The persisted request-list exchange on the RPC remote manager: packaging of the list,
// the acknowledgement's guards and the one-exchange-at-a-time guard. The two server
// calls are captured instead of sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qgn/persist_situation.h"
#include "qgn/rpc_remote_manager.h"
#include "qgn/status.h"

namespace {

class CapturingManager : public RPC_RemoteManager {
 public:
  using RPC_RemoteManager::startRequestListExchange;
  CapturingManager() { ActiveProxyConnection(1); }
  void Connected(int active) { ActiveProxyConnection(active); }
  uint32_t CallRequestList(const char* node, int32_t lastIndex, StoredRequest* list) override {
    ++lists;
    this->lastIndex = lastIndex;
    this->node = node;
    entries.assign(list, list + lastIndex + 1);
    return status;
  }
  uint32_t CallRequestListAck(const char* node, int32_t lastIndex, StoredRequest* list) override {
    ++acks;
    this->lastIndex = lastIndex;
    entries.assign(list, list + lastIndex + 1);
    return status;
  }
  int lists = 0, acks = 0;
  int32_t lastIndex = -2;
  std::string node;
  std::vector<StoredRequest> entries;
  uint32_t status = 0;
};

SituationRecord Record(const char* name, uint32_t type, const char* table) {
  SituationRecord r;
  snprintf(r.itemName, sizeof r.itemName, "%s", name);
  snprintf(r.situationName, sizeof r.situationName, "%s", name);
  snprintf(r.target.applName, sizeof r.target.applName, "%s", "KX1");
  memcpy(r.target.tableName, table, strnlen(table, sizeof r.target.tableName));
  snprintf(r.lstDate, sizeof r.lstDate, "%s", "1261217184500000");
  snprintf(r.ruleRoot, sizeof r.ruleRoot, "%s", "Root");
  snprintf(r.ruleName, sizeof r.ruleName, "%s", "Rule");
  r.sampleType = type;
  r.snLastUpd = 9;
  r.context = ContextInfo{77, 88};
  r.instructionLen = 2;
  r.data.assign(2, 0);
  return r;
}

class RequestListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = getenv("QUENDAL_TEST_ROOT");
    std::filesystem::path dir = std::filesystem::path(root != nullptr ? root : "/tmp") /
                                ("request_list_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("VEXO_SIT_PATH", dir.c_str(), 1);
    setenv("VEXO_LOG_PATH", dir.c_str(), 1);
    own_ = std::make_unique<PersistSituation>();
    PersistSituation::setManager(own_.get());
  }
  std::unique_ptr<PersistSituation> own_;
  PersistSituation& persisted() { return *own_; }
  CapturingManager manager;
};

TEST_F(RequestListTest, ListCarriesEveryRecordWithoutIdsAndCutToItsFields) {
  const std::string longName(40, 'S');
  ASSERT_EQ(0, persisted().addNewSituation(Record("Disk_Low", 2, "UNIXDISK")));
  ASSERT_EQ(0, persisted().addNewSituation(Record(longName.c_str(), 1, "XPROCS")));
  ASSERT_EQ(0, persisted().addNewSituation(Record("Table_Long", 4, "ABCDEFGHIJKL")));

  ASSERT_EQ(0, manager.sendRequestList());
  ASSERT_EQ(1, manager.lists);
  EXPECT_EQ(2, manager.lastIndex);
  ASSERT_EQ(3u, manager.entries.size());
  const int32_t types[] = {2, 1, 4};
  for (size_t i = 0; i < 3; ++i) {
    const StoredRequest& e = manager.entries[i];
    EXPECT_EQ(0u, e.proxyRequestId) << i;
    EXPECT_EQ(0u, e.agentRequestId) << i;
    EXPECT_EQ(0, e.state) << i;
    EXPECT_EQ(types[i], e.sampleType) << i;
    EXPECT_EQ(9u, e.lastUpdate) << i;
    EXPECT_STREQ("KX1", e.applName);
    EXPECT_STREQ("1261217184500000", e.lastDate);
    EXPECT_STREQ("Root", e.ruleRoot);
    EXPECT_STREQ("Rule", e.ruleName);
  }
  EXPECT_STREQ("Disk_Low", manager.entries[0].situationName);
  EXPECT_EQ(longName.substr(0, 33), manager.entries[1].situationName);
  EXPECT_STREQ("ABCDEFGHIJK", manager.entries[2].tableName);

  // A failed send is reported as it came; without a connection nothing is sent.
  manager.status = 0x1C010003;
  EXPECT_EQ(0x1C010003, static_cast<uint32_t>(manager.sendRequestList()));
  manager.Connected(0);
  EXPECT_EQ(VEXO_ST_NOT_CONNECTED, static_cast<uint32_t>(manager.sendRequestList()));
  EXPECT_EQ(2, manager.lists);
}

TEST_F(RequestListTest, AcknowledgementNeedsEntriesAListAndAConnection) {
  StoredRequest list[2] = {};
  list[1].agentRequestId = 5;
  char node[] = "HOSTA:KX1";
  EXPECT_EQ(0, manager.sendRequestListAck(node, list, 0));
  EXPECT_EQ(1, manager.sendRequestListAck(node, nullptr, 2));
  EXPECT_EQ(0, manager.acks);
  EXPECT_EQ(0, manager.sendRequestListAck(node, list, 2));
  EXPECT_EQ(1, manager.acks);
  EXPECT_EQ(1, manager.lastIndex);
  EXPECT_EQ(5u, manager.entries[1].agentRequestId);
  manager.Connected(0);
  EXPECT_EQ(VEXO_ST_NOT_CONNECTED,
            static_cast<uint32_t>(manager.sendRequestListAck(node, list, 2)));
  EXPECT_EQ(1, manager.acks);
}

TEST_F(RequestListTest, OneExchangeRunsAtATime) {
  EXPECT_EQ(0, manager.PersistExchangeInProgress());
  EXPECT_EQ(0, manager.beginPersistExchange());
  EXPECT_EQ(1, manager.PersistExchangeInProgress());
  EXPECT_EQ(3, manager.beginPersistExchange());
  manager.finishedPersistExchange();
  EXPECT_EQ(0, manager.PersistExchangeInProgress());
  EXPECT_EQ(0, manager.beginPersistExchange());
}

// Two failed sends in a row switch the persisted situations off; a send that works in
// between resets the count. Each failure ends the exchange at once.
TEST_F(RequestListTest, SecondFailedSendInARowSwitchesThePersistedSituationsOff) {
  ASSERT_EQ(0, persisted().addNewSituation(Record("Sit_A", 2, "XPROCS")));
  ContextInfo heartbeat{1001, 0};
  struct Step {
    uint32_t status;
    int enabled;  // afterwards
  } steps[] = {{0x1C010003, 1}, {0, 1}, {0x1C010003, 1}, {0x1C010003, 0}};
  int sends = 0;
  for (const Step& step : steps) {
    manager.status = step.status;
    EXPECT_EQ(step.status, static_cast<uint32_t>(manager.startRequestListExchange(&heartbeat, 1)));
    EXPECT_EQ(++sends, manager.lists);
    EXPECT_EQ(step.status, persisted().getRequestListStatus());
    EXPECT_EQ(step.enabled, persisted().IsEnabled());
    // A send that worked leaves the exchange to the server's answer.
    EXPECT_EQ(step.status == 0 ? 1 : 0, manager.PersistExchangeInProgress());
    manager.finishedPersistExchange();
  }
  EXPECT_EQ(PersistSituation::kRequestListErrors, persisted().DisableReason());
  EXPECT_EQ(0, persisted().NumSituations());
  // Switched off, and with nothing persisted, nothing is sent.
  EXPECT_EQ(0, manager.startRequestListExchange(&heartbeat, 1));
  EXPECT_EQ(sends, manager.lists);
}

TEST_F(RequestListTest, RunningExchangeOrNothingPersistedSendsNothing) {
  ASSERT_EQ(0, persisted().addNewSituation(Record("Sit_A", 2, "XPROCS")));
  ContextInfo heartbeat{1001, 0};
  EXPECT_EQ(0, manager.startRequestListExchange(&heartbeat, 0));
  ASSERT_EQ(0, manager.beginPersistExchange());
  EXPECT_EQ(0, manager.startRequestListExchange(&heartbeat, 1));
  EXPECT_EQ(0, manager.lists);
  EXPECT_EQ(1, manager.PersistExchangeInProgress());
}

}  // namespace
