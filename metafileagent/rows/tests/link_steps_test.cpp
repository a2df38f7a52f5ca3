// The link's per-state steps against a scripted collector: the requests each state sends,
// the state the source ends in, the two redrives without a wake-up in between, and the
// requests' own rules (refused lengths, "send again", offline of a source without handle,
// the in-process handle of a redirected source).
#include "xdpudp/link_steps.h"

#include <gtest/gtest.h>

#include <chrono>

#include "scripted_collector.h"
#include "xdpudp/collector_requests.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::ScriptedCollector;

struct Model {
  explicit Model(ScriptedCollector& c) {
    application = c.Application();
    table = c.Table(application, "T1");
    source = c.Source(table);
    c.Attribute(source, "Name", "D", "16");
  }
  ApplicationEntry* application;
  TableEntry* table;
  SourceEntry* source;
};

void Load(SourceEntry* source, const char* value) {
  AttributeEntry* a = source->pATR;
  a->ActualAttrValueSize = static_cast<int32_t>(strlen(value));
  memcpy(a->AttrValue, value, strlen(value));
}

TEST(LinkSteps, PendingStateIsTracedAndItsOwnerWoken) {
  ScriptedCollector c;
  Model m(c);
  c.Run(m.source, QAVP_Pending);
  EXPECT_TRUE(c.sent.empty());
  EXPECT_EQ(m.source->SourceState, QAVP_Pending);
  EXPECT_EQ(m.source->QueuedToDCH, 0);  // completed: its owner is woken
}

TEST(LinkSteps, OnlineWithUnknownApplicationRegistersAndGoesOnlineAgain) {
  ScriptedCollector c;
  Model m(c);
  c.Answer(QAVP_DP_ONLINE, {QAVP_DCH_APPL_NOT_FOUND});
  c.Run(m.source, QAVP_Ready);
  EXPECT_EQ(c.Count(QAVP_DP_ONLINE), 2);
  EXPECT_EQ(c.Count(QAVP_DP_REGISTER), 1);
  std::vector<uint16_t> types = c.Types();
  auto registerAt = std::find(types.begin(), types.end(), QAVP_DP_REGISTER) - types.begin();
  EXPECT_EQ(types[registerAt - 1], QAVP_DP_ONLINE);
  EXPECT_EQ(types.back(), QAVP_DP_ONLINE);
  for (const auto& request : c.sent) EXPECT_EQ(request.sourcePending, 1) << "woken in between";
  EXPECT_EQ(m.source->SourceState, QAVP_Active);
  EXPECT_NE(m.source->Handle, 0u);
  EXPECT_EQ(m.source->QueuedToDCH, 0);
}

TEST(LinkSteps, DataNeedingSynchronizationGoesOnlineAndSendsTheSameRowOnce) {
  ScriptedCollector c;
  Model m(c);
  c.Run(m.source, QAVP_Ready);
  c.sent.clear();
  Load(m.source, "first row");
  c.Answer(QAVP_DP_DATA, {QAVP_DCH_SYNC_REQUIRED});
  c.Run(m.source, QAVP_Output);
  ASSERT_EQ(c.Count(QAVP_DP_DATA), 2);
  EXPECT_EQ(c.Count(QAVP_DP_ONLINE), 1);
  EXPECT_EQ(c.Types().front(), QAVP_DP_DATA);
  EXPECT_EQ(c.Types().back(), QAVP_DP_DATA);
  // The same row twice: the values are cleared only after a row is taken.
  std::string first(c.sent.front().bytes.begin() + 10, c.sent.front().bytes.end());
  EXPECT_NE(first.find("first row"), std::string::npos);
  for (const auto& request : c.sent) EXPECT_EQ(request.sourcePending, 1) << "woken in between";
  EXPECT_EQ(m.source->SourceState, QAVP_Active);
}

TEST(LinkSteps, RegistrationOutcomeReachesEverySourceOfTheApplication) {
  const struct {
    int status, state;
  } cases[] = {{QAVP_DCH_OK, QAVP_Ready},
               {QAVP_DCH_ALREADY_KNOWN, QAVP_Register},
               {QAVP_DCH_TIMED_OUT, QAVP_Pending},
               {QAVP_DCH_SEND_FAILED, QAVP_Initial}};
  for (const auto& k : cases) {
    ScriptedCollector c;
    Model m(c);
    TableEntry* second = c.Table(m.application, "T2");
    SourceEntry* other = c.Source(second);
    c.Attribute(other, "Count", "C", "4");
    c.Answer(QAVP_DP_REGISTER, {k.status});
    c.Run(m.source, QAVP_Register);
    EXPECT_EQ(c.Count(QAVP_DP_REGISTER), 1) << k.status;
    EXPECT_EQ(m.source->SourceState, k.state) << k.status;
    EXPECT_EQ(other->SourceState, k.state) << k.status;
  }
}

