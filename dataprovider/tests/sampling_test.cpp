// Request sampling with the data provider's own request class, the subnode manager, and
// the refresh thread's walk over subnode copies.
#include <chrono>
#include <thread>

#include "dp_harness.h"
#include "gnxhost_host/refresh_thread.h"
#include "gnxhost_host/sampling_request.h"
#include "gnxhost_host/sampling_resources.h"
#include "gnxhost_host/subnode_manager.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/utf8_string.h"
#include "qtest/trace_capture.h"

namespace dptest {
namespace {

using namespace gnxhost;

constexpr const char* kDefinition = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc" internalAgentVersion="3"/>
  <metadata>
    <ag name="Req" table="KXDREQ">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Name" type="1" size="16"/>
      <attr name="Count" type="0" size="4"/>
      <receive_req name="_REQ_TYPE"/><receive_req name="_FILTER"/><receive_req name="Name"/>
    </ag>
    <ag name="Plain" table="KXDPLAIN">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Name" type="1" size="16"/>
      <attr name="Count" type="0" size="4"/>
    </ag>
    <ag name="Disco" table="KXDDISC" discovery_attribute_group="true">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Subnode_MSN" type="1" size="32"/>
      <attr name="Subnode_Key" type="1" size="32"/><attr name="Subnode_Type" type="1" size="4"/>
      <attr name="Subnode_Affinity" type="1" size="44"/><attr name="Subnode_Version" type="1" size="12"/>
    </ag>
    <ag name="Inst" table="KXDINST" subnode_type="XDS">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Name" type="1" size="16"/>
    </ag>
  </metadata>
  <test_query name="Req">
    <metric name="Name" type="STRING_DATA" key="true" visible="true" size="16"/>
    <metric name="Count" type="NUMERIC_DATA" visible="true"/>
  </test_query>
  <test_query name="Plain">
    <metric name="Name" type="STRING_DATA" key="true" visible="true" size="16"/>
    <metric name="Count" type="NUMERIC_DATA" visible="true"/>
  </test_query>
  <test_query name="Disco">
    <metric name="Subnode_MSN" type="STRING_DATA" visible="true" size="32"/>
    <metric name="Subnode_Key" type="STRING_DATA" key="true" visible="true" size="32"/>
    <metric name="Subnode_Type" type="STRING_DATA" visible="true" size="4"/>
    <metric name="Subnode_Affinity" type="STRING_DATA" visible="true" size="44"/>
    <metric name="Subnode_Version" type="STRING_DATA" visible="true" size="12"/>
  </test_query>
  <test_query name="Inst">
    <metric name="Name" type="STRING_DATA" key="true" visible="true" size="16"/>
  </test_query>
</agent>)";

vexo* MakeGenericAgent(StartDetail d, ContextInfo* c, GenericAgentManager* m) {
  return newGenericAgentRequest(std::move(d), c, m);
}

class Sampling : public DataProviderTest {
 protected:
  void SetUp() override {
    DataProviderTest::SetUp();
    load(kDefinition, MakeGenericAgent);
  }
  void TearDown() override {
    DataProviderTest::TearDown();
    setSamplingResources(SamplingResources{});
  }
  static std::vector<std::string> Names(const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<std::string> names;
    for (const auto& r : rows) names.emplace_back(reinterpret_cast<const char*>(r.data()) + 48, 16);
    for (std::string& n : names) n.erase(n.find_last_not_of(' ') + 1);
    return names;
  }
};

// Thresholds as the server sends them: an AND marker first makes the list an AND list.
TEST_F(Sampling, RequestInformationCarriesTypeFilterAndColumnValues) {
  struct Case {
    const char* name;
    _IntfSampleType type;
    std::vector<Threshold> thresholds;
    const char* req_type;
    const char* filter;
    const char* name_value;
    const char* name_logical;  // its logical operator's text
  };
  const Case cases[] = {
      {"or list",
       IntfException,
       {{1, "Name", "abc"}, {6, "Count", "5"}},
       "NON_HISTORICAL_SITUATION",
       "((Name EQ 'abc') ) OR ((Count GT 5) )",
       "abc",
       "OR"},
      {"and list",
       IntfException,
       {{8, "", ""}, {1, "Name", "abc"}, {6, "Count", "5"}},
       "NON_HISTORICAL_SITUATION",
       "((Name EQ 'abc')  AND (Count GT 5) )",
       "abc",
       "AND"},
      // An apostrophe in a value cannot end the text constant of the filter.
      // The last element's logical operator is code 0.
      {"apostrophe",
       IntfDemand,
       {{2, "Name", "o'brien"}},
       "DEMAND",
       "((Name NE 'o''brien') )",
       "o'brien",
       "None"},
  };
  for (const Case& c : cases) {
    auto* q = scripted("Req");
    std::map<std::string, RequestInfoList> before = q->requestInfoSeen();
    int removed = q->removedRequestInfo();
    uint32_t id = start("Req", c.type, c.thresholds);
    // A report ends by itself after its sample: its information may be gone already.
    ASSERT_TRUE(waitUntil([&] { return q->requestInfoSeen().size() == before.size() + 1; }))
        << c.name;
    RequestInfoList info;
    for (const auto& [request, list] : q->requestInfoSeen())
      if (before.count(request) == 0) info = list;
    ASSERT_NE(info.find("_REQ_TYPE"), nullptr) << c.name;
    EXPECT_EQ(c.req_type, info.find("_REQ_TYPE")->value) << c.name;
    ASSERT_NE(info.find("_FILTER"), nullptr) << c.name;
    EXPECT_EQ(c.filter, info.find("_FILTER")->value) << c.name;
    const RequestInfoEntry* name = info.find("Name");
    ASSERT_NE(name, nullptr) << c.name;
    EXPECT_EQ(c.name_value, name->value) << c.name;
    EXPECT_EQ(std::optional<std::string>(c.name_logical), name->logical) << c.name;
    // Count was not asked for.
    EXPECT_EQ(info.find("Count"), nullptr) << c.name;
    // The request takes its information back when it stops.
    ContextInfo context{id, recorder().handle(id)};
    RemoteManager::Stop(&context);
    EXPECT_TRUE(waitUntil([&] {
      return q->removedRequestInfo() == removed + 1 && q->requestInfo().empty();
    })) << c.name;
  }
}

TEST_F(Sampling, SituationsInsertOnlyRowsThatMeetTheirThresholds) {
  scripted("Plain")->push(
      {{{std::string("a"), 1}}, {{std::string("b"), 10}}, {{std::string("c"), 100}}});
  uint32_t report = request("Plain", IntfDemand);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Names(server->sentRows(report)));
  uint32_t situation = request("Plain", IntfException, {{6, "Count", "5"}});
  // Every sample (the situation may have run more than once) sends the same two rows.
  std::vector<std::string> sent = Names(server->sentRows(situation));
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(0u, sent.size() % 2);
  for (size_t i = 0; i + 1 < sent.size(); i += 2)
    EXPECT_EQ((std::vector<std::string>{"b", "c"}),
              std::vector<std::string>(sent.begin() + i, sent.begin() + i + 2));
}

