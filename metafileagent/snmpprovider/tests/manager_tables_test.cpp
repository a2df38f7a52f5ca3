// The SNMP provider's own tables: SNMP-Manager as the product profile selects its
// tables, its registration bytes against a hand-written fixture, the binding in another
// product's application, and the online and offline steps of SNMP applications.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qfn/bytes.h"
#include "qtest/hex_fixture.h"
#include "test_anchor.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/registration_message.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/snmp_manager.h"
#include "xdpudp/snmp_provider_table.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::TestAnchor;

// One wait on the data-collector link: the source's table, the state it was queued in,
// and whether it waited on the source's own process entry.
struct Queued {
  std::string table;
  std::string state;
  bool ownEntry;
  bool operator==(const Queued&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Queued& q) {
  return out << "{" << q.table << " " << q.state << (q.ownEntry ? " own" : " temporary") << "}";
}

// A link that records every wait and answers a registration with the scenario's state.
class RecordingLink {
 public:
  explicit RecordingLink(int registrationAnswer = QAVP_Register) {
    answer_ = registrationAnswer;
    queued_.clear();
    owners_.clear();
    registration_.clear();
    QAVP_RuntimeServices table = xdpudp::RuntimeTable();
    table.QueueAndWaitDCHstatus = &RecordingLink::Queue;
    QAVP_RegisterRuntimeServices(&table);
  }
  // The runtime's own table stays for the release of what the test made.
  ~RecordingLink() {
    QAVP_RuntimeServices table = xdpudp::RuntimeTable();
    QAVP_RegisterRuntimeServices(&table);
  }
  RecordingLink(const RecordingLink&) = delete;
  RecordingLink& operator=(const RecordingLink&) = delete;

  const std::vector<Queued>& queued() const { return queued_; }
  const std::vector<uint8_t>& registration() const { return registration_; }
  // The process entries the sources had when they were made, to tell a temporary one.
  void NoteOwners(ApplicationEntry* application) {
    for (TableEntry* t = application->pTE; t != nullptr; t = t->pNext)
      for (SourceEntry* s = t->pSE; s != nullptr; s = s->pNext) owners_.push_back(s->pOwnTask);
  }

