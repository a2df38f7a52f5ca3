// Target agents of SNMP collection actions, in namespaces whose /etc/hosts names the
// agents (namespace_child.h).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "namespace_child.h"
#include "qtest/child_entry.h"
#include "qtest/trace_capture.h"
#include "test_anchor.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_name_files.h"
#include "xdpudp/snmp_networks.h"
#include "xdpudp/storage.h"

namespace {

// The rows the deletions sent: control value and Agent_Name at the time of the send.
struct SentRow {
  int control;
  // The source's state when the row was sent.
  int state;
  std::string agent;
};
std::vector<SentRow>& SentRows() {
  // RecordRow is registered as a plain function and has no object to write to, so the rows are
  // kept here. The Worker constructor empties them.
  static std::vector<SentRow> rows;
  return rows;
}
// Takes the place of the runtime's send routine and copies the values at once, since the source
// and its attributes are used again for the next row.
void RecordRow(DP_Anchor*, ProcessEntry*, SourceEntry* source) {
  std::string agent = "(none)";
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    if (strcmp(a->AttrName, "Agent_Name") == 0) agent = a->AttrValue;
    // Shows whether the deletion blanked the other attributes. It works because Agent_Name comes
    // first in the chain: a value left in ifDescr then overwrites the agent name.
    if (strcmp(a->AttrName, "Agent_Name") != 0 && a->AttrValue[0] != '\0') agent = "(values left)";
  }
  SentRows().push_back({source->DataSequence, source->SourceState, agent});
}

// A worker with an extension and a MIB table of one source with two attributes.
class Worker {
 public:
  Worker() {
    QAVP_RuntimeServices table{};
    // Set before any agent can be deleted, because a deletion sends its rows through this routine.
    table.QueueAndWaitDCHstatus = RecordRow;
    QAVP_RegisterRuntimeServices(&table);
    worker_ = std::make_unique<ActionWorkerTaskEntry>();
    worker_->pWorkerTaskExtension = &extension_;
    table_ = Zeroed<TableEntry>(sizeof(TableEntry));
    source_ = Zeroed<SourceEntry>(sizeof(SourceEntry));
    BSS1_InitializeLock(&source_->SourceAttrLock);
    table_->pSE = source_;
    source_->pOwnTable = table_;
    // Differs from the 221 that the tests expect, so that number can only come from the deletion.
    source_->DataSequence = 17;
    // Appending through the tail pointer keeps Agent_Name ahead of ifDescr, which RecordRow
    // depends on.
    AttributeEntry** tail = &source_->pATR;
    for (const char* name : {"Agent_Name", "ifDescr"}) {
      auto* a = Zeroed<AttributeEntry>(QAVP_AttributeEntrySize(8));
      snprintf(a->AttrName, sizeof a->AttrName, "%s", name);
      a->MaxAttrValueSize = 8;
      // Old text in both attributes makes a value that was not cleared show up. The 9 covers eight
      // characters and the ending zero.
      snprintf(a->AttrValue, 9, "old");
      *tail = a;
      tail = &a->pNext;
    }
    extension_.pSNMPmibGroup = table_;
    anchor_->pAW = worker_.get();
    SentRows().clear();
  }
  ~Worker() {
    for (AttributeEntry* a = source_->pATR; a != nullptr;) {
      // Read before the free, since the entry is gone afterwards.
      AttributeEntry* next = a->pNext;
      QAV0_FreeStorage(&a);
      a = next;
    }
    BSS1_DestroyLock(&source_->SourceAttrLock);
    QAV0_FreeStorage(&source_);
    QAV0_FreeStorage(&table_);
    // The text was stored in the extension when agents were added.
    QAV0_FreeStorage(&extension_.ActionInfo);
    // The anchor is the first member and so is destroyed last, after the worker; it must not keep
    // a pointer to it.
    anchor_->pAW = nullptr;
    QAVP_RegisterRuntimeServices(nullptr);
  }