// Once the loader has ended sampling, a sample the framework still starts touches no query
// class (they may be gone); setting the resources again lets samples collect.
TEST_F(Sampling, SampleAfterTheEndOfSamplingLeavesTheClassesAlone) {
  scripted("Plain")->push({{{std::string("a"), 1}}});
  endSampling();
  uint32_t ended = request("Plain", IntfDemand);
  EXPECT_TRUE(server->sentRows(ended).empty());
  setSamplingResources(SamplingResources{});
  uint32_t again = request("Plain", IntfDemand);
  EXPECT_EQ((std::vector<std::string>{"a"}), Names(server->sentRows(again)));
}

TEST_F(Sampling, ImpatientSampleSendsCachedRowsAfterItsTimeOutAndQueuesOneJob) {
  // One pool thread, held by a job that waits for the test.
  auto pool = std::make_unique<ThreadPool>(1);
  std::mutex gate;
  gate.lock();
  struct Blocker : ThreadPoolJob {
    std::mutex* gate;
    void execute() override {
      gate->lock();
      gate->unlock();
    }
  };
  auto blocker = std::make_unique<Blocker>();
  blocker->gate = &gate;
  pool->submitJob(std::move(blocker));
  setSamplingResources({pool.get(), 2, &Clock::system(), 50});

  ScriptedQueryClass* q = scripted("Plain");
  q->push({{{std::string("cached"), 1}}});
  q->push({{{std::string("fresh"), 2}}});
  q->collectData(nullptr);
  clock.advance(120);  // the cache has expired
  qtest::TraceCapture trace("ALL");
  auto started = std::chrono::steady_clock::now();
  uint32_t id = request("Plain", IntfDemand);
  auto waited = std::chrono::steady_clock::now() - started;
  // Two whole seconds of the clock have passed: more than one second of waiting.
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_EQ((std::vector<std::string>{"cached"}), Names(server->sentRows(id)));
  EXPECT_TRUE(trace.Has("Got impatient: returning older cached data for Primary:DPHOST:XX:Plain"))
      << trace.Text();
  // The sample's job waits behind the blocker and holds the queued mark.
  EXPECT_EQ(1, pool->statistics().queue_length);
  EXPECT_TRUE(q->isOnThreadPoolQueue());
  EXPECT_EQ(1, q->collections());
  gate.unlock();
  EXPECT_TRUE(waitUntil([&] { return !q->isOnThreadPoolQueue(); }));
  EXPECT_EQ(2, q->collections());
  pool.reset();
}

