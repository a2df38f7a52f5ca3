// MNLADD and MNLREMOVE against net-snmp's snmpd on 127.0.0.2:161 inside a network
// namespace whose /etc/hosts names it agentnode (namespace_child.h): the identity query,
// the array and the list file, the failure texts, and the selection of applications for
// the automatic start and stop by the node's enterprise prefix.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "namespace_child.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "test_anchor.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/snmp_node_lists.h"
#include "xdpudp/snmp_node_requests.h"
#include "xdpudp/storage.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Program(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

struct Outcome {
  int status;
  std::string result;
};

// The request as the DP_CONFIG dispatcher hands it over, with its 257-byte result buffer.
Outcome Request(DP_Anchor* anchor, const char* name, const char* parameter) {
  ActionEntry entry{};
  entry.ActionResult = static_cast<char*>(QAV0_GetStorage(257));
  QAVP_ManagedNodeListRequest(anchor, &entry, name, parameter);
  Outcome outcome{entry.ActionStatus, entry.ActionResult};
  QAV0_FreeStorage(&entry.ActionResult);
  return outcome;
}

QTEST_CHILD(AgentRequests) {
  std::string dir = getenv("SNMP_TEST_DIR");
  const char* setting = getenv("QAVP_SNMP_AUTOSTART_MIB_COLLECTION");
  const bool autostartOff = setting != nullptr && setting[0] == 'N';
  std::string snmpd = Program("snmpd");
  ASSERT_FALSE(snmpd.empty()) << "snmpd is not installed (Debian package snmpd)";
  std::ofstream(dir + "/snmpd.conf") << "agentAddress udp:127.0.0.2:161\n"
                                        "rocommunity public 127.0.0.0/8\n"
                                        "sysservices 72\n";
  qtest::ChildProcess agent({snmpd, "-f", "-Lf", dir + "/snmpd.log", "-C", "-c",
                             dir + "/snmpd.conf", "-p", dir + "/snmpd.pid"});
  ASSERT_TRUE(agent.started());
  ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
  QAV0_UpdateProductSpec(26, "lists.cfg");
  // The list file before and after the requests: golden files written by hand.
  const char* source = getenv("QUENDAL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string golden = std::string(source) + "/tests/fixtures/snmp/node_lists/";
  std::ofstream(dir + "/mylist.lst") << Slurp(golden + "mylist_before.lst");
  qtest::TraceCapture capture("ALL");

  // The identity of snmpd, from any sender; within ten seconds of its start.
  ManagedNodeEntry identity;
  identity.NodeName = "agentnode";
  bool answered = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !answered && std::chrono::steady_clock::now() < until;)
    answered = QAVP_RetrieveManagedNodeIdentity(&identity, 1) == 1;
  ASSERT_TRUE(answered) << "snmpd did not answer on 127.0.0.2:161\n" << Slurp(dir + "/snmpd.log");
  EXPECT_STREQ(identity.ManagedNodeOID, "1.3.6.1.4.1.8072.3.2.10");
  EXPECT_STREQ(identity.AddressText, "127.0.0.2");
  EXPECT_NE(identity.ManagedNodeDesc.find("Linux"), std::string::npos);
  EXPECT_EQ(identity.Services, 72u);
  EXPECT_FALSE(identity.ManagedNodeTypeText.empty());
  EXPECT_EQ(identity.SNMPanswered, 1);
  ManagedNodeEntry silent;
  silent.NodeName = "nosuchnode";
  EXPECT_EQ(QAVP_RetrieveManagedNodeIdentity(&silent, 1), 0);
  EXPECT_EQ(silent.SocketAddress.sin6_family, 0) << "unresolved: nothing changes";

  xdpudp::testing::TestAnchor anchor(QAVP_DP_SNMP);
  anchor->StartupConfigProcessed = 1;
  // Two SNMP applications: net-snmp's enterprise (a table with an attribute that is not
  // an SNMP one, so its selection shows in the trace without starting a worker) and
  // another enterprise, never selected.
  ApplicationEntry* netsnmp = QAVP_InitializeApplicationEntry(anchor.get(), "NETSNMP", 1, nullptr);
  ApplicationEntry* cisco = QAVP_InitializeApplicationEntry(anchor.get(), "CISCO", 1, nullptr);
  ASSERT_NE(netsnmp, nullptr);
  ASSERT_NE(cisco, nullptr);
  for (auto [application, oid, table] : {std::tuple{netsnmp, "1.3.6.1.4.1.8072", "NETTABLE"},
                                         std::tuple{cisco, "1.3.6.1.4.1.807", "CISCOTABLE"}}) {
    application->pEnterpriseOID = static_cast<char*>(QAV0_GetStorage(strlen(oid) + 1));
    strcpy(application->pEnterpriseOID, oid);
    TableEntry* t = QAVP_InitializeTableEntry(application, table, "P", "60", nullptr, QAVP_DP_SNMP);
    ASSERT_NE(t, nullptr);
    SourceEntry* source =
        QAVP_InitializeSourceEntry(anchor.get(), t, "BASE", nullptr, nullptr, nullptr);
    ASSERT_NE(source, nullptr);
    QAVP_InitializeAttrEntry(anchor.get(), source, "plain", "D", "32", 0, 0, nullptr, nullptr);
  }
  // A table of SNMP attributes with three output attributes: its automatic start and stop
  // reach the worker allocation, which this anchor without a link refuses.
  TableEntry* snmpTable =
      QAVP_InitializeTableEntry(netsnmp, "SNMPTABLE", "P", "60", nullptr, QAVP_DP_SNMP);
  ASSERT_NE(snmpTable, nullptr);
  SourceEntry* snmpSource =
      QAVP_InitializeSourceEntry(anchor.get(), snmpTable, "BASE", nullptr, nullptr, nullptr);
  ASSERT_NE(snmpSource, nullptr);
  for (const char* name : {"sysName", "sysContact", "sysLocation"}) {
    AttributeEntry* a =
        QAVP_InitializeAttrEntry(anchor.get(), snmpSource, name, "D", "32", 0, 0, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    a->AttrOIDstring = static_cast<char*>(QAV0_GetStorage(16));
    strcpy(a->AttrOIDstring, "1.3.6.1.2.1.1.5");
  }
  snmpTable->VisibleAttrCount = 3;
  ASSERT_EQ(QAVP_LoadSNMPManagedNodeList(anchor.get(), "mylist.lst"), 1);
  ManagedNodeListEntry* list = QAVP_LocateManagedNodeListFromListName("MYLIST");
  ASSERT_NE(list, nullptr);

  struct Case {
    const char* name;
    const char* parameter;
    int status;
    const char* result;
    int count;
  } cases[] = {
      // host1 is there already: agentnode is still added; the text is host1's.
      {"MNLADD", "LIST=mylist NODE=host1, agentnode", -1, "Requested node host1 already managed",
       2},
      {"MNLADD", "LIST=nolist NODE=agentnode", -1, "Managed Node List nolist not started", 2},
      {"MNLADD", "LIST=mylist", -1, "", 2},
      // "NODE=" comes last: everything behind it is the node list.
      {"MNLREMOVE", "NODE=agentnode LIST=mylist", -1,
       "Requested node agentnode LIST=mylist not being monitored. Remove failed.", 2},
      // Stored with port 0, found with the identity's port 161.
      {"MNLREMOVE", "LIST=mylist NODE=agentnode", 0, "", 2},
      {"MNLREMOVE", "LIST=mylist NODE=agentnode", -1,
       "Requested node agentnode not being monitored. Remove failed.", 2},
  };
  for (const Case& c : cases) {
    Outcome outcome = Request(anchor.get(), c.name, c.parameter);
    EXPECT_EQ(outcome.status, c.status) << c.name << " " << c.parameter;
    EXPECT_EQ(outcome.result, c.result) << c.name << " " << c.parameter;
    EXPECT_EQ(list->NodeCount, c.count) << c.parameter;
    if (&c == &cases[0])
      EXPECT_EQ(capture.Has("<NETTABLE>"), !autostartOff) << "the add's automatic start";
  }
  EXPECT_EQ(Slurp(dir + "/mylist.lst"), Slurp(golden + "mylist_after.lst"));
  EXPECT_NE(Slurp(golden + "mylist_after.lst").find("-agentnode"), std::string::npos);
  // The add (unless the automatic start is off) and the remove (always) selected
  // net-snmp's application by its enterprise, never the other one (1.3.6.1.4.1.807 is not
  // under 1.3.6.1.4.1.8072.).
  EXPECT_TRUE(capture.Has("Non-SNMP application table <NETTABLE> attribute <plain>"));
  EXPECT_FALSE(capture.Has("<CISCOTABLE>"));
  EXPECT_EQ(capture.Has("Automatic start <AGENTINFO=( agentnode ) INTERVAL=600 APPLNAME=NETSNMP "
                        "ATTRGROUP=SNMPTABLE>"),
            !autostartOff);
  EXPECT_EQ(capture.Has("MIB auto start bypassed"), !autostartOff);
  EXPECT_TRUE(
      capture.Has("Automatic stop <AGENTINFO=( agentnode ) APPLNAME=NETSNMP "
                  "ATTRGROUP=SNMPTABLE>"));
  EXPECT_TRUE(capture.Has("MIB auto stop bypassed"));
  // A long node name never overruns the result text.
  std::string longName(300, 'n');
  Outcome cut = Request(anchor.get(), "MNLREMOVE", ("LIST=mylist NODE=x" + longName).c_str());
  EXPECT_EQ(cut.result, "");
  Outcome far = Request(anchor.get(), "MNLADD", ("LIST=" + longName + " NODE=a").c_str());
  EXPECT_EQ(far.result.size(), 256u);
  QAVP_ShutdownSNMPManagedNodeListTask(anchor.get());
}

TEST(NodeRequests, AgainstSnmpdInNamespace) {
  for (const char* autostart : {"Y", "N"}) {
    std::string output;
    snmp_test::RunInNamespace(
        "AgentRequests", {std::string("QAVP_SNMP_AUTOSTART_MIB_COLLECTION=") + autostart}, &output);
  }
}

}  // namespace