  // Adds the parameter's agents as one action; the action keeps its names.
  ActionEntry* Add(const char* parameter) {
    // Each action has its own allocation, so the pointers handed out stay valid when the vector
    // grows.
    actions_.push_back(std::make_unique<ActionEntry>());
    ActionEntry* action = actions_.back().get();
    *action = {};
    action->pAW = worker_.get();
    QAVP_SNMPaddAgentNodes(anchor_.get(), &extension_, parameter,
                           &action->pSNMPGetTargetAgentNameList, 0);
    return action;
  }
  void Delete(ActionEntry* action) { QAVP_SNMPdeleteAgentNodes(anchor_.get(), action); }
  // May include actions deleted before: their list of names is null by then, and they send no
  // further row.
  void DeleteAll() {
    for (auto& action : actions_) Delete(action.get());
  }

  // A snapshot of the chain in its order. The pointers of deleted agents are dead afterwards, so
  // tests fetch the entries again after a deletion.
  std::vector<SNMPMonitorNodeEntry*> Entries() {
    std::vector<SNMPMonitorNodeEntry*> entries;
    for (SNMPMonitorNodeEntry* e = extension_.pSMNE; e != nullptr; e = e->pNext)
      entries.push_back(e);
    return entries;
  }
  SNMPWorkerTaskExtension& extension() { return extension_; }
  DP_Anchor* anchor() { return anchor_.get(); }

 private:
  template <typename T>
  static T* Zeroed(int32_t size) {
    return static_cast<T*>(QAV0_GetStorage(size));
  }
  xdpudp::testing::TestAnchor anchor_{QAVP_DP_SNMP};
  SNMPWorkerTaskExtension extension_;
  std::unique_ptr<ActionWorkerTaskEntry> worker_;
  TableEntry* table_;
  SourceEntry* source_;
  std::vector<std::unique_ptr<ActionEntry>> actions_;
};

int Count(MonitorAgentNameEntry* names) {
  int n = 0;
  for (; names != nullptr; names = names->pNext) ++n;
  return n;
}

// Gives each alternate as "name=address community" with its port, so a whole chain can be compared
// in one check.
std::vector<std::pair<std::string, int>> Alternates(const SNMPMonitorNodeEntry* entry) {
  std::vector<std::pair<std::string, int>> out;
  for (auto* a = entry->pAlternates; a != nullptr; a = a->pNext)
    out.emplace_back(std::string(a->Name) + "=" + a->AddressText + " " + a->Community, a->Port);
  return out;
}

// The agents are shared by address and port: a repeated one raises the interest count, and a
// different port makes a new entry.
QTEST_CHILD(SharedAgentsAndPorts) {
  Worker worker;
  // The braced item's community holds for the agent; the plain item adds interest.
  ActionEntry* first = worker.Add("AGENTINFO({10.1.2.3 private},10.1.2.3)");
  // Two names in the action, yet only one agent below with an interest of 2, because both items
  // mean the same address and port.
  EXPECT_EQ(Count(first->pSNMPGetTargetAgentNameList), 2);
  auto entries = worker.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->InterestCount, 2);
  EXPECT_STREQ(entries[0]->Community, "private");
  EXPECT_STREQ(entries[0]->AddressText, "10.1.2.3");
  EXPECT_EQ(entries[0]->Port, 161);
  EXPECT_EQ(worker.extension().ChangeFlag, 1);
  EXPECT_STREQ(worker.extension().ActionInfo, "AGENTINFO({10.1.2.3 private},10.1.2.3)");

  // Port suffixes: 1161 is taken, 70000 keeps 161; the node name loses it.
  qtest::TraceCapture capture("ERROR");
  worker.Add("AGENTINFO(host1[1161], host1[70000])");
  entries = worker.Entries();
  // One entry from before plus two for host1: the ports 1161 and 161 make separate agents of the
  // same host.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_STREQ(entries[1]->NodeName, "host1");
  EXPECT_EQ(entries[1]->Port, 1161);
  EXPECT_STREQ(entries[1]->AddressText, "10.1.2.4");
  EXPECT_STREQ(entries[2]->NodeName, "host1");
  EXPECT_EQ(entries[2]->Port, 161);
  EXPECT_TRUE(capture.Has("Invalid port number value specified [70000]"));

  // Deleting the first action leaves the agent, deleting again... only its names.
  worker.Delete(first);
  EXPECT_EQ(first->pSNMPGetTargetAgentNameList, nullptr);
  entries = worker.Entries();
  ASSERT_EQ(entries.size(), 2u) << "both of the action's names withdrew their interest";
  // Two names were withdrawn but one row was sent: the row belongs to the agent's end, not to each
  // name.
  ASSERT_EQ(SentRows().size(), 1u);
  EXPECT_EQ(SentRows()[0].control, 221);
  EXPECT_EQ(SentRows()[0].state, QAVP_Output);
  EXPECT_EQ(SentRows()[0].agent, "10.1.2.3");
  worker.DeleteAll();
  EXPECT_TRUE(worker.Entries().empty());
  // One row from the first deletion and one for each of the two host1 agents.
  EXPECT_EQ(SentRows().size(), 3u);
}