 private:
  static void Queue(DP_Anchor* anchor, ProcessEntry* entry, SourceEntry* source) {
    bool own = entry != nullptr && entry == source->pOwnTask;
    if (!owners_.empty()) {
      own = false;
      for (ProcessEntry* owner : owners_) own = own || (owner != nullptr && owner == entry);
    }
    queued_.push_back(
        {source->pOwnTable->TableName, QAVP_SourceStateName(source->SourceState), own});
    if (!QAVP_CheckSourceState(source, QAVP_Register)) return;
    // What the link sends for the registration, made as the link makes it.
    if (uint8_t* message = QAVP_ConstructRegistrationBuffer(anchor, source->pOwnTable->pAE)) {
      registration_.assign(message, message + qfn::LoadBE32(message));
      QAV0_FreeStorage(&message);
    }
    QAVP_UpdateSourceEntryState(source, answer_);
  }
  static inline int answer_ = QAVP_Register;
  static inline std::vector<uint8_t> registration_;
  static inline std::vector<Queued> queued_;
  static inline std::vector<ProcessEntry*> owners_;
};

// The product profile of one case: the metafile agent or another product, and the
// entries set ("Y") or cleared.
void UseProduct(const char* code, bool trap, bool discovery, bool status) {
  QAV0_InitializeProductSpec(nullptr, 1);
  QAV0_UpdateProductSpec(xdpudp::kProductCodeEntry, code);
  QAV0_UpdateProductSpec(xdpudp::kEnableTrapEntry, trap ? "Y" : nullptr);
  QAV0_UpdateProductSpec(xdpudp::kEnableDiscoveryEntry, discovery ? "Y" : nullptr);
  QAV0_UpdateProductSpec(xdpudp::kEnableMIBstatusEntry, status ? "Y" : nullptr);
  QAV0_UpdateProductSpec(xdpudp::kMetafilesToLoadEntry, nullptr);
  QAV0_UpdateProductSpec(xdpudp::kHotlistTableNameEntry, nullptr);
}

// The process entries stay with the sources for the provider's life; a test frees them.
void FreeOwnTasks(DP_Anchor* anchor) {
  for (ApplicationEntry* a = anchor->pFirstAE; a != nullptr; a = a->pNext)
    for (TableEntry* t = a->pTE; t != nullptr; t = t->pNext)
      for (SourceEntry* s = t->pSE; s != nullptr; s = s->pNext) {
        if (s->pOwnTask != nullptr) QAVP_ReleaseProcessResources(nullptr, s->pOwnTask);
        s->pOwnTask = nullptr;
      }
}

std::vector<std::string> TableNames(const ApplicationEntry* application) {
  std::vector<std::string> names;
  for (const TableEntry* t = application != nullptr ? application->pTE : nullptr; t != nullptr;
       t = t->pNext)
    names.push_back(t->TableName);
  return names;
}

// "name type size" of every attribute, with "key" and "atomic" marks.
std::vector<std::string> Attributes(const SourceEntry* source) {
  std::vector<std::string> out;
  for (const AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
    out.push_back(std::string(a->AttrName) + " " + a->AttrType + " " +
                  std::to_string(a->AttrType == 'C' ? a->AttrSpecSize : a->MaxAttrValueSize) +
                  (a->KeyAttr != 0 ? " key" : "") + (a->AtomicAttr != 0 ? " atomic" : ""));
  return out;
}

TEST(SNMPmanagerApplication, AllEntriesDefineSevenTablesRegisterThroughTrapAndGoOnline) {
  UseProduct("VQ", true, true, true);
  RecordingLink link;
  TestAnchor anchor(QAVP_DP_SNMP);
  ASSERT_EQ(QAVP_DefineSNMPmonitorSpec(anchor.get(), 1, 1), 1);
  ApplicationEntry* application = anchor->pFirstAE;
  ASSERT_NE(application, nullptr);
  EXPECT_STREQ(application->ApplName, "SNMP-Manager");
  EXPECT_STREQ(application->pMetaFileKey, "QKR");
  EXPECT_EQ(TableNames(application),
            (std::vector<std::string>{"TRAP", "ROUTER", "NETSUMMARY", "NETWORK", "MIBSTATUS",
                                      "MANAGED-NODES", "MIBNODATA"}));
  // Registered once through TRAP; then the trap, discovery and MIB status sources go
  // online, NETWORK and MANAGED-NODES only get published.
  EXPECT_EQ(link.queued(), (std::vector<Queued>{{"TRAP", "Register", true},
                                                {"TRAP", "Ready", true},
                                                {"ROUTER", "Ready", true},
                                                {"NETSUMMARY", "Ready", true},
                                                {"MIBSTATUS", "Ready", true},
                                                {"MIBNODATA", "Ready", true}}));
  struct Slot {
    SourceEntry* source;
    const char* table;
    char dataType;
    int ttl;
  } slots[] = {{anchor->pTrapSE, "TRAP", 'E', 0},
               {anchor->pRouterSE, "ROUTER", 'K', 14400},
               {anchor->pNetworkSE, "NETSUMMARY", 'K', 14400},
               {anchor->pNetworkNodeSE, "NETWORK", 'K', 14400},
               {anchor->pMIBstatusSE, "MIBSTATUS", 'K', 14400},
               {anchor->pNodeListSE, "MANAGED-NODES", 'K', 14400},
               {anchor->pNoDataSE, "MIBNODATA", 'P', 300}};
  std::vector<ProcessEntry*> tasks;
  for (const Slot& slot : slots) {
    ASSERT_NE(slot.source, nullptr) << slot.table;
    EXPECT_STREQ(slot.source->pOwnTable->TableName, slot.table);
    EXPECT_EQ(slot.source->pOwnTable->DataType, slot.dataType) << slot.table;
    EXPECT_EQ(slot.source->pOwnTable->TTL, slot.ttl) << slot.table;
    EXPECT_STREQ(slot.source->pOwnTable->DPtype, "SNMP");
    EXPECT_EQ(slot.source->BuiltInSource, 1);
    EXPECT_STREQ(slot.source->pAttrDelimiterEnd, ";");
    EXPECT_EQ(slot.source->pAttrDelimiterBegin, nullptr);
    ASSERT_NE(slot.source->pOwnTask, nullptr);
    for (ProcessEntry* other : tasks) EXPECT_NE(other, slot.source->pOwnTask);
    tasks.push_back(slot.source->pOwnTask);
  }
  EXPECT_EQ(
      Attributes(anchor->pMIBstatusSE),
      (std::vector<std::string>{"Enterprise D 64 key atomic", "Attribute_Group D 32 key atomic",
                                "Monitor_Interval C 999999", "Monitor_Agent_Info D 1024",
                                "Last_Sample_TimeStamp D 24"}));
  EXPECT_EQ(anchor->pTrapSE->pOwnTable->AttrCount, 13);
  FreeOwnTasks(anchor.get());
}

TEST(SNMPmanagerApplication, WithoutEnableEntriesOnlyNetworkAndManagedNodesAndNoRegistration) {
  UseProduct("VQ", false, false, false);
  RecordingLink link;
  TestAnchor anchor(QAVP_DP_SNMP);
  EXPECT_EQ(QAVP_DefineSNMPmonitorSpec(anchor.get(), 1, 1), 1);
  EXPECT_EQ(TableNames(anchor->pFirstAE), (std::vector<std::string>{"NETWORK", "MANAGED-NODES"}));
  EXPECT_TRUE(link.queued().empty());
  EXPECT_NE(anchor->pNetworkNodeSE, nullptr);
  EXPECT_NE(anchor->pNodeListSE, nullptr);
  for (SourceEntry* slot : {anchor->pTrapSE, anchor->pRouterSE, anchor->pNetworkSE,
                            anchor->pMIBstatusSE, anchor->pNoDataSE})
    EXPECT_EQ(slot, nullptr);
  FreeOwnTasks(anchor.get());
}

TEST(SNMPmanagerApplication, TheLibraryFlagsDecideWhatGoesOnline) {
  struct Case {
    int discovery;
    int trap;
    std::vector<std::string> online;
  } cases[] = {{0, 0, {"MIBSTATUS", "MIBNODATA"}},
               {1, 0, {"ROUTER", "NETSUMMARY", "MIBSTATUS", "MIBNODATA"}},
               {0, 1, {"TRAP", "MIBSTATUS", "MIBNODATA"}}};
  for (const Case& c : cases) {
    UseProduct("VQ", true, true, true);
    RecordingLink link;
    TestAnchor anchor(QAVP_DP_SNMP);
    EXPECT_EQ(QAVP_DefineSNMPmonitorSpec(anchor.get(), c.discovery, c.trap), 1);
    std::vector<std::string> online;
    for (const Queued& q : link.queued())
      if (q.state == "Ready") online.push_back(q.table);
    EXPECT_EQ(online, c.online) << c.discovery << c.trap;
    EXPECT_EQ(anchor->pTrapSE != nullptr, c.trap != 0);
    EXPECT_EQ(anchor->pRouterSE != nullptr, c.discovery != 0);
    FreeOwnTasks(anchor.get());
  }
}

TEST(SNMPmanagerApplication, GlobalizationMakesValueListUTF8) {
  for (int globalization : {0, 1}) {
    UseProduct("VQ", true, false, false);
    RecordingLink link;
    TestAnchor anchor(QAVP_DP_SNMP);
    anchor->GlobalizationEnabled = static_cast<uint16_t>(globalization);
    ASSERT_EQ(QAVP_DefineSNMPmonitorSpec(anchor.get(), 0, 1), 1);
    std::string types;
    for (const AttributeEntry* a = anchor->pTrapSE->pATR; a != nullptr; a = a->pNext)
      if (strcmp(a->AttrName, "Value_List") == 0 || strcmp(a->AttrName, "Description") == 0)
        types += a->AttrType;
    EXPECT_EQ(types, globalization != 0 ? "DU" : "DD");
    FreeOwnTasks(anchor.get());
  }
}

TEST(SNMPmanagerApplication, RefusedRegistrationReleasesTheApplication) {
  UseProduct("VQ", true, true, true);
  RecordingLink link(QAVP_Inactive);
  TestAnchor anchor(QAVP_DP_SNMP);
  EXPECT_EQ(QAVP_DefineSNMPmonitorSpec(anchor.get(), 1, 1), 0);
  EXPECT_EQ(anchor->pFirstAE, nullptr);
  EXPECT_EQ(anchor->pTrapSE, nullptr);
  EXPECT_EQ(anchor->pNetworkNodeSE, nullptr);
  EXPECT_EQ(link.queued(), (std::vector<Queued>{{"TRAP", "Register", true}}));
}

TEST(SNMPmanagerApplication, RegistrationMatchesTheHandWrittenFixture) {
  UseProduct("VQ", true, true, true);
  RecordingLink link;
  TestAnchor anchor(QAVP_DP_SNMP);
  ASSERT_EQ(QAVP_DefineSNMPmonitorSpec(anchor.get(), 1, 1), 1);
  const std::vector<uint8_t>& bytes = link.registration();
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "QUENDAL_SOURCE_DIR names the source tree (ctest sets it)";
  const std::vector<uint8_t> fixture = qtest::LoadFixture(
      std::string(source) + "/tests/fixtures/datacollector/dp_register_snmp_manager.hex");
  ASSERT_EQ(bytes.size(), fixture.size());
  size_t first = 0;
  while (first < bytes.size() && bytes[first] == fixture[first]) ++first;
  EXPECT_EQ(first, bytes.size()) << "first difference, as sent: "
                                 << std::string(bytes.begin() + static_cast<long>(first),
                                                bytes.begin() + static_cast<long>(std::min(
                                                                    bytes.size(), first + 60)));
  FreeOwnTasks(anchor.get());
}

// Another product's application NETAPP with the given tables of one BASE source each.
ApplicationEntry* ProductApplication(DP_Anchor* anchor, std::vector<const char*> tables) {
  ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor, "NETAPP", 1, nullptr);
  for (const char* name : tables) {
    TableEntry* table =
        QAVP_InitializeTableEntry(application, name, "K", "60", nullptr, anchor->DPtype);
    QAVP_InitializeSourceEntry(anchor, table, "BASE", nullptr, nullptr, nullptr);
  }
  return application;
}

TEST(SNMPmanagerApplication, CustomProductBindsItsTablesTheHotlistNameWins) {
  UseProduct("X1", true, true, true);
  QAV0_UpdateProductSpec(xdpudp::kMetafilesToLoadEntry, "netapp");
  QAV0_UpdateProductSpec(xdpudp::kHotlistTableNameEntry, "HOTNODES");
  RecordingLink link;
  TestAnchor anchor(QAVP_DP_SNMP);
  ApplicationEntry* application = ProductApplication(
      anchor.get(), {"MANAGED-NODES", "TRAP", "OTHER", "HOTNODES", "MIBSTATUS", "TRAP"});
  ASSERT_NE(application, nullptr);
  EXPECT_EQ(QAVP_DefineSNMPmonitorSpec(anchor.get(), 1, 1), 1);
  std::vector<SourceEntry*> sources;
  for (TableEntry* t = application->pTE; t != nullptr; t = t->pNext) sources.push_back(t->pSE);
  EXPECT_EQ(anchor->pNodeListSE, sources[3]) << "the table SNMP_HOTLIST_TABLENAME names";
  EXPECT_EQ(sources[0]->pOwnTask, nullptr) << "MANAGED-NODES is left alone";
  EXPECT_EQ(sources[2]->pOwnTask, nullptr);
  EXPECT_EQ(anchor->pTrapSE, sources[5]) << "a later table of the same name replaces";
  EXPECT_EQ(anchor->pMIBstatusSE, sources[4]) << "not Ready: online delayed, still published";
  EXPECT_TRUE(link.queued().empty())
      << "the custom application registers itself; the node table is only published";
  EXPECT_TRUE(QAVP_CheckSourceState(sources[3], QAVP_Ready));
  EXPECT_NE(sources[4]->pOwnTask, nullptr);
  FreeOwnTasks(anchor.get());

  QAV0_UpdateProductSpec(xdpudp::kMetafilesToLoadEntry, "nosuch.mdl");
  TestAnchor other(QAVP_DP_SNMP);
  EXPECT_EQ(QAVP_DefineSNMPmonitorSpec(other.get(), 1, 1), 0);
  EXPECT_EQ(other->pFirstAE, nullptr);
}

// An SNMP application whose tables have the given numbers of output attributes; a name
// starting with "~" is invisible. Each table has an SNMP source and a FILE-typed source.
ApplicationEntry* SNMPapplication(DP_Anchor* anchor,
                                  std::vector<std::pair<const char*, int>> tables) {
  ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor, "MIB-2", 1, nullptr);
  application->SNMPappl = 1;
  for (const auto& [name, outputs] : tables) {
    TableEntry* table =
        QAVP_InitializeTableEntry(application, name, "P", "60", nullptr, anchor->DPtype);
    table->VisibleAttrCount = static_cast<int16_t>(outputs);
    for (char type : {QAVP_SOURCE_SNMP, QAVP_SOURCE_FILE}) {
      SourceEntry* source =
          QAVP_InitializeSourceEntry(anchor, table, "BASE", nullptr, nullptr, nullptr);
      source->SourceType = type;
      source->pOwnTask = QAVP_InitializeProcessEntry(anchor);
    }
  }
  return application;
}

