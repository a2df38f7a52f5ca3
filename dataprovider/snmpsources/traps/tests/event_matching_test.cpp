// Which event class a notification reaches: the subnode copies of groups with a subnode
// type come first (by identifier and, with "match", by the subnode's SNMP_HOST), then the
// groups without one.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dp_harness.h"
#include "gnxhost_host/subnode_manager.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/utilities.h"
#include "gnxhost_snmp_traps/snmp_event_query_class.h"
#include "qtest/free_port.h"

namespace dptest {
namespace {

using namespace gnxhost;

constexpr const char* kDefinition = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc" internalAgentVersion="3"/>
  <metadata>
    <ag name="Disco" table="KXDDISC" discovery_attribute_group="true"><attr name="TIMESTAMP" type="1" size="16"/></ag>
    <ag name="Matched" table="KXDMATC" subnode_type="XDS"><attr name="TIMESTAMP" type="1" size="16"/></ag>
    <ag name="Unmatched" table="KXDUNMA" subnode_type="XDS"><attr name="TIMESTAMP" type="1" size="16"/></ag>
    <ag name="Plain" table="KXDPLAI"><attr name="TIMESTAMP" type="1" size="16"/></ag>
  </metadata>
  <test_query name="Disco">
    <metric name="Subnode_Key" type="STRING_DATA" key="true" size="32"/>
    <metric name="Subnode_Type" type="STRING_DATA" size="4"/>
    <metric name="Subnode_Affinity" type="STRING_DATA" size="44"/>
    <metric name="Subnode_Version" type="STRING_DATA" size="12"/>
  </test_query>
  <snmp_event app="KXDAGENT" ag="Plain" name="2,1.3.6.1.4.1.99-17,1.3.6.1.4.1.98-3">
    <metric name="Generic" type="NUMERIC_DATA" oid="generic"/>
  </snmp_event>
  <snmp_event app="KXDAGENT" ag="Matched" name="2,1.3.6.1.4.1.99-5" match="true">
    <metric name="Generic" type="NUMERIC_DATA" oid="generic"/>
  </snmp_event>
  <snmp_event app="KXDAGENT" ag="Unmatched" name="1.3.6.1.4.1.98-3">
    <metric name="Generic" type="NUMERIC_DATA" oid="generic"/>
  </snmp_event>
</agent>)";

class SnmpEventMatching : public DataProviderTest {
 protected:
  void SetUp() override {
    DataProviderTest::SetUp();
    ConfigMap& config = ConfigMap::instance();
    config.setConfigurationProperty("XDP_SNMPEVENT_PORT",
                                    std::to_string(qtest::FreeLoopbackPort(SOCK_DGRAM)).c_str());
  }
  // The definition, then three subnodes of its product: two with an agent address, the
  // third without.
  void Load() {
    load(kDefinition);
    ConfigMap& config = ConfigMap::instance();
    const std::string base = getConfigurationProperty("XDP_PRODUCT_CODE").value_or("") + "_XDS_";
    for (const auto& [name, value] : {std::pair{"COUNT", "3"},
                                      {"IDLABEL_1", "host1"},
                                      {"SNMP_HOST_1", "127.0.0.1"},
                                      {"IDLABEL_2", "host2"},
                                      {"SNMP_HOST_2", "127.0.0.2"},
                                      {"IDLABEL_3", "host3"}}) {
      config.setConfigurationProperty((base + name).c_str(), value);
    }
  }
  void TearDown() override {
    snmpStopTrapReceiver();
    DataProviderTest::TearDown();
  }