QTEST_CHILD(AlternatesAndRefusals) {
  Worker worker;
  // Covers both sources of an alternate's community: altone brings its own port and community,
  // while alttwo has neither and takes the agent's "public" and port 161.
  worker.Add("AGENTINFO({agent3 public|altone[1161] mine|alttwo})");
  auto entries = worker.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(Alternates(entries[0]),
            (std::vector<std::pair<std::string, int>>{{"altone=10.1.2.5 mine", 1161},
                                                      {"alttwo=10.1.2.6 public", 161}}));
  // A plain item with alternates in parentheses, one of them unresolved.
  qtest::TraceCapture capture("ERROR");
  worker.Add("AGENTINFO(host1(nowhere|altone))");
  entries = worker.Entries();
  ASSERT_EQ(entries.size(), 2u);
  // Only altone is left; the unresolved alternate does not cost the agent its entry.
  EXPECT_EQ(Alternates(entries[1]).size(), 1u);
  EXPECT_TRUE(capture.Has("Alternate agent name <nowhere> unresolved, ignored"));

  // Refused: no parentheses, an unresolved name, a name past 255 characters, XXXXXX.
  MonitorAgentNameEntry* names = nullptr;
  // Called directly instead of through Add, so the list of names can be checked for staying null.
  QAVP_SNMPaddAgentNodes(worker.anchor(), &worker.extension(), "AGENTINFO 10.1.2.3", &names, 0);
  EXPECT_EQ(names, nullptr);
  EXPECT_TRUE(capture.Has("is not enclosed in (), ignoring"));
  // The name of 256 characters is one over the limit. The item in braces tests the same limit on
  // the other way of writing an agent.
  std::string parameter =
      "(nosuchhost," + std::string(256, 'h') + ",XXXXXXhost,{" + std::string(300, 'c') + " x})";
  QAVP_SNMPaddAgentNodes(worker.anchor(), &worker.extension(), parameter.c_str(), &names, 0);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(worker.Entries().size(), 2u);
  EXPECT_TRUE(capture.Has("Input agent name <nosuchhost> unresolved, ignored"));
  // Past 1024 items the rest is passed over.
  std::string many = "(";
  // 1030 items are six more than the limit, and the comma after the last one leaves an empty item.
  for (int i = 0; i < 1030; ++i) many += "agent3,";
  many += ")";
  QAVP_SNMPaddAgentNodes(worker.anchor(), &worker.extension(), many.c_str(), &names, 1);
  EXPECT_EQ(Count(names), 1024);
  // These names belong to no action, so DeleteAll would not free them.
  QAVP_FreeMonitorAgentNameList(names);
  worker.DeleteAll();
}

