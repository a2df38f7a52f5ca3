// Groups that read a remote host: the logon at the first collection, its failures, and a
// host that turns out to be this machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "gnxhost_perfmon/perfmon_globals.h"
#include "gnxhost_perfmon/query_class.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/configmap.h"
#include "logon/logon.h"
#include "perfmon_fixture.h"
#include "qtest/case_directory.h"

namespace gnxhost {
namespace {

using perfmon_test::CounterAttribute;
using perfmon_test::Rows;

class RemoteGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = qtest::NamedDirectory("logon", true) + "/hosts";
    setenv("QFN_LOGON_TABLE", path_.c_str(), 1);
    WriteTable("alice", "s3cret");
  }
  void TearDown() override {
    endRemoteLogons();
    qlogon::RevertToSelf();
  }
  void WriteTable(const char* user, const char* password) {
    std::ofstream(path_) << qlogon::MakeTableLine("winbox", user, password, 1000);
  }
  // A group built while the WIN_ properties name host, user and password.
  std::unique_ptr<QueryClass> RemoteGroup(const std::string& host, const char* user,
                                          const char* password) {
    ConfigMap& map = ConfigMap::instance();
    map.putProperty("WIN_HOST", host.c_str());
    map.putProperty("WIN_USER", user);
    map.putProperty("WIN_PASSWORD", password);
    auto group = std::make_unique<QueryClass>("APP", "REMOTE", "Process", "*", false,
                                              &localIndexDictionary());
    group->addQuery(CounterAttribute("ID Process", true));
    group->addQuery(CounterAttribute("Working Set"));
    group->start();  // waits for the first collection: the host's names are not known yet
    for (const char* name : {"WIN_HOST", "WIN_USER", "WIN_PASSWORD"}) map.removeProperty(name);
    return group;
  }
  std::string path_;
};

TEST_F(RemoteGroupTest, TheFirstCollectionLogsOnAndLaterOnesReuseTheConnection) {
  auto group = RemoteGroup("winbox", "alice", "s3cret");
  EXPECT_EQ(group->getTranslatedObjectName(), nullptr);
  EXPECT_EQ(group->getNumSuccessful(), 0);
  group->collectData(nullptr);
  EXPECT_EQ(group->getPerfErrorCode(), kPerfObjectActive);
  EXPECT_EQ(group->getNumSuccessful(), 2);
  EXPECT_GT(group->getResultInstanceCount(), 0);
  EXPECT_FALSE(qlogon::ThreadIdentity()) << "the collecting thread is back to its own identity";
  group->collectData(nullptr);
  EXPECT_GT(group->getResultInstanceCount(), 0);
  EXPECT_EQ(group->getPerfErrorCode(), kPerfObjectActive);
}

TEST_F(RemoteGroupTest, AFailedLogonGivesCode31AndIsTriedAgain) {
  auto group = RemoteGroup("winbox", "alice", "changed");
  group->collectData(nullptr);
  EXPECT_EQ(group->getPerfObjectStatus(), 0);
  EXPECT_EQ(group->getPerfErrorCode(), kPerfAuthenticationFailed);
  EXPECT_EQ(group->getResultInstanceCount(), 0);
  EXPECT_FALSE(group->isPermanentlyFailed());
  group->collectData(nullptr);
  EXPECT_EQ(group->getPerfErrorCode(), kPerfAuthenticationFailed);

  WriteTable("alice", "changed");  // the host's password now matches
  group->collectData(nullptr);
  EXPECT_EQ(group->getPerfErrorCode(), kPerfObjectActive);
  EXPECT_GT(group->getResultInstanceCount(), 0);
}

TEST_F(RemoteGroupTest, AnUnknownHostGivesCode31) {
  auto group = RemoteGroup("nosuchhost", "alice", "s3cret");
  group->collectData(nullptr);
  EXPECT_EQ(group->getPerfErrorCode(), kPerfAuthenticationFailed);
}