TEST(SubnodeNames, ManagedSystemNamesAndKeys) {
  struct NameCase {
    const char* application;
    const char* key;
    const char* type;
    const char* msn;
  };
  const NameCase names[] = {
      {"ABC", "host1", "XY1", "BC:host1:XY1"},
      {"ab", "k", "type", "AB:k:typ"},
      {"ABC", "123456789012345678901234567890", "XYZ", "BC:1234567890123456789012345:XYZ"},
      {"ABC", nullptr, "XYZ", ""},
  };
  for (const NameCase& c : names)
    EXPECT_EQ(c.msn, SubnodeManager::generateSubnodeManagedSystemName(c.application, c.key, c.type))
        << c.msn;
  EXPECT_EQ(32u, SubnodeManager::generateSubnodeManagedSystemName(
                     "ABC", std::string(30, 'k').c_str(), "XYZ")
                     .size());
  const std::pair<const char*, const char*> keys[] = {{"BC:host1:XY1", "host1"},
                                                      {"BC:a:b:XY1", "a:b"},
                                                      {"BC:k:XY1", "k"},
                                                      {"BC::XY1", ""},
                                                      {"BCXY1", ""}};
  for (const auto& [msn, key] : keys)
    EXPECT_EQ(key, SubnodeManager::getSubnodeKeyFromManagedSystemName(msn)) << msn;
}

class Subnodes : public Sampling {
 protected:
  ScriptedRow Discovered(const char* key, const char* affinity = "%XDS.SUBNODE") {
    return {{std::string(""), std::string(key), std::string("XDS"), std::string(affinity),
             std::string("06.01")}};
  }
  // Collects the discovery group with the rows and reconciles.
  void Update(SubnodeManager& manager, std::vector<ScriptedRow> rows) {
    ScriptedQueryClass* disco = scripted("Disco");
    disco->push(std::move(rows));
    disco->clearResultSet();
    disco->collectData(nullptr);
    manager.acquireLock();
    manager.discoveryAttributeGroupWasUpdated(disco);
    manager.releaseLock();
  }
};

TEST_F(Subnodes, DiscoveryRowsRegisterAndRemoveSubnodesWithTheirCopies) {
  SubnodeManager manager;
  qtest::TraceCapture trace("ALL");
  Update(manager, {Discovered("host1"), Discovered("host2")});
  manager.acquireLock();
  EXPECT_TRUE(manager.isManagingSubnode("XD:host1:XDS"));
  EXPECT_TRUE(manager.isManagingSubnode("XD:host2:XDS"));
  std::vector<ZJClientClass*> copies = manager.getAllSubnodeQueryClasses("Inst");
  ASSERT_EQ(2u, copies.size());
  ZJClientClass* host2 =
      manager.getSubnodeQueryClass("XD:host2:XDS", getAttributeGroupMeta("Inst"));
  ASSERT_NE(host2, nullptr);
  EXPECT_STREQ("host2", host2->getSubnodeKey());
  EXPECT_EQ(host2, manager.getSubnodeQueryClassByKey("host2", getAttributeGroupMeta("Inst")));
  manager.releaseLock();
  // The discovery rows carry their names.
  ResultsManager* disco = scripted("Disco");
  auto* row = static_cast<ResultInstance*>(disco->getResultInstanceCursor().getCurrentElement());
  std::unique_ptr<UTF8String> owned;
  EXPECT_STREQ("XD:host1:XDS",
               row->getResultMetric("Subnode_MSN")->toUTF8String(&owned)->getUTF8Value());

  // The same rows again register nothing new.
  Update(manager, {Discovered("host1"), Discovered("host2")});
  EXPECT_EQ(2, trace.Count("Registering subnode with msn="));

  // A vanished row deregisters its subnode; its copy waits for the collector.
  Update(manager, {Discovered("host1")});
  manager.acquireLock();
  EXPECT_FALSE(manager.isManagingSubnode("XD:host2:XDS"));
  EXPECT_EQ(1u, manager.getAllSubnodeQueryClasses("Inst").size());
  EXPECT_EQ(1u, manager.zombieCount());
  EXPECT_TRUE(host2->isZombie());
  manager.releaseLock();
  // Still queued on the pool: it survives the interval.
  host2->setOnThreadPoolQueue(true);
  EXPECT_EQ(0, manager.collectZombies());
  host2->setOnThreadPoolQueue(false);
  EXPECT_EQ(1, manager.collectZombies());
  EXPECT_EQ(0u, manager.zombieCount());
}