// Network addresses with expansion on; each host has its own alternates, so deleting
// frees every chain once (the sanitizer sees a double free).
QTEST_CHILD(NetworkExpansion) {
  Worker worker;
  qtest::TraceCapture capture("ERROR");
  // Three ways to write a network: three numbers with community and alternate, two numbers that
  // are not class C, and four numbers ending in 0.
  worker.Add("AGENTINFO({192.168.7 lab|altone},10.20,192.168.8.0)");
  auto entries = worker.Entries();
  // Each class C network gives hosts 1 to 254, leaving out 0 and 255; the 10.20 item adds none.
  ASSERT_EQ(entries.size(), 254u + 254u);
  EXPECT_STREQ(entries[0]->AddressText, "192.168.7.1");
  EXPECT_STREQ(entries[253]->AddressText, "192.168.7.254");
  EXPECT_STREQ(entries[254]->AddressText, "192.168.8.1");
  // Every expanded host carries the community of the item it came from and has alternates.
  for (int i = 0; i < 254; ++i) {
    EXPECT_EQ(entries[static_cast<size_t>(i)]->NetworkMember, 1);
    EXPECT_STREQ(entries[static_cast<size_t>(i)]->Community, "lab");
    ASSERT_NE(entries[static_cast<size_t>(i)]->pAlternates, nullptr);
  }
  EXPECT_NE(entries[0]->pAlternates, entries[1]->pAlternates);
  EXPECT_TRUE(capture.Has(
      ">>>>>Input address <10.20.0.0> is undiscovered network and not class C. Bypassed"));

  // A discovered network gives the range from its mask; one wider than 254 hosts, or an
  // IPv6 network, is not expanded.
  SNMPDiscoveredNetworkList discovered;
  // The mask leaves 3 host bits, so 8 addresses; without the network and broadcast addresses 6
  // remain, .1 to .6.
  SNMPDiscoveredNetwork small{nullptr, AF_INET, {10, 9, 0, 0}, 0xFFFFFFF8u, nullptr};
  // Sixteen host bits give 65534 hosts, far over 254. It is linked ahead of the small network, so
  // finding the small one also means walking past it.
  SNMPDiscoveredNetwork wide{&small, AF_INET, {10, 8, 0, 0}, 0xFFFF0000u, nullptr};
  discovered.pFirst = &wide;
  worker.anchor()->pDiscoveredNetworks = &discovered;
  char* list = nullptr;
  sockaddr_in6 address{};
  // The list routine takes an IPv6-sized address, so the IPv4 one is written into the front of
  // that structure.
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  v4.sin_family = AF_INET;
  inet_pton(AF_INET, "10.9.0.0", &v4.sin_addr);
  EXPECT_EQ(QAVP_ConstructNetworkNodeList(worker.anchor(), &list, address), 6);
  EXPECT_STREQ(list, "10.9.0.1 10.9.0.2 10.9.0.3 10.9.0.4 10.9.0.5 10.9.0.6 ");
  QAV0_FreeStorage(&list);
  inet_pton(AF_INET, "10.8.0.0", &v4.sin_addr);
  EXPECT_EQ(QAVP_ConstructNetworkNodeList(worker.anchor(), &list, address), 0);
  EXPECT_EQ(list, nullptr);
  // The last number is not 0, so this is a host inside a class C network and not the network
  // itself.
  inet_pton(AF_INET, "192.168.7.5", &v4.sin_addr);
  EXPECT_EQ(QAVP_ConstructNetworkNodeList(worker.anchor(), &list, address), 0) << "a node";
  SNMPDiscoveredNetwork six{nullptr, AF_INET6, {0x20, 0x01, 0x0d, 0xb8}, 0xFFFFFF00u, nullptr};
  // Hangs the IPv6 network on the end of the chain, after the two IPv4 ones.
  small.pNext = &six;
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "2001:db8::", &v6.sin6_addr);
  EXPECT_EQ(QAVP_ConstructNetworkNodeList(worker.anchor(), &list, v6), 0) << "an IPv6 network";
  EXPECT_EQ(list, nullptr);
  // An IPv6 address without a name is one agent.
  worker.Add("AGENTINFO(2001:db8::5)");
  EXPECT_STREQ(worker.Entries().back()->AddressText, "2001:db8::5");
  // The discovered networks are locals declared after the worker and go away before its anchor, so
  // the anchor must let go of them here.
  worker.anchor()->pDiscoveredNetworks = nullptr;
  worker.DeleteAll();
  // 254 and 254 expanded hosts and the one IPv6 agent, with one row for each.
  EXPECT_EQ(SentRows().size(), 509u);
}