// The host is this machine: the share connection says so (-1) and the group goes on as a
// local group, without credentials.
TEST_F(RemoteGroupTest, TheOwnHostIsCollectedLocally) {
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0) << "no host name to test with";
  auto group = RemoteGroup(name, "alice", "s3cret");
  group->collectData(nullptr);
  EXPECT_EQ(group->getRemoteHost(), nullptr);
  EXPECT_EQ(group->getPerfErrorCode(), kPerfObjectActive);
  EXPECT_GT(group->getResultInstanceCount(), 0);
  auto second = RemoteGroup(name, "nobody", "x");
  second->collectData(nullptr);
  EXPECT_EQ(second->getPerfErrorCode(), kPerfObjectActive) << "no logon is tried again";
}

// A remembered logon that can no longer be impersonated fails the group with code 31
// instead of reading the host with the program's own identity.
TEST_F(RemoteGroupTest, AFailedImpersonationOfARememberedLogonGivesCode31) {
  auto first = RemoteGroup("winbox", "alice", "s3cret");
  first->collectData(nullptr);
  ASSERT_EQ(first->getPerfErrorCode(), kPerfObjectActive);
  WriteTable("someone else", "s3cret");  // alice's account is gone
  auto second = RemoteGroup("winbox", "alice", "s3cret");
  second->collectData(nullptr);
  EXPECT_EQ(second->getPerfErrorCode(), kPerfAuthenticationFailed);
  EXPECT_EQ(second->getResultInstanceCount(), 0);
}

// A subnode's copy of a group reads the host its subnode's configuration names; a subnode
// without configuration is disabled with code 34.
TEST_F(RemoteGroupTest, SubnodeCopiesReadTheirSubnodesHost) {
  ConfigMap& map = ConfigMap::instance();
  map.setEnvProperty(kProductCodeProperty, "q01", true, false);
  ASSERT_EQ(map.addSection("WIN", "box1"), 1);
  map.setSubnodeProperty("WIN", 1, "WIN_HOST", "winbox", false);
  map.setSubnodeProperty("WIN", 1, "WIN_USER", "alice", false);
  map.setSubnodeProperty("WIN", 1, "WIN_PASSWORD", "s3cret", false);
  ConfigXMLParser dispatcher;
  parseAgentDefinition(
      "<perfmon app=\"APP\" ag=\"SUBPROCS\" class=\"Process\" instance=\"*\">"
      "<metric name=\"Pid\" metricName=\"ID Process\" type=\"NUMERIC_DATA\" key=\"true\"/>"
      "<metric name=\"Size\" metricName=\"Working Set\" type=\"NUMERIC_DATA\"/>"
      "<metric name=\"Twice\" formula=\"Size*2\" type=\"NUMERIC_DATA\"/>"
      "</perfmon>",
      &dispatcher);
  ASSERT_EQ(dispatcher.fatalMessage(), "");
  auto* source = dynamic_cast<QueryClass*>(globalQueryClassList().getClientClass("SUBPROCS"));
  ASSERT_NE(source, nullptr);
  AttributeGroupMeta meta("APP", "SUBPROCS");
  meta.setSubnodeType("WIN");
  source->setAttributeGroupMeta(&meta);

  std::unique_ptr<QueryClass> copy(dynamic_cast<QueryClass*>(source->subnodeCopy("box1", nullptr)));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->getRemoteHost(), nullptr);
  EXPECT_EQ(*copy->getRemoteHost(), u"winbox");
  EXPECT_EQ(copy->getNumCounters(), 2);
  EXPECT_EQ(copy->getMetricCount(), 2) << "its own counter attributes, not the source's";
  copy->collectData(nullptr);
  EXPECT_EQ(copy->getPerfErrorCode(), kPerfObjectActive);
  EXPECT_GT(copy->getResultInstanceCount(), 0);

  std::unique_ptr<QueryClass> lost(
      dynamic_cast<QueryClass*>(source->subnodeCopy("nobox", nullptr)));
  ASSERT_NE(lost, nullptr);
  lost->collectData(nullptr);
  EXPECT_EQ(lost->getPerfObjectStatus(), 1);
  EXPECT_EQ(lost->getPerfErrorCode(), kPerfSubnodeNotFound);
  EXPECT_EQ(lost->getResultInstanceCount(), 0);
  copy.reset();
  lost.reset();
  deleteGlobalQueryClasses();
}

}  // namespace
}  // namespace gnxhost
