// The collector thread of subnode copies with GNX_DP_GARBAGE_COLLECTION_INTERVAL=1 (set by
// the test's environment): the interval is raised to its lower bound of 10 seconds.
#include <chrono>
#include <thread>

#include "dp_harness.h"
#include "gnxhost_host/subnode_manager.h"
#include "qtest/trace_capture.h"

namespace dptest {
namespace {

using namespace gnxhost;

constexpr const char* kDefinition = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc" internalAgentVersion="3"/>
  <metadata>
    <ag name="Disco" table="KXDDISC" discovery_attribute_group="true"><attr name="TIMESTAMP" type="1" size="16"/></ag>
    <ag name="Inst" table="KXDINST" subnode_type="XDS"><attr name="TIMESTAMP" type="1" size="16"/></ag>
  </metadata>
  <test_query name="Disco">
    <metric name="Subnode_Key" type="STRING_DATA" key="true" size="32"/>
    <metric name="Subnode_Type" type="STRING_DATA" size="4"/>
    <metric name="Subnode_Affinity" type="STRING_DATA" size="44"/>
    <metric name="Subnode_Version" type="STRING_DATA" size="12"/>
  </test_query>
  <test_query name="Inst"><metric name="Name" type="STRING_DATA" key="true" size="16"/></test_query>
</agent>)";

class Collector : public DataProviderTest {};

TEST_F(Collector, DeletesCopiesAtItsLowerBoundOfTenSeconds) {
  load(kDefinition);
  SubnodeManager manager;
  auto update = [&](std::vector<ScriptedRow> rows) {
    ScriptedQueryClass* disco = scripted("Disco");
    disco->push(std::move(rows));
    disco->clearResultSet();
    disco->collectData(nullptr);
    manager.acquireLock();
    manager.discoveryAttributeGroupWasUpdated(disco);
    manager.releaseLock();
  };
  auto zombies = [&] {
    manager.acquireLock();
    size_t n = manager.zombieCount();
    manager.releaseLock();
    return n;
  };
  update({{{std::string("host1"), std::string("XDS"), std::string("%XDS.SUBNODE"),
            std::string("06.01")}}});
  update({});
  ASSERT_EQ(1u, zombies());
  qtest::TraceCapture trace("ALL");
  auto started = std::chrono::steady_clock::now();
  manager.startZombieKiller();
  EXPECT_TRUE(trace.Has("Initiating garbage collection with interval of 10 seconds"))
      << trace.Text();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(1u, zombies()) << "collected before its lower bound";
  EXPECT_TRUE(waitUntil([&] { return zombies() == 0; }, 15));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
}  // namespace dptest