// Runs with QAVP_SNMP_CONSTRUCT_MIBLIST set to N, which its caller passes to the child; without
// that the second item would expand to 254 hosts.
QTEST_CHILD(ExpansionOff) {
  Worker worker;
  worker.Add("AGENTINFO(192.168.7.9,192.168.7)");
  auto entries = worker.Entries();
  ASSERT_EQ(entries.size(), 1u) << "the node is one agent, the network is passed over";
  EXPECT_STREQ(entries[0]->AddressText, "192.168.7.9");
  // The flag marks hosts that came from an expansion, so an agent named directly has 0.
  EXPECT_EQ(entries[0]->NetworkMember, 0);
  worker.DeleteAll();
}

// The community file replaces the default community of its nodes, and the network name
// file gives symbolic names that an agent may use.
QTEST_CHILD(FilesForAgents) {
  std::string dir = getenv("SNMP_TEST_DIR");
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before it is loaded.
  std::ofstream(dir + "/comm.txt") << "host1 fromfile\n10.1.2.3 third\n";
  std::ofstream(dir + "/names.txt") << "192.168.9 labnet\n";
  ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
  // Entries 25 and 27 of the product specification name the community file and the network name
  // file; both must be set before the loads below.
  QAV0_UpdateProductSpec(25, "comm.txt");
  QAV0_UpdateProductSpec(27, "names.txt");
  ASSERT_EQ(QAVP_LoadSNMPcommunityName(), 1);
  ASSERT_EQ(QAVP_LoadSNMPNetworkName(), 1);
  Worker worker;
  // One item for each case: a community from the file, a community of the item's own, and a
  // symbolic network name.
  worker.Add("AGENTINFO(host1,{agent3 given},labnet)");
  auto entries = worker.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_STREQ(entries[0]->Community, "fromfile");
  EXPECT_STREQ(entries[1]->Community, "given") << "an item's own community stays";
  EXPECT_STREQ(entries[2]->AddressText, "192.168.9.0")
      << "the symbolic name's network, as one agent";
  // A later community file entry reaches the targets through the update.
  std::ofstream(dir + "/comm.txt") << "10.1.2.3 later\n";
  ASSERT_EQ(QAVP_LoadSNMPcommunityName(), 1);
  // Cleared so that the check below shows that the update itself raised it.
  worker.extension().ChangeFlag = 0;
  QAVP_UpdateMonitorNodeCommunity(worker.anchor());
  // The update matches on the address and replaces even the community given in the item, unlike
  // the first adding of the agent.
  EXPECT_STREQ(entries[1]->Community, "later");
  EXPECT_EQ(entries[1]->CommunityReplaced, 1);
  // host1 is no longer in the file, and an agent without an entry keeps the community it had.
  EXPECT_STREQ(entries[0]->Community, "fromfile");
  EXPECT_EQ(worker.extension().ChangeFlag, 1);
  QAVP_UpdateMonitorNodeCommunity(worker.anchor());  // a second copy frees the first
  EXPECT_STREQ(entries[1]->Community, "later");
  worker.DeleteAll();
  // The two lists belong to the process and not to the worker, so they are freed separately.
  QAVP_FreeSNMPcommunityNameList();
  QAVP_FreeSNMPNetworkNameList();
}

// Each child is a run of its own, so the files, settings and registered routines of one do not
// reach the next.
TEST(AgentNodes, InNamespaces) {
  for (const char* child :
       {"SharedAgentsAndPorts", "AlternatesAndRefusals", "NetworkExpansion", "FilesForAgents"}) {
    std::string output;
    snmp_test::RunInNamespace(child, {}, &output);
  }
  std::string output;
  // Kept out of the loop because it alone needs a changed setting in its environment.
  snmp_test::RunInNamespace("ExpansionOff", {"QAVP_SNMP_CONSTRUCT_MIBLIST=N"}, &output);
}

