// The "wmi_association" element's group: one row per parent instance from the two
// objects its references lead to, named by their relative paths together; the reference
// failures that end a cycle with code 12, and the connection stages' codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_wmi/wmi_association_group.h"
#include "gnxhost_wmi/wmi_codes.h"
#include "qtest/trace_capture.h"
#include "wbem/records.h"
#include "wbem_fixtures/providers.h"
#include "wmi_fixture.h"

namespace gnxhost {
namespace {

using namespace qwbem;
using namespace wmi_codes;
using fixtures::Member;
using fixtures::Object;
using fixtures::Resource;
using wmi_test::Rows;

constexpr const char* kNs = "root\\fixture";

// Resources answer their object paths after a short while, so that the group waits on
// the call result.
class SlowResources : public FixedProvider {
 public:
  using FixedProvider::FixedProvider;
  std::chrono::milliseconds GetObjectDelay() const override {
    return std::chrono::milliseconds(200);
  }
};

std::string Host() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

class WmiAssociationTest : public testing::Test {
 protected:
  void SetUp() override {
    ClearRecords();
    ClearInjectedFailures();
    auto g1 = Object("Fx_Group", "Name", "g1");
    g1->SetText("Owner", "\xc3\xa9quipe");  // non-ASCII through the text layer
    auto g2 = Object("Fx_Group", "Name", "g2");
    g2->SetText("Owner", "ops");
    fixtures::RegisterSteps(kNs, "Fx_Group", {{g1}, {g2}});
    RegisterProvider(kNs, "Fx_Resource",
                     std::make_shared<SlowResources>(std::vector<EnumStep>{
                         {Resource("r1", "disk", 10)}, {Resource("r2", "ip", 20)}}));
  }
  void TearDown() override {
    ClearInjectedFailures();
    deleteGlobalQueryClasses();
    for (const char* name : {"Fx_Group", "Fx_Resource", "Fx_Member"}) UnregisterProvider(kNs, name);
  }
  // The group of the element below over the members given.
  WMIAssociationGroup* Group(std::vector<EnumStep> members, const char* class1 = "Group",
                             bool slot_metrics = true) {
    fixtures::RegisterSteps(kNs, "Fx_Member", std::move(members));
    std::string definition =
        "<wmi_association ns=\"root\\fixture\" parentClass=\"Fx_Member\" app=\"APP\" "
        "ag=\"MEMBERS\">"
        "<class1 pathAttr=\"" +
        std::string(class1) + "\">" +
        std::string(slot_metrics
                        ? "<metric name=\"Owner\" metricName=\"Owner\" type=\"STRING_DATA\"/>"
                        : "") +
        "</class1><class2 pathAttr=\"Part\">" +
        std::string(slot_metrics
                        ? "<metric name=\"Kind\" metricName=\"Kind\" type=\"STRING_DATA\"/>"
                          "<metric name=\"Size\" metricName=\"Size\" type=\"NUMERIC_DATA\"/>"
                        : "") +
        "</class2>"
        "<metric name=\"Weight\" metricName=\"Weight\" type=\"NUMERIC_DATA\"/>"
        "<metric name=\"Heavy\" formula=\"Weight*10\" type=\"NUMERIC_DATA\"/>"
        "</wmi_association>";
    ConfigXMLParser dispatcher;
    parseAgentDefinition(definition, &dispatcher);
    EXPECT_EQ(dispatcher.fatalMessage(), "");
    return dynamic_cast<WMIAssociationGroup*>(globalQueryClassList().getClientClass("MEMBERS"));
  }
};

TEST_F(WmiAssociationTest, EachParentGivesARowOfBothObjectsAndItsOwnProperties) {
  std::string absolute = "\\\\" + Host() + "\\ROOT\\FIXTURE:Fx_Resource.Name=\"r2\"";
  auto* group = Group({{Member("Fx_Group.Name=\"g1\"", "Fx_Resource.Name=\"r1\"", 5, "m1")},
                       {Member("Fx_Group.Name=\"g2\"", absolute, 7, "m2")}});
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->getPerfObjectName(), "root\\fixture:Fx_Member");
  group->collectData(nullptr);
  EXPECT_EQ(group->getPerfObjectStatus(), kStatusActive);
  EXPECT_EQ(group->getPerfErrorCode(), kObjectActive);
  auto rows = Rows(*group);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Fx_Group.Name=\"g1\"Fx_Resource.Name=\"r1\"");
  EXPECT_EQ(rows[0].text("Owner"), "\xc3\xa9quipe");
  EXPECT_EQ(rows[0].text("Kind"), "disk");
  EXPECT_EQ(rows[0].text("Size"), "10");
  EXPECT_EQ(rows[0].text("Weight"), "5");
  EXPECT_EQ(rows[0].text("Heavy"), "50");
  EXPECT_EQ(rows[1].name, "Fx_Group.Name=\"g2\"Fx_Resource.Name=\"r2\"")
      << "an absolute path in the namespace, in another letter case";
  EXPECT_EQ(rows[1].text("Kind"), "ip");
}