TEST_F(Subnodes, RefusedRegistrationIsRetriedAtTheNextUpdate) {
  SubnodeManager manager;
  // An empty affinity is refused with 7 by the framework: nothing is recorded.
  Update(manager, {Discovered("host1", "")});
  manager.acquireLock();
  EXPECT_FALSE(manager.isManagingSubnode("XD:host1:XDS"));
  manager.releaseLock();
  Update(manager, {Discovered("host1")});
  manager.acquireLock();
  EXPECT_TRUE(manager.isManagingSubnode("XD:host1:XDS"));
  manager.releaseLock();
}

TEST_F(Subnodes, ReferencedZombieIsDeletedInALaterCycleOfTheSameInterval) {
  SubnodeManager manager;
  Update(manager, {Discovered("host1"), Discovered("host2")});
  manager.acquireLock();
  auto* one = dynamic_cast<ScriptedQueryClass*>(manager.getAllSubnodeQueryClasses("Inst")[0]);
  ZJClientClass* two = manager.getAllSubnodeQueryClasses("Inst")[1];
  manager.releaseLock();
  ASSERT_NE(one, nullptr);
  one->refers_to = two;  // as a join copy refers to the group it reads
  Update(manager, {});
  EXPECT_EQ(2u, manager.zombieCount());
  qtest::TraceCapture trace("ALL");
  EXPECT_EQ(2, manager.collectZombies());
  // The first cycle deletes the referrer only, the second the group it read, and a third
  // finds nothing left to delete.
  EXPECT_EQ(3, trace.Count("Starting garbage collection cycle"));
  std::string text = trace.Text();
  size_t first_delete = text.find("is quiescent-- deleting");
  size_t second_cycle = text.find("Starting garbage collection cycle",
                                  text.find("Starting garbage collection cycle") + 1);
  EXPECT_LT(first_delete, second_cycle);
  EXPECT_EQ(1, trace.Count("found on referees list, is not a root"));
}

// A history sample finds a copy that the refresh job has queued and waits for its fresh
// rows; meanwhile the job ends and the subnode goes. The collector leaves the copy to the
// sample, which sends from it, and frees it in its next pass.
TEST_F(Subnodes, ACopyDeregisteredDuringASampleLivesUntilTheSampleHasSent) {
  SubnodeManager& manager = SubnodeManager::getSubnodeManager();
  auto pool = std::make_unique<ThreadPool>(1);
  // The sample waits up to 5 s for fresh rows: the window in which the subnode goes.
  setSamplingResources({pool.get(), 5, &Clock::system(), 20});
  Update(manager, {Discovered("host1")});
  manager.acquireLock();
  ZJClientClass* copy = manager.getSubnodeQueryClass("XD:host1:XDS", getAttributeGroupMeta("Inst"));
  manager.releaseLock();
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->markOnThreadPoolQueue()) << "the refresh job's mark";

  qtest::TraceCapture trace("ALL");
  start("Inst", IntfDemand, {}, "HIST(WAREHOUSE)");
  ASSERT_TRUE(waitUntil([&] { return trace.Has("time remaining until timeout"); })) << trace.Text();
  copy->setOnThreadPoolQueue(false);  // the refresh job has run
  Update(manager, {});
  ASSERT_EQ(1u, [&] {
    manager.acquireLock();
    size_t zombies = manager.zombieCount();
    manager.releaseLock();
    return zombies;
  }());
  EXPECT_EQ(0, manager.collectZombies()) << "freed under the sample that holds it";
  EXPECT_TRUE(waitUntil([&] {
    return trace.Has("Got impatient: returning older cached data for XD:host1:XDS");
  })) << trace.Text();
  int freed = 0;
  EXPECT_TRUE(waitUntil([&] { return (freed += manager.collectZombies()) == 1; }))
      << "the sample let it go";
}

TEST_F(Subnodes, RefreshCollectsEachSubnodeCopyNeverTheGroupItself) {
  SubnodeManager manager;
  Update(manager, {Discovered("host1"), Discovered("host2")});
  ScriptedQueryClass* base = scripted("Inst");
  base->setRefreshInterval(60);
  RefreshThread refresh(0, {base}, clock, nullptr, std::nullopt, &manager);
  ASSERT_EQ(1u, refresh.queue().size());
  manager.acquireLock();
  std::vector<ZJClientClass*> copies = manager.getAllSubnodeQueryClasses("Inst");
  manager.releaseLock();
  for (ZJClientClass* c : copies) EXPECT_EQ(60, c->getRefreshInterval());
  clock.advance(60);
  ASSERT_TRUE(refresh.runOnce([](int64_t) {}));
  EXPECT_EQ(0, base->collections());
  for (ZJClientClass* c : copies)
    EXPECT_EQ(1, dynamic_cast<ScriptedQueryClass*>(c)->collections()) << c->getSubnodeKey();
}

}  // namespace
}  // namespace dptest
