// Managed node lists: the records of list files, their rewrites (a node is found only as
// a whole token), the loads into the chain and the configuration file, the arrays, the
// filter check of discovered nodes and the queue of the list server. Loads resolve names,
// so they run in namespaces whose /etc/hosts names the nodes (namespace_child.h).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "namespace_child.h"
#include "node_list_records.h"
#include "qtest/child_entry.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "test_anchor.h"
#include "xdpudp/anchor.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/snmp_node_lists.h"

namespace {

using xdpudp::snmp::AddNodeToListText;
using xdpudp::snmp::RemoveNodeFromListText;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

sockaddr_in6 V4(const char* text, uint16_t port) {
  sockaddr_in6 address{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  inet_pton(AF_INET, text, &v4.sin_addr);
  return address;
}

TEST(NodeListRecords, Filters) {
  struct Case {
    const char* record;
    int mode;
    const char* value;
  } cases[] = {
      {"FILTER=(NAME abc*def)", QAVP_MNL_FILTER_NAME_BEGINS, "abc"},
      {"filter=(name *abc)", QAVP_MNL_FILTER_NAME_ENDS, "abc"},
      {"FILTER=(NAME **core*)", QAVP_MNL_FILTER_NAME_CONTAINS, "core"},
      {"FILTER=(TYPE rgH)", QAVP_MNL_FILTER_TYPE, "Hosts Gateways Repeaters "},
      {"FILTER=(DESC 'Linux box')", QAVP_MNL_FILTER_DESC, "Linux box"},
      {"FILTER=(EOID 1.3.6.1.4.1.9 x)", QAVP_MNL_FILTER_EOID, "1.3.6.1.4.1.9"},
      {"FILTER=(COLOUR red)", QAVP_MNL_FILTER_NONE, ""},
      {"FILTER=(NAME)", QAVP_MNL_FILTER_NONE, ""},
      {"FILTER=NAME abc", QAVP_MNL_FILTER_NONE, ""},
  };
  for (const Case& c : cases) {
    xdpudp::snmp::ListFilter filter = xdpudp::snmp::FilterOfRecord(c.record);
    EXPECT_EQ(filter.mode, c.mode) << c.record;
    if (c.mode != QAVP_MNL_FILTER_NONE) EXPECT_EQ(filter.value, c.value) << c.record;
  }
}

TEST(NodeListRecords, KindsNamesAndPorts) {
  using Kind = xdpudp::snmp::ListRecordKind;
  EXPECT_EQ(xdpudp::snmp::ClassifyListRecord("* host1"), Kind::kSkipped);
  EXPECT_EQ(xdpudp::snmp::ClassifyListRecord(""), Kind::kSkipped);
  EXPECT_EQ(xdpudp::snmp::ClassifyListRecord("my listname=x"), Kind::kListName);
  EXPECT_EQ(xdpudp::snmp::ClassifyListRecord("Filter=(NAME a)"), Kind::kFilter);
  EXPECT_EQ(xdpudp::snmp::ClassifyListRecord("host1 host2"), Kind::kNodes);
  EXPECT_EQ(xdpudp::snmp::ListNameOfRecord("LISTNAME=   averyveryverylongname"),
            "averyveryverylon");
  auto nodes = xdpudp::snmp::NodesOfRecord("host1[1161]  -host2 h[x]y[162] bad[99999] [7]");
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].name, "host1");
  EXPECT_EQ(nodes[0].port, 1161);
  EXPECT_EQ(nodes[1].name, "-host2");
  EXPECT_EQ(nodes[2].name, "h[x]y");
  EXPECT_EQ(nodes[2].port, 162);
  EXPECT_EQ(nodes[3].name, "bad");
  EXPECT_EQ(nodes[3].port, 0);
  EXPECT_EQ(xdpudp::snmp::NamesOfConfigText("* note\n a.lst  b.lst\r\nc.lst\n"),
            (std::vector<std::string>{"a.lst", "b.lst", "c.lst"}));
}