// Each case: a first member that resolves, then one that ends the cycle with code 12;
// the first row stays.
TEST_F(WmiAssociationTest, ReferenceFailuresEndTheCycleWithCode12) {
  auto wrong_type = Object("Fx_Member", "Id", "bad");
  wrong_type->SetText("Group", "Fx_Group.Name=\"g1\"");  // a string, not a reference
  wrong_type->SetReference("Part", "Fx_Resource.Name=\"r1\"");
  struct Case {
    const char* what;
    std::shared_ptr<InstanceData> member;
    const char* traced;
  };
  const Case cases[] = {
      {"not a reference", wrong_type, "Received an incorrect CIM_TYPE of 8"},
      {"short path", Member("x", "Fx_Resource.Name=\"r1\"", 1, "m9"), "abnormally short"},
      {"absolute path elsewhere",
       Member("\\\\" + Host() + "\\root\\other:Fx_Group.Name=\"g1\"", "Fx_Resource.Name=\"r1\"", 1,
              "m9"),
       "is absolute and not in the current namespace"},
      {"no such object", Member("Fx_Group.Name=\"g9\"", "Fx_Resource.Name=\"r1\"", 1, "m9"),
       "Failed to get GetResultObject"},
      {"second slot unresolved", Member("Fx_Group.Name=\"g1\"", "Fx_Resource.Name=\"r7\"", 1, "m9"),
       "Failed to get GetResultObject"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qtest::TraceCapture trace("ALL");
    auto* group = Group({{Member("Fx_Group.Name=\"g1\"", "Fx_Resource.Name=\"r1\"", 5, "m1")},
                         {c.member},
                         {Member("Fx_Group.Name=\"g2\"", "Fx_Resource.Name=\"r2\"", 5, "m3")}});
    group->collectData(nullptr);
    EXPECT_EQ(group->getPerfObjectStatus(), kStatusInactive);
    EXPECT_EQ(group->getPerfErrorCode(), kReferenceQueryFailed);
    auto rows = Rows(*group);
    ASSERT_EQ(rows.size(), 1u) << "the earlier row stays, the later parent is not read";
    EXPECT_EQ(rows[0].text("Weight"), "5");
    EXPECT_TRUE(trace.Has(c.traced)) << trace.Text();
    deleteGlobalQueryClasses();
  }
}

TEST_F(WmiAssociationTest, UnreadablePropertiesAndRelativePaths) {
  auto no_relpath = Resource("r3", "disk", 30);
  no_relpath->FailGet("__RELPATH", WBEM_E_FAILED);
  auto no_size = Resource("r4", "disk", 40);
  no_size->FailGet("Size", WBEM_E_FAILED);
  RegisterProvider(kNs, "Fx_Resource",
                   std::make_shared<FixedProvider>(std::vector<EnumStep>{{no_relpath}, {no_size}}));
  // __RELPATH of r3 cannot be read: the row holds the first slot's value only.
  auto* group = Group({{Member("Fx_Group.Name=\"g1\"", "Fx_Resource.Name=\"r3\"", 5, "m1")}});
  group->collectData(nullptr);
  auto rows = Rows(*group);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Fx_Group.Name=\"g1\"");
  EXPECT_EQ(rows[0].text("Kind"), "<none>");
  EXPECT_EQ(group->getPerfObjectStatus(), kStatusInactive);
  EXPECT_EQ(group->getPerfErrorCode(), kReferenceQueryFailed);
  deleteGlobalQueryClasses();

  // Size of r4 cannot be read: Kind is kept, Size skipped, and the read value sets code 0
  // again while the status stays.
  group = Group({{Member("Fx_Group.Name=\"g1\"", "Fx_Resource.Name=\"r4\"", 5, "m1")}});
  group->collectData(nullptr);
  rows = Rows(*group);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("Kind"), "disk");
  EXPECT_EQ(rows[0].text("Size"), "<none>");
  EXPECT_EQ(rows[0].text("Weight"), "5");
  EXPECT_EQ(group->getPerfObjectStatus(), kStatusInactive);
}