TEST(SNMPtableStates, OnlineStopsAtTheFirstTableOfTwoOutputsAndPassesInvisibleOnes) {
  TestAnchor anchor(QAVP_DP_SNMP);
  ApplicationEntry* application = SNMPapplication(
      anchor.get(), {{"SYSTEM", 5}, {"~HIDDEN", 4}, {"IFTABLE", 3}, {"SHORT", 2}, {"LATER", 9}});
  RecordingLink link;
  link.NoteOwners(application);
  xdpudp::SNMPapplicationOnline(anchor.get(), application);
  EXPECT_EQ(link.queued(),
            (std::vector<Queued>{{"SYSTEM", "Ready", false}, {"IFTABLE", "Ready", false}}));
  for (TableEntry* t = application->pTE; t != nullptr; t = t->pNext)
    EXPECT_NE(t->pSE->pOwnTask, nullptr) << "each source keeps its own entry";

  // Through the model's routine, once the room's routines are in the table.
  QAVP_RuntimeServices table = QAVP_RuntimeServicesTable();
  xdpudp::AddSNMPProviderRoutines(table);
  QAVP_RegisterRuntimeServices(&table);
  QAVP_SNMPapplOnline(anchor.get(), application);
  EXPECT_EQ(link.queued().size(), 4u);

  // Not an SNMP application, or not the SNMP provider: nothing.
  application->SNMPappl = 0;
  QAVP_SNMPapplOnline(anchor.get(), application);
  EXPECT_EQ(link.queued().size(), 4u);
  FreeOwnTasks(anchor.get());
}