// A node is found only as a whole token: host1 beside host10 is a different node.
TEST(NodeListRecords, RewritesMatchWholeTokens) {
  struct Case {
    bool add;
    const char* before;
    const char* after;
    bool changed;
  } cases[] = {
      {true, "LISTNAME=l\nhost10\n", "LISTNAME=l\nhost10\nhost1\n", true},
      {true, "host10 -host1[1161]\n", "host10 host1[1161]\n", true},
      {true, "host1\n", "host1\n", false},
      {true, "* host1\nLISTNAME=host1\n", "* host1\nLISTNAME=host1\nhost1\n", true},
      {true, "host10\r\nxhost1", "host10\nxhost1\nhost1\n", true},
      {false, "host10 host1x\n", "host10 host1x\n", false},
      {false, "host10  host1[161] host1\n", "host10  -host1[161] -host1\n", true},
      {false, "-host1\n", "-host1\n", false},
      {false, "* host1\nFILTER=(NAME host1)\n", "* host1\nFILTER=(NAME host1)\n", false},
  };
  for (const Case& c : cases) {
    bool changed = false;
    std::string after = c.add ? AddNodeToListText(c.before, "host1", &changed)
                              : RemoveNodeFromListText(c.before, "host1", &changed);
    EXPECT_EQ(after, c.after) << (c.add ? "add to " : "remove from ") << c.before;
    EXPECT_EQ(changed, c.changed) << c.before;
  }
  // A record over the record size is copied as it stands, never matched.
  std::string longRecord = "host1 " + std::string(QAVP_MNL_RECORD_SIZE, 'x') + "\n";
  bool changed = false;
  EXPECT_EQ(RemoveNodeFromListText(longRecord, "host1", &changed), longRecord);
  EXPECT_FALSE(changed);
}

// A child killed at random points of list-file rewrites leaves the old file or the new
// one, never a part of either.
TEST(NodeListRecords, RewriteKilledLeavesOldOrNewFile) {
  std::string dir = qtest::FreshDirectory("killed_rewrite");
  ASSERT_FALSE(dir.empty());
  std::string path = dir + "/big.lst";
  std::string oldText = "LISTNAME=big\n";
  for (int i = 0; i < 20000; ++i) oldText += "node" + std::to_string(i) + " spare\n";
  oldText += "host1\n";
  bool changed = false;
  const std::string newText = RemoveNodeFromListText(oldText, "host1", &changed);
  ASSERT_TRUE(changed);
  std::ofstream(path, std::ios::trunc) << oldText;
  QAVP_RemoveManagedNodeListFile(path.c_str(), "host1");
  ASSERT_TRUE(Slurp(path) == newText) << "the rewrite works on the file";
  std::mt19937 random(4711);
  for (int round = 0; round < 12; ++round) {
    std::ofstream(path, std::ios::trunc) << oldText;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        QAVP_RemoveManagedNodeListFile(path.c_str(), "host1");
        QAVP_AddManagedNodeListFile(path.c_str(), "host1");
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::string text = Slurp(path);
    EXPECT_TRUE(text == oldText || text == newText) << "round " << round << ": " << text.size();
  }
}

void UseListConfig() {
  ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
  QAV0_UpdateProductSpec(26, "lists.cfg");
}