TEST_F(WmiAssociationTest, NoParentsNoAssociatedMetricsAndIncompleteElements) {
  auto* group = Group({});
  group->collectData(nullptr);
  EXPECT_EQ(group->getPerfObjectStatus(), kStatusActive);
  EXPECT_EQ(group->getPerfErrorCode(), kNoInstancesReturned);
  deleteGlobalQueryClasses();

  // Neither associated class declares a metric: no row, although the parent has one.
  group =
      Group({{Member("Fx_Group.Name=\"g1\"", "Fx_Resource.Name=\"r1\"", 5, "m1")}}, "Group", false);
  group->collectData(nullptr);
  EXPECT_EQ(Rows(*group).size(), 0u);
  EXPECT_EQ(group->getPerfErrorCode(), kNoInstancesReturned);
  deleteGlobalQueryClasses();
  size_t connections = RecordedConnections().size();

  qtest::TraceCapture trace("ERROR");
  ConfigXMLParser dispatcher;
  parseAgentDefinition(
      "<wmi_association ns=\"root\\fixture\" parentClass=\"Fx_Member\" app=\"APP\" ag=\"HALF\">"
      "<class1 pathAttr=\"Group\"/><metric name=\"Weight\" metricName=\"Weight\" "
      "type=\"NUMERIC_DATA\"/></wmi_association>",
      &dispatcher);
  auto* half = dynamic_cast<WMIAssociationGroup*>(globalQueryClassList().getClientClass("HALF"));
  ASSERT_NE(half, nullptr);
  EXPECT_TRUE(trace.Has("needs a class1 and a class2 element")) << trace.Text();
  half->collectData(nullptr);
  EXPECT_EQ(half->getPerfObjectStatus(), kStatusInactive);
  EXPECT_EQ(RecordedConnections().size(), connections) << "the incomplete group never connects";
}

TEST_F(WmiAssociationTest, StageErrorCodesByInjection) {
  auto* group = Group({{Member("Fx_Group.Name=\"g1\"", "Fx_Resource.Name=\"r1\"", 5, "m1")}});
  std::vector<wmi_test::StageFailure> cases = wmi_test::ConnectionStageFailures();
  cases.push_back({Call::kGetObject, WBEM_E_FAILED, kReferenceQueryFailed});
  for (const wmi_test::StageFailure& c : cases) {
    InjectFailure(c.call, c.injected);
    group->collectData(nullptr);
    EXPECT_EQ(group->getPerfObjectStatus(), kStatusInactive) << c.code;
    EXPECT_EQ(group->getPerfErrorCode(), c.code);
    EXPECT_EQ(Rows(*group).size(), 0u) << c.code;
  }
  ClearInjectedFailures();
  group->collectData(nullptr);
  EXPECT_EQ(Rows(*group).size(), 1u);
  EXPECT_EQ(group->getPerfErrorCode(), kObjectActive);
}

}  // namespace
}  // namespace gnxhost
