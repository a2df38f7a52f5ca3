// The node identity derived at start-up (host name, host information and location) and
// the host attributes of subnodes set through the node and subnode calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qbscore/host.h"
#include "qgn/node.h"
#include "qgn/subnode_calls.h"
#include "qgn/subnode_request.h"
#include "qtest/trace_capture.h"

namespace {

// Each test runs in a process of its own: the identity is derived once, on first use.
TEST(NodeIdentity, HostNameFromTheRpcLayerWhenNoneIsSet) {
  unsetenv("VEXO_HOSTNAME");
  qtest::TraceCapture& trace = qtest::TraceCapture::Lasting();
  std::string origin = Novem_GetOriginnode();
  ASSERT_NE("", trace.Find("> as the hostname.")) << "the RPC layer was not asked";
  EXPECT_NE("", trace.Find("Derived <" + origin + "> as the hostname."));
  EXPECT_EQ(origin, Novem_GetHostname());
  EXPECT_EQ(std::string::npos, origin.find_first_of(":[")) << origin;
}

TEST(NodeIdentity, SettingBeatsTheDerivedName) {
  setenv("VEXO_HOSTNAME", "FIXEDHOST", 1);
  qtest::TraceCapture& trace = qtest::TraceCapture::Lasting();
  EXPECT_STREQ("FIXEDHOST", Novem_GetOriginnode());
  EXPECT_EQ("", trace.Find("> as the hostname."));
}

TEST(NodeIdentity, HostInformationAndLocationFromTheBaseServices) {
  setenv("VEXO_HOSTNAME", "AGENT1", 1);
  unsetenv("VEXO_OS_INFO");
  EXPECT_STREQ(HOST1_GetInfo(), Novem_GetNodeInfo(nullptr));
  EXPECT_STREQ(HOST1_GetLocation(), Novem_GetNodeLocation(""));
  EXPECT_NE('\0', Novem_GetNodeInfo(nullptr)[0]);
  // Calls may change both afterwards.
  EXPECT_EQ(0, Novem_SetNodeInfo("Linux~9", "AGENT1"));
  EXPECT_EQ(0, Novem_SetNodeLocation("rack7", nullptr));
  EXPECT_STREQ("Linux~9", Novem_GetNodeInfo("AGENT1"));
  EXPECT_STREQ("rack7", Novem_GetNodeLocation(nullptr));
}

TEST(NodeIdentity, HostInformationSettingWinsOverCalls) {
  setenv("VEXO_HOSTNAME", "AGENT1", 1);
  setenv("VEXO_OS_INFO", "AIX~7.2", 1);
  EXPECT_STREQ("AIX~7.2", Novem_GetNodeInfo(nullptr));
  EXPECT_EQ(3, Novem_SetNodeInfo("Other", nullptr));
  EXPECT_STREQ("AIX~7.2", Novem_GetNodeInfo(nullptr));
}

TEST(NodeIdentity, OverlongHostInformationSettingIsIgnored) {
  setenv("VEXO_HOSTNAME", "AGENT1", 1);
  setenv("VEXO_OS_INFO", "12345678901234567", 1);
  EXPECT_STREQ(HOST1_GetInfo(), Novem_GetNodeInfo(nullptr));
}

TEST(NodeIdentity, SubnodeHostAttributes) {
  setenv("VEXO_HOSTNAME", "AGENT1", 1);
  SubnodeRequest::ClearSubNodeAttrs();
  struct Set {
    int (*call)(const char*, const char*);
    const char* value;
    const char* node;
    int status;
  } sets[] = {
      {Novem_SetNodeInfo, "Linux~6", "SUB1", 0},
      {Novem_SetNodeLocation, "lab", "SUB1", 0},
      {Novem_SetNodeAddress, "10.0.0.1", "SUB1", 0},
      {Novem_SetNodeInfo, "12345678901234567", "SUB1", 1},  // too long: kept as it was
      {Novem_SetNodeLocation, "12345678901234567", "SUB1", 1},
      {Novem_SetNodeAddress, "10.0.0.2", "AGENT1", 1},  // agents' own come from the server
      {Novem_SetNodeAddress, "10.0.0.2", nullptr, 1},
      {Novem_SetNodeLocation, "hall", "SUB2", 0},
  };
  for (const Set& s : sets) EXPECT_EQ(s.status, s.call(s.value, s.node)) << s.value;
  EXPECT_STREQ("Linux~6", Novem_GetNodeInfo("SUB1"));
  EXPECT_STREQ("lab", Novem_GetNodeLocation("SUB1"));
  EXPECT_STREQ("10.0.0.1", Novem_GetNodeAddress("SUB1"));
  EXPECT_STREQ("", Novem_GetNodeInfo("SUB2"));
  EXPECT_STREQ("hall", Novem_GetNodeLocation("SUB2"));
  EXPECT_EQ(nullptr, Novem_GetNodeInfo("NOSUCH"));
  EXPECT_EQ(nullptr, Novem_GetNodeLocation("NOSUCH"));
  EXPECT_EQ(nullptr, Novem_GetNodeAddress("AGENT1"));
  EXPECT_EQ(nullptr, Novem_GetNodeAddress(""));
  // The agent's own values are apart from its subnodes'.
  EXPECT_STRNE("Linux~6", Novem_GetNodeInfo("AGENT1"));
}

TEST(NodeIdentity, SubnodeRegisterHost) {
  setenv("VEXO_HOSTNAME", "AGENT1", 1);
  SubnodeRequest::ClearSubNodeAttrs();
  const std::string long33(33, 'n'), info17(17, 'i'), location17(17, 'l'), address257(257, 'a');
  struct Case {
    const char* label;
    const char* subnode;
    const char* info;
    const char* location;
    const char* address;
    int status;
  } cases[] = {
      {"all three", "SUB1", "Linux~6", "lab", "10.0.0.1", 0},
      {"null values stay", "SUB1", nullptr, "hall", nullptr, 0},
      {"the agent itself", "AGENT1", "Linux~6", "lab", "10.0.0.1", 1},
      {"empty name", "", "Linux~6", "lab", "10.0.0.1", 1},
      {"null name", nullptr, "Linux~6", "lab", "10.0.0.1", 1},
      {"name of 33", long33.c_str(), "Linux~6", "lab", "10.0.0.1", 4},
      {"information of 17", "SUB1", info17.c_str(), "lab", "10.0.0.1", 1},
      {"location of 17", "SUB1", "Linux~6", location17.c_str(), "10.0.0.1", 1},
      {"address of 257", "SUB1", "Linux~6", "lab", address257.c_str(), 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.status, Novem_SubnodeRegisterHost(c.subnode, c.info, c.location, c.address))
        << c.label;
  SubnodeAttr* attributes = nullptr;
  ASSERT_EQ(0, SubnodeRequest::GetSubNodeAttr("SUB1", &attributes));
  EXPECT_STREQ("Linux~6", attributes->hostinfo);
  EXPECT_STREQ("hall", attributes->hostloc);
  EXPECT_STREQ("10.0.0.1", attributes->hostaddr);
  EXPECT_EQ(strlen("Linux~6") + strlen("hall") + strlen("10.0.0.1"), attributes->length);
  EXPECT_EQ(2, SubnodeRequest::GetSubNodeAttr("AGENT1", &attributes));
}

// The products named by VEXO_PRODUCT are added to the affinity when it is first formed,
// each with the table's feature bits; afterwards callers on several threads add features
// and read the identity, and every call returns.
TEST(NodeIdentity, ProductAffinitiesAddUpUnderConcurrentCallers) {
  setenv("VEXO_HOSTNAME", "AGENT1", 1);
  setenv("VEXO_PRODUCT", "VUZ_FEAT_MISSING_TASK VUZ_FEAT_AGENT_SYSCMD", 1);
  const std::string missing_task = "0000000000000000000000000000000000100000000";
  const std::string syscmd = "0000000000000000000000000000000000200000000";
  const std::string operations_log = "0000000000000000000000000000000000400000000";
  const std::string first = RemoteManagerProductAffinity();
  EXPECT_EQ(1, Novem_CheckForFeatureBit(first.c_str(), missing_task.c_str())) << first;
  EXPECT_EQ(1, Novem_CheckForFeatureBit(first.c_str(), syscmd.c_str())) << first;
  EXPECT_EQ(0, Novem_CheckForFeatureBit(first.c_str(), operations_log.c_str())) << first;
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([i] {
      for (int k = 0; k < 50; ++k) {
        if (i % 2 == 0) {
          EXPECT_NE(nullptr, RemoteManagerProductAffinity());
        } else {
          EXPECT_EQ(0, Novem_SetAffinity("VUZ_FEAT_OPERATIONS_LOG"));
          EXPECT_STREQ("AGENT1", Novem_GetOriginnode());
        }
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  const std::string affinity = RemoteManagerProductAffinity();
  EXPECT_EQ(1, Novem_CheckForFeatureBit(affinity.c_str(), missing_task.c_str())) << affinity;
  EXPECT_EQ(1, Novem_CheckForFeatureBit(affinity.c_str(), syscmd.c_str())) << affinity;
  EXPECT_EQ(1, Novem_CheckForFeatureBit(affinity.c_str(), operations_log.c_str())) << affinity;
  unsetenv("VEXO_PRODUCT");
}

}  // namespace