QTEST_CHILD(LoadAndChange) {
  std::string dir = getenv("SNMP_TEST_DIR");
  std::ofstream(dir + "/only.lst") << "* routers only\nLISTNAME=routers\n";
  std::ofstream(dir + "/core.lst") << "FILTER=(NAME *core*)\n";
  std::ofstream(dir + "/ports.lst") << "LISTNAME=ports\nLISTNAME=  hot\nhost1[1161] -host2 nohost\n"
                                    << std::string(1100, 'y') << "\n";
  UseListConfig();
  qtest::TraceCapture capture("ALL");
  xdpudp::testing::TestAnchor anchor(QAVP_DP_SNMP);
  ManagedNodeListServerBlock server;
  anchor->pManagedNodeListServer = &server;

  EXPECT_EQ(QAVP_LoadSNMPManagedNodeList(anchor.get(), "only.lst"), 1);
  EXPECT_EQ(QAVP_LocateManagedNodeListFromInputFileName("only.lst"), nullptr) << "discarded";
  EXPECT_EQ(QAVP_LoadSNMPManagedNodeList(anchor.get(), "core.lst"), 1);
  // The console's LOADLIST reaches the load through the provider's routine in the table.
  QAVP_RuntimeServices table = QAVP_RuntimeServicesTable();
  AddManagedNodeListRoutines(table);
  QAVP_RegisterRuntimeServices(&table);
  ASSERT_NE(QAVP_RuntimeServicesTable().LoadSNMPManagedNodeList, nullptr);
  EXPECT_EQ(QAVP_RuntimeServicesTable().LoadSNMPManagedNodeList(anchor.get(), "ports.lst"), 1);
  ManagedNodeListEntry* core = QAVP_LocateManagedNodeListFromInputFileName("core.lst");
  ManagedNodeListEntry* ports = QAVP_LocateManagedNodeListFromListName("  HOT trailing");
  ASSERT_NE(core, nullptr);
  ASSERT_NE(ports, nullptr);
  EXPECT_EQ(core->ListName, "core");
  EXPECT_EQ(core->FilterMode, QAVP_MNL_FILTER_NAME_CONTAINS);
  EXPECT_EQ(core->FilterValue, "core");
  EXPECT_EQ(core->NodeCapacity, QAVP_MNL_ARRAY_STEP);
  ASSERT_EQ(ports->NodeCount, 1);
  EXPECT_EQ(ntohs(ports->pNodes[0].sin6_port), 1161);
  EXPECT_TRUE(capture.Has("More than one LISTNAME statement found in input file ports.lst"));
  EXPECT_TRUE(capture.Has("Input node name <nohost>"));
  EXPECT_TRUE(capture.Has("Managed Node List record over 1024 bytes in ports.lst"));
  // Both kept lists reached the list server's queue, in load order.
  ASSERT_EQ(server.pQueue, core);
  EXPECT_EQ(core->pNextQueued, ports);
  EXPECT_EQ(Slurp(dir + "/lists.cfg"), "core.lst\nports.lst\n");

  // A missing file is refused and the configuration file is still rewritten.
  std::remove((dir + "/lists.cfg").c_str());
  EXPECT_EQ(QAVP_LoadSNMPManagedNodeList(anchor.get(), "gone.lst"), 0);
  EXPECT_TRUE(capture.Has("Input managed node list file gone.lst does not exist"));
  EXPECT_EQ(Slurp(dir + "/lists.cfg"), "core.lst\nports.lst\n");

  // The array: a present node is not added again; removal ignores the port.
  EXPECT_EQ(QAVP_AddNodeToManagedNodeArray(ports, "host1", 0), 0);
  EXPECT_EQ(QAVP_AddNodeToManagedNodeArray(ports, "-host10", 0), 1);
  EXPECT_EQ(ports->NodeCount, 1);
  sockaddr_in6 host1 = V4("10.1.2.4", 0);
  EXPECT_EQ(QAVP_RemoveNodeFromManagedNodeArray(ports, &host1), 1);
  EXPECT_EQ(QAVP_RemoveNodeFromManagedNodeArray(ports, &host1), 0) << "already removed";
  EXPECT_EQ(QAVP_AddNodeToManagedNodeArray(ports, "host1", 161), 1) << "a removed node comes back";
  EXPECT_EQ(ports->NodeCount, 2);
  for (int i = 0; i < 40; ++i) {
    std::string address = "10.9.0." + std::to_string(i + 1);
    ASSERT_EQ(QAVP_AddNodeToManagedNodeArray(ports, address.c_str(), 0), 1);
  }
  EXPECT_EQ(ports->NodeCount, 42);
  EXPECT_EQ(ports->NodeCapacity, 2 * QAVP_MNL_ARRAY_STEP);

  // Discovery: core7 is admitted by core.lst's filter and written to its file.
  ManagedNodeEntry found;
  found.NodeName = "core7";
  strcpy(found.AddressText, "10.1.2.20");
  // ports.lst has no filter: the result is core.lst's, the last list that applied one.
  EXPECT_EQ(QAVP_CheckManagedNodeFilters(&found), 1);
  EXPECT_EQ(core->NodeCount, 1);
  EXPECT_EQ(Slurp(dir + "/core.lst"), "FILTER=(NAME *core*)\ncore7\n");
  EXPECT_EQ(found.FiltersChecked, 1);
  // A removed entry of ports.lst still counts as monitored there.
  EXPECT_EQ(QAVP_RemoveNodeFromManagedNodeArray(ports, &host1), 1);
  ManagedNodeEntry old;
  old.NodeName = "host1";
  strcpy(old.AddressText, "10.1.2.4");
  old.FiltersChecked = 1;
  EXPECT_EQ(QAVP_CheckManagedNodeFilters(&old), 2);

  // The list files change by whole tokens; a reload replaces the list.
  std::ofstream(dir + "/ports.lst") << "LISTNAME=hot\nhost10 host1[1161]\n";
  QAVP_RemoveManagedNodeListFile("ports.lst", "host1");
  EXPECT_EQ(Slurp(dir + "/ports.lst"), "LISTNAME=hot\nhost10 -host1[1161]\n");
  QAVP_AddManagedNodeListFile("ports.lst", "host1");
  EXPECT_EQ(Slurp(dir + "/ports.lst"), "LISTNAME=hot\nhost10 host1[1161]\n");
  EXPECT_EQ(QAVP_LoadSNMPManagedNodeList(anchor.get(), "ports.lst"), 1);
  ports = QAVP_LocateManagedNodeListFromListName("hot");
  ASSERT_NE(ports, nullptr);
  EXPECT_EQ(ports->NodeCount, 2);
  EXPECT_EQ(Slurp(dir + "/lists.cfg"), "core.lst\nports.lst\n");
  // The replaced list left the server's queue; its successor waits behind core.lst.
  ASSERT_EQ(server.pQueue, core);
  EXPECT_EQ(core->pNextQueued, ports);
  EXPECT_EQ(ports->pNextQueued, nullptr);
  // No temporary file is left beside the lists.
  EXPECT_TRUE(Slurp(dir + "/QAVSUPDT").empty());

  QAVP_ShutdownSNMPManagedNodeListTask(anchor.get());
  EXPECT_EQ(server.StopFlag.load(), 1);
  EXPECT_EQ(server.pQueue, nullptr) << "stopped lists leave the queue";
  EXPECT_EQ(QAVP_LocateManagedNodeListFromListName("hot"), nullptr);
  anchor->pManagedNodeListServer = nullptr;
}

