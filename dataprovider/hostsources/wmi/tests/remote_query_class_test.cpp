// The "remote" element's group: cluster nodes from a local query, each node's remote
// class, rows named by full path with the node name first; nodes that are down, hosts
// that refuse, "_Total" rows, missing properties, and the local stages' error codes.
#include "gnxhost_wmi/remote_query_class.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_wmi/wmi_codes.h"
#include "qtest/trace_capture.h"
#include "wbem/records.h"
#include "wbem_fixtures/providers.h"
#include "wmi_fixture.h"

namespace gnxhost {
namespace {

using namespace qwbem;
using namespace wmi_codes;
using wmi_test::Attribute;
using wmi_test::Rows;

std::shared_ptr<InstanceData> Volume(const char* name, uint32_t size) {
  auto data = fixtures::Object("Fx_Volume", "Name", name);
  data->SetUint32("SizeMB", size);
  return data;
}

class RemoteQueryClassTest : public testing::Test {
 protected:
  void SetUp() override {
    ClearRecords();
    ClearInjectedFailures();
    const std::string me = wmi_test::ProcessAccount();
    wmi_test::WriteLogonTable({qlogon::MakeTableLine("node1", me, "x", 1000),
                               qlogon::MakeTableLine("node2", me, "x", 1000),
                               qlogon::MakeTableLine("node3", me, "x", 1000),
                               qlogon::MakeTableLine("node4", "someone-else", "x", 1000)});
    RegisterProvider(
        "root\\cimv2", "Fx_Volume",
        std::make_shared<fixtures::PerHostProvider>(std::map<std::string, std::vector<EnumStep>>{
            {"node1", {{Volume("C:", 100)}, {Volume("D:", 200)}}},
            {"node2", {{Volume("X:", 1)}}},
            {"node3", {{Volume("_Total", 999)}, {Volume("E:", 300)}}},
            {"node4", {{Volume("Y:", 1)}}},
        }));
  }
  void TearDown() override {
    ClearInjectedFailures();
    UnregisterProvider("root\\cimv2", "Fx_Volume");
    UnregisterProvider("root\\MSCluster", "MSCluster_Node");
  }
  static std::unique_ptr<RemoteQueryClass> Group(const char* name_space, const char* class_name,
                                                 std::vector<WMIQueryMetric*> metrics) {
    auto group = std::make_unique<RemoteQueryClass>("APP", "CLUSTER", name_space, class_name,
                                                    "Name", "root\\cimv2", "Fx_Volume");
    for (WMIQueryMetric* metric : metrics) group->addMetric(metric);
    return group;
  }
  static std::vector<WMIQueryMetric*> Metrics() {
    return {Attribute("Node", "Name", 1), Attribute("Volume", "Name", 1),
            Attribute("Size", "SizeMB")};
  }
};

TEST_F(RemoteQueryClassTest, ClusterNodesGiveRowsOfTheirRemoteInstances) {
  fixtures::RegisterClusterNodes({{"node1", 0}, {"node2", 1}, {"node3", 0}, {"node4", 0}});
  ConfigXMLParser dispatcher;
  parseAgentDefinition(
      "<remote app=\"APP\" ag=\"CLUSTER\" ns=\"root\\MSCluster\" class=\"MSCluster_Node\" "
      "attr=\"Name\" remoteNS=\"root\\cimv2\" remoteClass=\"Fx_Volume\">"
      "<metric name=\"Node\" metricName=\"Name\" type=\"STRING_DATA\"/>"
      "<metric name=\"Volume\" metricName=\"Name\" type=\"STRING_DATA\"/>"
      "<metric name=\"Size\" metricName=\"SizeMB\" type=\"NUMERIC_DATA\"/>"
      "</remote>",
      &dispatcher);
  auto* group = dynamic_cast<RemoteQueryClass*>(globalQueryClassList().getClientClass("CLUSTER"));
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->getPerfObjectName(), "root\\MSCluster:MSCluster_Node");
  qtest::TraceCapture trace("ALL");
  group->collectData(nullptr);
  std::map<std::string, wmi_test::Row> rows;
  for (const auto& row : Rows(*group)) rows.emplace(row.name, row);
  std::set<std::string> names;
  for (const auto& [name, row] : rows) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"\\\\node1\\root\\cimv2:Fx_Volume.Name=\"C:\"",
                                          "\\\\node1\\root\\cimv2:Fx_Volume.Name=\"D:\"",
                                          "\\\\node3\\root\\cimv2:Fx_Volume.Name=\"E:\""}))
      << "node2 is down, node4 refuses, node3's _Total gives no row";
  const auto& d = rows.at("\\\\node1\\root\\cimv2:Fx_Volume.Name=\"D:\"");
  EXPECT_EQ(d.text("Node"), "node1");
  EXPECT_EQ(d.text("Volume"), "D:");
  EXPECT_EQ(d.text("Size"), "200");
  EXPECT_TRUE(trace.Has("Node \"node2\" is currently down. Skipping remote query."));
  EXPECT_TRUE(trace.Has(
      "Failed to connect to \\\\node4\\root\\cimv2, Error code = 0x80041003 -- Access Denied"))
      << trace.Text();
  EXPECT_EQ(group->getPerfObjectStatus(), kStatusActive);
  EXPECT_EQ(group->getPerfErrorCode(), kObjectActive);
  // Every connection asks for packet privacy: the local one and each node's.
  std::set<std::string> hosts;
  for (const BlanketRecord& b : RecordedBlankets()) {
    hosts.insert(b.host);
    EXPECT_EQ(b.authentication_level, RPC_C_AUTHN_LEVEL_PKT_PRIVACY) << b.host;
  }
  EXPECT_EQ(hosts, (std::set<std::string>{"", "node1", "node3"}));
  auto security = RecordedProcessSecurity();
  ASSERT_TRUE(security);
  EXPECT_EQ(security->authentication_level, RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  deleteGlobalQueryClasses();
}

