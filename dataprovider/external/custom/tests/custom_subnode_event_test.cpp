// An event a client sends for a subnode reaches that subnode's copy of the group, which the
// subnode manager made when a discovery group named the subnode.
#include <chrono>
#include <thread>

#include "custom_peer_fixture.h"
#include "dp_harness.h"
#include "gnxhost_host/subnode_manager.h"

namespace dptest {
namespace {

using namespace gnxhost;

constexpr const char* kDefinition = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc" internalAgentVersion="3"/>
  <metadata>
    <ag name="Disco" table="KXDDISC" discovery_attribute_group="true"><attr name="TIMESTAMP" type="1" size="16"/></ag>
    <ag name="Inst" table="KXDINST" subnode_type="XDS"><attr name="TIMESTAMP" type="1" size="16"/></ag>
  </metadata>
  <custom_provider_client_list><custom_provider_client name="client"/></custom_provider_client_list>
  <test_query name="Disco">
    <metric name="Subnode_Key" type="STRING_DATA" key="true" size="32"/>
    <metric name="Subnode_Type" type="STRING_DATA" size="4"/>
    <metric name="Subnode_Affinity" type="STRING_DATA" size="44"/>
    <metric name="Subnode_Version" type="STRING_DATA" size="12"/>
  </test_query>
  <custom app="KXDAGENT" ag="Inst" client_name="client">
    <metric name="Name" type="STRING_DATA" key="true" size="16"/>
  </custom>
</agent>)";

class CustomSubnodeEvents : public DataProviderTest {};

TEST_F(CustomSubnodeEvents, ReachTheSubnodeCopy) {
  load(kDefinition);
  auto* main_node =
      dynamic_cast<CustomQueryClass*>(Utilities::getClientClassList()->getClientClass("Inst"));
  ASSERT_NE(nullptr, main_node);
  main_node->setPureEventBased(true);
  SubnodeManager& subnodes = SubnodeManager::getSubnodeManager();
  ScriptedQueryClass* disco = scripted("Disco");
  disco->push({{{std::string("host1"), std::string("XDS"), std::string("%XDS.SUBNODE"),
                 std::string("06.01")}}});
  disco->collectData(nullptr);
  subnodes.acquireLock();
  subnodes.discoveryAttributeGroupWasUpdated(disco);
  auto* copy = dynamic_cast<CustomQueryClass*>(
      subnodes.getSubnodeQueryClassByKey("host1", main_node->getAttributeGroupMeta()));
  subnodes.releaseLock();
  ASSERT_NE(nullptr, copy);
  ASSERT_NE(copy, main_node);

  CustomProviderServer* server = CustomProviderServer::getCPS();
  ASSERT_NE(nullptr, server);
  std::string dir = qtest::NamedDirectory("subnode", true);
  gnxhost::testing::Client client(server->port(), "{\"groups\": [[\"Inst\", \"1\"]]}", dir);
  ASSERT_NE("", client.WaitFor("READY"));
  client.Send("event {\"group\": \"Inst\", \"subnode\": \"host1\", \"rows\": [[\"s\"]]}");
  client.Send("event {\"group\": \"Inst\", \"subnode\": \"nosuch\", \"rows\": [[\"t\"]]}");
  EXPECT_TRUE(waitUntil([&] { return copy->getPureEventCacheCount() == 1; }, 10));
  EXPECT_EQ(0, main_node->getPureEventCacheCount()) << "not the main node's";
  EXPECT_EQ(kObjectActive, copy->getPerfErrorCode());
}

}  // namespace
}  // namespace dptest