// The configuration file names the lists to load at start; a list the list server serves
// is let go before it is replaced; network requests reach their server's queue.
QTEST_CHILD(ConfigAndServers) {
  std::string dir = getenv("SNMP_TEST_DIR");
  std::ofstream(dir + "/a.lst") << "host1\n";
  std::ofstream(dir + "/b.lst") << "LISTNAME=bee\nhost10\n";
  std::ofstream(dir + "/lists.cfg") << "* lists\na.lst b.lst\n";
  UseListConfig();
  qtest::TraceCapture capture("ALL");
  xdpudp::testing::TestAnchor anchor(QAVP_DP_SNMP);
  QAVP_ReadSNMPManagedNodeListConfigFile(anchor.get());
  EXPECT_TRUE(capture.Has("Managed Node List Server is inactive. Request not performed."));
  ManagedNodeListEntry* a = QAVP_LocateManagedNodeListFromListName("a");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(QAVP_LocateManagedNodeListFromListName("bee"), nullptr);
  EXPECT_EQ(Slurp(dir + "/lists.cfg"), "a.lst\nb.lst\n");

  // The list server serves a.lst: a reload waits until it lets the list go, and goes on
  // soon after it did (the stop of a provider waits so for each of its lists).
  int32_t stop = 0;
  a->TaskStopIndicator = &stop;
  std::atomic<bool> letGo{false};
  std::chrono::steady_clock::time_point letGoAt;
  std::thread listServer([&] {
    while (std::atomic_ref<int32_t>(stop).load() == 0) std::this_thread::yield();
    letGo = true;
    letGoAt = std::chrono::steady_clock::now();
    a->TaskStopIndicator = nullptr;
  });
  EXPECT_EQ(QAVP_LoadSNMPManagedNodeList(anchor.get(), "a.lst"), 1);
  auto reloaded = std::chrono::steady_clock::now();
  listServer.join();
  EXPECT_TRUE(letGo);
  EXPECT_LT(reloaded - letGoAt, std::chrono::milliseconds(500))
      << "the wait for the list server looked again only a second later";
  EXPECT_EQ(Slurp(dir + "/lists.cfg"), "b.lst\na.lst\n");

  NetManageRequest request;
  EXPECT_EQ(QAVP_EnqueueNetManageToServer(anchor.get(), &request), 0);
  NetManageServerBlock net;
  anchor->pNetManageServer = &net;
  NetManageRequest second;
  EXPECT_EQ(QAVP_EnqueueNetManageToServer(anchor.get(), &request), 1);
  EXPECT_EQ(QAVP_EnqueueNetManageToServer(anchor.get(), &second), 1);
  EXPECT_EQ(net.pQueue, &request);
  EXPECT_EQ(request.pNext, &second);
  EXPECT_EQ(second.pDPAB, anchor.get());
  anchor->pNetManageServer = nullptr;

  // Two requests at once on two lists leave both changes.
  std::thread one([] {
    for (int i = 0; i < 30; ++i)
      QAVP_AddManagedNodeListFile("a.lst", ("n" + std::to_string(i)).c_str());
  });
  std::thread two([] {
    for (int i = 0; i < 30; ++i) QAVP_RemoveManagedNodeListFile("b.lst", "host10");
    for (int i = 0; i < 30; ++i)
      QAVP_AddManagedNodeListFile("b.lst", ("m" + std::to_string(i)).c_str());
  });
  one.join();
  two.join();
  std::string aText = Slurp(dir + "/a.lst");
  std::string bText = Slurp(dir + "/b.lst");
  EXPECT_NE(aText.find("host1\nn0\n"), std::string::npos);
  EXPECT_NE(aText.find("\nn29\n"), std::string::npos);
  EXPECT_NE(bText.find("LISTNAME=bee\n-host10\nm0\n"), std::string::npos);
  EXPECT_NE(bText.find("\nm29\n"), std::string::npos);
  QAVP_ShutdownSNMPManagedNodeListTask(anchor.get());
}

TEST(NodeLists, InNamespaces) {
  for (const char* child : {"LoadAndChange", "ConfigAndServers"}) {
    std::string output;
    snmp_test::RunInNamespace(child, {}, &output);
  }
}

}  // namespace