TEST_F(RemoteQueryClassTest, ADownNodeIsSkippedAtEveryTraceLevel) {
  auto node = fixtures::Object("MSCluster_NodeX", "Name", "node1");
  node->SetUint32("State", 1);
  fixtures::RegisterSteps("root\\MSClusterX", "MSCluster_NodeX", {{node}});
  auto group = Group("ROOT\\MSClusterX", "mscluster_nodex", Metrics());
  {
    qtest::TraceCapture quiet("ERROR");
    group->collectData(nullptr);
    EXPECT_FALSE(quiet.Has("is currently down"));
  }
  EXPECT_EQ(Rows(*group).size(), 0u) << "longer names with the cluster's beginnings match";
  EXPECT_EQ(group->getPerfErrorCode(), kObjectActive) << "this source never reports 10";
  UnregisterProvider("root\\MSClusterX", "MSCluster_NodeX");
}

TEST_F(RemoteQueryClassTest, AnotherLocalClassQueriesEveryHost) {
  auto down = fixtures::Object("Fx_Host", "Name", "node2");
  down->SetUint32("State", 1);
  auto unnamed = fixtures::Object("Fx_Host", "Id", "7");
  unnamed->SetNull("Name", CIM_STRING);
  fixtures::RegisterSteps("root\\fixture", "Fx_Host", {{down}, {unnamed}});
  auto group = Group("root\\fixture", "Fx_Host", Metrics());
  qtest::TraceCapture trace("ERROR");
  group->collectData(nullptr);
  auto rows = Rows(*group);
  ASSERT_EQ(rows.size(), 1u) << "a State of 1 means nothing outside the cluster's node class";
  EXPECT_EQ(rows[0].text("Node"), "node2");
  EXPECT_TRUE(trace.Has("names no host")) << "a null host name is skipped: " << trace.Text();
  UnregisterProvider("root\\fixture", "Fx_Host");
}

TEST_F(RemoteQueryClassTest, AMissingRemotePropertyShortensTheRowAndReports5) {
  fixtures::RegisterClusterNodes({{"node1", 0}});
  auto group = Group(
      "root\\MSCluster", "MSCluster_Node",
      {Attribute("Node", "Name", 1), Attribute("Missing", "NoSuch"), Attribute("Size", "SizeMB")});
  qtest::TraceCapture trace("ERROR");
  group->collectData(nullptr);
  auto rows = Rows(*group);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].count(), 1) << "the node name only";
  EXPECT_EQ(group->getPerfObjectStatus(), kStatusInactive);
  EXPECT_EQ(group->getPerfErrorCode(), kObjectCurrentlyUnavailable);
  EXPECT_TRUE(trace.Has(
      "Failed to retrieve value for: Missing -- perhaps you specified an invalid attribute name?"));
}

TEST_F(RemoteQueryClassTest, LocalStageErrorCodesByInjection) {
  fixtures::RegisterClusterNodes({{"node1", 0}});
  auto group = Group("root\\MSCluster", "MSCluster_Node", Metrics());
  for (const wmi_test::StageFailure& c : wmi_test::ConnectionStageFailures()) {
    InjectFailure(c.call, c.injected);
    group->collectData(nullptr);
    EXPECT_EQ(group->getPerfObjectStatus(), kStatusInactive) << c.code;
    EXPECT_EQ(group->getPerfErrorCode(), c.code);
    EXPECT_EQ(Rows(*group).size(), 0u) << c.code;
  }
  // A failing remote stage abandons the rest of the nodes, with no error code.
  fixtures::RegisterClusterNodes({{"node1", 0}, {"node3", 0}});
  InjectFailure(Call::kExecQuery, WBEM_E_FAILED, 1, "Fx_Volume");
  group->collectData(nullptr);
  EXPECT_EQ(group->getPerfErrorCode(), kObjectActive);
  EXPECT_EQ(Rows(*group).size(), 0u);
  group->collectData(nullptr);
  EXPECT_EQ(Rows(*group).size(), 3u) << "node1's two volumes and node3's E:";
}

}  // namespace
}  // namespace gnxhost