// The first dp_register times out, a partner's source of the application goes online
// meanwhile, and the registration tried again must not take that source back to a state
// before online: its partner's requests would then be refused. A source waiting for the
// registration, and one queued for its offline, are treated each as its state says.
TEST(LinkSteps, RegistrationTriedAgainLeavesSourcesOnlineAsTheyAre) {
  const struct {
    int retryStatus, state;
  } cases[] = {{QAVP_DCH_OK, QAVP_Ready},
               {QAVP_DCH_ALREADY_KNOWN, QAVP_Register},
               {QAVP_DCH_TIMED_OUT, QAVP_Pending}};
  for (const auto& k : cases) {
    ScriptedCollector c;
    Model m(c);
    SourceEntry* waiting = c.Source(m.table);
    SourceEntry* partner = c.Source(m.table);
    SourceEntry* leaving = c.Source(m.table);
    c.Answer(QAVP_DP_REGISTER, {QAVP_DCH_TIMED_OUT, k.retryStatus});
    c.Run(m.source, QAVP_Register);
    ASSERT_EQ(m.source->SourceState, QAVP_Pending);
    ASSERT_EQ(partner->SourceState, QAVP_Pending);
    c.Run(partner, QAVP_Ready);
    ASSERT_EQ(partner->SourceState, QAVP_Active) << "the collector took its dp_online";
    QAVP_UpdateSourceEntryState(partner, QAVP_Input);  // as its server does
    QAVP_UpdateSourceEntryState(leaving, QAVP_Inactive);
    c.Run(m.source, QAVP_Register);
    EXPECT_EQ(c.Count(QAVP_DP_REGISTER), 2) << k.retryStatus;
    EXPECT_EQ(m.source->SourceState, k.state) << k.retryStatus;
    EXPECT_EQ(waiting->SourceState, k.state) << k.retryStatus;
    EXPECT_EQ(partner->SourceState, QAVP_Input) << k.retryStatus;
    EXPECT_EQ(leaving->SourceState, QAVP_Inactive) << k.retryStatus;
  }
}

TEST(LinkSteps, InProcessOnlinePausesOneHundredMilliseconds) {
  ScriptedCollector c;
  Model m(c);
  auto begin = std::chrono::steady_clock::now();
  c.Run(m.source, QAVP_Ready);
  auto elapsed = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(elapsed, std::chrono::milliseconds(100));
  EXPECT_LT(elapsed, std::chrono::milliseconds(250));  // an API source's pause over TCP
  EXPECT_EQ(xdpudp::OnlinePauseMs(QAVP_COMM_IN_PROCESS, QAVP_SOURCE_SCRIPT), 100);
  EXPECT_EQ(xdpudp::OnlinePauseMs(QAVP_COMM_TCP, QAVP_SOURCE_FILE), 250);
  EXPECT_EQ(xdpudp::OnlinePauseMs(QAVP_COMM_TCP, QAVP_SOURCE_SCRIPT), 1000);
}

TEST(LinkSteps, OnlineAsksActionSupportByType) {
  const struct {
    char type;
    const char* application;
    int waits;
  } cases[] = {{QAVP_SOURCE_BASE, "APPL", 3},
               {QAVP_SOURCE_BASE, "ZJgent", 2},
               {QAVP_SOURCE_SNMP, "APPL", 3},
               {QAVP_SOURCE_SCRIPT, "APPL", 3},
               {QAVP_SOURCE_FILE, "APPL", 2}};
  for (const auto& k : cases) {
    ScriptedCollector c;
    ApplicationEntry* application = c.Application(k.application);
    SourceEntry* source = c.Source(c.Table(application, "T1"));
    source->SourceType = k.type;
    c.Answer(QAVP_DP_WAIT_FOR_ACTION, {QAVP_DCH_SEND_FAILED});  // refused: not the outcome
    c.Run(source, QAVP_Ready);
    EXPECT_EQ(c.Count(QAVP_DP_WAIT_FOR_ACTION), k.waits) << k.type << k.application;
    EXPECT_EQ(source->SourceState, QAVP_Active) << k.type;
  }
}

TEST(LinkSteps, FailedOnlineLeavesTheSourceReady) {
  ScriptedCollector c;
  Model m(c);
  c.Answer(QAVP_DP_ONLINE, {QAVP_DCH_SEND_FAILED});
  c.Run(m.source, QAVP_Ready);
  EXPECT_EQ(m.source->SourceState, QAVP_Ready);
  EXPECT_EQ(m.source->Handle, 0u);
}