TEST(SNMPtableStates, OfflineReleasesEveryEntryButAMonitorsAndSendsOfflineForVisibleTablesOnly) {
  TestAnchor anchor(QAVP_DP_SNMP);
  ApplicationEntry* application =
      SNMPapplication(anchor.get(), {{"SYSTEM", 5}, {"~HIDDEN", 4}, {"SHORT", 2}});
  // SHORT's first source is collected: its entry is its MIB monitor's.
  SourceEntry* monitored = application->pTE->pNext->pNext->pSE;
  ProcessEntry* monitors = monitored->pOwnTask;
  ActionWorkerTaskEntry worker{};
  monitored->pActionWorkerTask = &worker;
  RecordingLink link;
  xdpudp::SNMPapplicationOffline(anchor.get(), application);
  EXPECT_EQ(link.queued(), (std::vector<Queued>{{"SYSTEM", "Inactive", true},
                                                {"SYSTEM", "Inactive", true},
                                                {"SHORT", "Inactive", true},
                                                {"SHORT", "Inactive", true}}));
  for (TableEntry* t = application->pTE; t != nullptr; t = t->pNext)
    for (SourceEntry* s = t->pSE; s != nullptr; s = s->pNext)
      EXPECT_EQ(s->pOwnTask, s == monitored ? monitors : nullptr);
  monitored->pActionWorkerTask = nullptr;
  FreeOwnTasks(anchor.get());

  TestAnchor file(QAVP_DP_FILE);
  ApplicationEntry* other = SNMPapplication(file.get(), {{"SYSTEM", 5}});
  xdpudp::SNMPapplicationOffline(file.get(), other);
  EXPECT_EQ(link.queued().size(), 4u) << "only under the SNMP provider type";
  FreeOwnTasks(file.get());
}

}  // namespace