// An action released without the deletion of its agents gives its list of names back
// all the same: the runtime frees it through the routine the SNMP room puts in the
// runtime's table. LeakSanitizer fails the run on a list left behind.
TEST(AgentNodes, ReleasedActionFreesItsTargetAgentNames) {
  xdpudp::testing::TestAnchor anchor{QAVP_DP_SNMP};
  // Puts the routine that frees names into the table; the release below depends on it.
  xdpudp::RegisterRuntimeTable();
  ASSERT_NE(QAVP_RuntimeServicesTable().FreeMonitorAgentNameList, nullptr);
  ActionEntry* first = nullptr;
  // The second round must get the same entry back, which shows that a released entry is used again
  // and starts without the names of its earlier use.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "new entry" : "reused entry");
    ActionEntry* action = QAVP_AllocateActionEntry(anchor.get());
    ASSERT_NE(action, nullptr);
    if (round == 0) first = action;
    EXPECT_EQ(action, first);
    // Works without an extension: the call still fills the action's list with both names.
    QAVP_SNMPaddAgentNodes(anchor.get(), nullptr, "AGENTINFO(10.1.2.3,10.1.2.4[1161])",
                           &action->pSNMPGetTargetAgentNameList, 1);
    ASSERT_EQ(Count(action->pSNMPGetTargetAgentNameList), 2);
    QAVP_ReleaseActionEntry(action);
    EXPECT_EQ(action->pSNMPGetTargetAgentNameList, nullptr);
  }
  // An entry still holding its names when the chain goes.
  ActionEntry* held = QAVP_AllocateActionEntry(anchor.get());
  ASSERT_NE(held, nullptr);
  QAVP_SNMPaddAgentNodes(anchor.get(), nullptr, "AGENTINFO(10.1.2.5)",
                         &held->pSNMPGetTargetAgentNameList, 1);
  ASSERT_EQ(Count(held->pSNMPGetTargetAgentNameList), 1);
  // Frees the entries without a release before it, so the names still held have to go on this path
  // too.
  xdpudp::FreeActionEntries(anchor.get());
  QAVP_RegisterRuntimeServices(nullptr);
}

// The port suffix alone.
TEST(AgentNodes, PortSuffixes) {
  // A bad or unclosed suffix is cut off but leaves the port at 161, while "host1 other[1161]"
  // keeps its whole text because of the space before the bracket. Only the empty text gives result
  // 0.
  struct Case {
    const char* text;
    // With 0 the port is read but the text keeps its suffix.
    int in_place;
    int result;
    int port;
    const char* text_after;
  } cases[] = {
      {"host1[1161]", 1, 1, 1161, "host1"}, {"host1[1161]", 0, 1, 1161, "host1[1161]"},
      {"host1[ 162 ]", 1, 1, 162, "host1"}, {"host1[70000]", 1, 1, 161, "host1"},
      {"host1[0]", 1, 1, 161, "host1"},     {"host1[abc]", 1, 1, 161, "host1"},
      {"host1[1161", 1, 1, 161, "host1"},   {"host1 other[1161]", 1, 1, 161, "host1 other[1161]"},
      {"host1", 1, 1, 161, "host1"},        {"", 1, 0, 161, ""},
  };
  for (const Case& c : cases) {
    // A writable copy, since the routine may cut the suffix off in place.
    char text[64];
    snprintf(text, sizeof text, "%s", c.text);
    // Set anew for each case: 161 is the value that has to survive when the suffix gives no valid
    // port.
    uint16_t port = 161;
    EXPECT_EQ(QAVP_ObtainAgentPortNumber(text, &port, c.in_place), c.result) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
    EXPECT_STREQ(text, c.text_after) << c.text;
  }
}

}  // namespace