TEST(CollectorRequests, FourByteMessageIsRefused) {
  ScriptedCollector c;
  uint8_t message[4] = {0, 0, 0, 4};
  c.comm()->TransSeqNumb = 9;
  QAVP_DCHsendAndReceive(4, message, c.comm(), 0, 5);
  EXPECT_TRUE(c.sent.empty());
  EXPECT_EQ(c.comm()->TransSeqNumb, 0);
}

TEST(CollectorRequests, SendAgainRepeatsTheSameRequestWithinABound) {
  ScriptedCollector c;
  Model m(c);
  m.source->Handle = 77;
  c.Answer(QAVP_DP_OFFLINE, {QAVP_DCH_SEND_AGAIN, QAVP_DCH_SEND_AGAIN, QAVP_DCH_OK});
  QAVP_DoDPoffline(m.source, c.comm());
  ASSERT_EQ(c.Count(QAVP_DP_OFFLINE), 3);
  EXPECT_EQ(c.sent[0].bytes, c.sent[2].bytes);
  EXPECT_EQ(c.comm()->status, QAVP_DCH_OK);
  EXPECT_EQ(m.source->Handle, 0u);

  // A collector that never stops asking does not hold the link.
  c.sent.clear();
  m.source->Handle = 78;
  c.Answer(QAVP_DP_OFFLINE, std::vector<int>(200, QAVP_DCH_SEND_AGAIN));
  QAVP_DoDPoffline(m.source, c.comm());
  EXPECT_EQ(c.Count(QAVP_DP_OFFLINE), xdpudp::kMaxSendAgain);
  EXPECT_EQ(c.comm()->status, QAVP_DCH_SEND_FAILED);
  EXPECT_EQ(m.source->Handle, 78u);
}

TEST(CollectorRequests, OfflineWithoutHandleSendsNothingAndFreesTheRateLists) {
  ScriptedCollector c;
  Model m(c);
  for (int i = 0; i < 2; ++i) {
    auto* list = static_cast<AttributeEntry*>(QAV0_GetStorage(QAVP_AttributeEntrySize(8)));
    list->pNextRate = m.source->pATRkeyRate;
    m.source->pATRkeyRate = list;
  }
  QAVP_DoDPoffline(m.source, c.comm());
  EXPECT_TRUE(c.sent.empty());
  EXPECT_EQ(c.comm()->status, QAVP_DCH_OK);
  EXPECT_EQ(m.source->pATRkeyRate, nullptr);  // freed: the leak check would see them
}

TEST(CollectorRequests, RedirectedSourceTakesTheFirstSourcesHandle) {
  ScriptedCollector c;
  Model m(c);
  SourceEntry* redirected = c.Source(m.table);
  redirected->RedirectedSource = 1;
  redirected->pOwnTask = nullptr;  // a redirected source's task is released with it
  QAVP_DoDPonline(redirected, c.comm());
  EXPECT_NE(m.source->Handle, 0u);
  EXPECT_EQ(redirected->Handle, m.source->Handle);

  // An unnamed source that is not redirected shares it too, and the first source keeps
  // its one entry: no second number for the same node.
  uint32_t shared = m.source->Handle;
  SourceEntry* plain = c.Source(m.table);
  QAVP_DoDPonline(plain, c.comm());
  EXPECT_EQ(plain->Handle, shared);
  EXPECT_EQ(m.source->Handle, shared);
  int entries = 0;
  for (GNXhandleEntry* e = c.comm()->pDPAB->pFirstGNXhandle; e != nullptr; e = e->pNext) ++entries;
  EXPECT_EQ(entries, 1);

  // With multipleSources each source is numbered on its own.
  m.table->MultipleSources = 1;
  SourceEntry* own = c.Source(m.table);
  QAVP_DoDPonline(own, c.comm());
  EXPECT_NE(own->Handle, 0u);
  EXPECT_NE(own->Handle, m.source->Handle);
}

TEST(CollectorRequests, OnlineCarriesNamesFlagAndHostInfo) {
  ScriptedCollector c;
  Model m(c);
  QAVP_DoDPonline(m.source, c.comm());
  ASSERT_EQ(c.sent.size(), 1u);
  std::string bytes(c.sent[0].bytes.begin(), c.sent[0].bytes.end());
  EXPECT_NE(bytes.find("APPL"), std::string::npos);
  EXPECT_NE(bytes.find("T1"), std::string::npos);
  EXPECT_NE(bytes.find("~"), std::string::npos);  // HOSTINFO: the system's name and "~"
}

TEST(CollectorRequests, BufferSizeOfASource) {
  ScriptedCollector c;
  Model m(c);
  EXPECT_EQ(QAVP_ComputeDCHbufferSize(m.source), 1024);
  c.Attribute(m.source, "Long", "D", "2000");
  EXPECT_EQ(QAVP_ComputeDCHbufferSize(m.source), 32 + (16 + 4 + 12) + (2000 + 4 + 12));
}

}  // namespace