  // The group and subnode key of the class the notification reaches ("" for none).
  std::string Match(const char* enterprise, int32_t generic, int32_t specific, const char* sender) {
    const MatchedEventClass found = getMatchingEventClass(enterprise, generic, specific, sender);
    if (!found) return "";
    const std::string group = found->getAttributeGroup();
    return found->getSubnodeKey() ? group + "@" + found->getSubnodeKey() : group;
  }
};

TEST_F(SnmpEventMatching, SubnodeCopiesFirstThenGroupsWithoutSubnodeType) {
  Load();
  ScriptedQueryClass* disco = scripted("Disco");
  ASSERT_NE(nullptr, disco);
  std::vector<ScriptedRow> rows;
  for (const char* key : {"host1", "host2", "host3"}) {
    rows.push_back({{std::string(key), std::string("XDS"), std::string("%XDS.SUBNODE"),
                     std::string("06.01")}});
  }
  disco->push(rows);
  disco->collectData(nullptr);
  SubnodeManager& subnodes = SubnodeManager::getSubnodeManager();
  subnodes.acquireLock();
  subnodes.discoveryAttributeGroupWasUpdated(disco);
  const size_t copies = subnodes.getAllSubnodeQueryClasses(getAttributeGroupMeta("Matched")).size();
  subnodes.releaseLock();
  ASSERT_EQ(3u, copies);

  struct Case {
    const char* what;
    const char* enterprise;
    int32_t generic, specific;
    const char* sender;
    const char* reaches;
  };
  const Case cases[] = {
      {"linkDown from the first subnode's agent", "1.3.6.1.6.3.1.1.5", 2, 0, "127.0.0.1",
       "Matched@host1"},
      {"linkDown from the second subnode's agent", "1.3.6.1.6.3.1.1.5", 2, 0, "127.0.0.2",
       "Matched@host2"},
      {"linkDown from no subnode's agent falls to the plain group", "1.3.6.1.6.3.1.1.5", 2, 0,
       "127.0.0.9", "Plain"},
      {"a subnode's agent, a trap only the plain group names", "1.3.6.1.4.1.99", 6, 17, "127.0.0.2",
       "Plain"},
      {"enterprise trap of the subnode groups", "1.3.6.1.4.1.99", 6, 5, "127.0.0.2",
       "Matched@host2"},
      {"enterprise trap of no subnode's agent", "1.3.6.1.4.1.99", 6, 5, "127.0.0.9", ""},
      {"without match any sender reaches the first copy", "1.3.6.1.4.1.98", 6, 3, "127.0.0.9",
       "Unmatched@host1"},
      {"no group names it", "1.3.6.1.6.3.1.1.5", 4, 0, "127.0.0.1", ""},
      {"no sender address", "1.3.6.1.6.3.1.1.5", 2, 0, "", "Plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.reaches, Match(c.enterprise, c.generic, c.specific, c.sender));
  }
}

// A discovery update drops the subnode a notification just matched, and the collector of
// subnode copies runs at once: the matched copy stays alive until its row is made.
TEST_F(SnmpEventMatching, ASubnodeDroppedWhileItsNotificationIsHandledStaysAliveUntilTheRow) {
  Load();
  ScriptedQueryClass* disco = scripted("Disco");
  ASSERT_NE(nullptr, disco);
  auto announce = [disco](std::vector<const char*> keys) {
    std::vector<ScriptedRow> rows;
    for (const char* key : keys) {
      rows.push_back({{std::string(key), std::string("XDS"), std::string("%XDS.SUBNODE"),
                       std::string("06.01")}});
    }
    disco->push(rows);
    disco->collectData(nullptr);
    SubnodeManager& subnodes = SubnodeManager::getSubnodeManager();
    subnodes.acquireLock();
    subnodes.discoveryAttributeGroupWasUpdated(disco);
    subnodes.releaseLock();
  };
  announce({"host1", "host2"});
  std::atomic<bool> done{false};
  int deleted = 0;
  std::thread deleter([&] {
    SubnodeManager& subnodes = SubnodeManager::getSubnodeManager();
    for (int round = 0; round < 1500; ++round) {
      announce({"host2"});
      deleted += subnodes.collectZombies();
      announce({"host1", "host2"});
    }
    done = true;
  });
  int matched = 0;
  while (!done) {
    MatchedEventClass found = getMatchingEventClass("1.3.6.1.6.3.1.1.5", 2, 0, "127.0.0.1");
    if (!found || found->getSubnodeKey() == nullptr) continue;
    // Everything a row is made of, read after the manager's lock is gone.
    EXPECT_STREQ("host1", found->getSubnodeKey());
    std::unique_ptr<ResultInstance> row =
        createResultInstance(*found.get(), "127.0.0.1", "1.3.6.1.6.3.1.1.5", 2, 0, nullptr, 0);
    EXPECT_EQ(found->getMetricCount(), row->getExpectedMetricCount());
    ++matched;
  }
  deleter.join();
  EXPECT_GT(matched, 0);
  EXPECT_GT(deleted, 0);
  // Nothing holds a copy any more: every dropped one goes.
  SubnodeManager::getSubnodeManager().collectZombies();
  EXPECT_EQ(0u, SubnodeManager::getSubnodeManager().zombieCount());
}

TEST_F(SnmpEventMatching, SubnodeAddressNeedsTheSubnodesAgent) {
  Load();
  auto* matched = dynamic_cast<SNMPEventQueryClass*>(
      Utilities::getClientClassList()->getClientClass("Matched"));
  auto* unmatched = dynamic_cast<SNMPEventQueryClass*>(
      Utilities::getClientClassList()->getClientClass("Unmatched"));
  ASSERT_NE(nullptr, matched);
  ASSERT_NE(nullptr, unmatched);
  struct Case {
    const SNMPEventQueryClass* group;
    const char* sender;
    const char* key;
    bool match;
  };
  const Case cases[] = {
      {matched, "127.0.0.1", "host1", true},
      {matched, "127.0.0.2", "host1", false},
      {matched, "127.0.0.2", "host2", true},
      {matched, "127.0.0.1", "host3", false},   // no SNMP_HOST
      {matched, "127.0.0.1", "nosuch", false},  // not configured at all
      {matched, nullptr, "host1", false},
      {unmatched, "127.0.0.9", "host3", true},  // "match" off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + (c.sender ? c.sender : "(none)"));
    EXPECT_EQ(c.match, matchSubnodeAddress(*c.group, c.sender, c.key));
  }
}

}  // namespace
}  // namespace dptest
