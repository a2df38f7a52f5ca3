// The automatic start and stop of MIB collection for a node: which loaded SNMP applications
// and tables a node's identifier selects (its enterprise prefix, the MIB-2 rule), and what
// the three settings change. The settings are read once per process, so each combination
// runs in a child process of its own. The anchor has no collector link, so the worker of
// each selected table cannot be had: the trace shows every action the selection made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"
#include "test_anchor.h"
#include "xdpudp/anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/snmp_node_lists.h"
#include "xdpudp/snmp_node_requests.h"
#include "xdpudp/storage.h"

namespace {

char* Copy(const char* text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(strlen(text) + 1)));
  strcpy(copy, text);
  return copy;
}

// A table of the application whose first source holds the named attributes; an attribute
// named "~x" has no object identifier.
void AddTable(DP_Anchor* anchor, ApplicationEntry* application, const char* name,
              const std::vector<const char*>& attributes) {
  TableEntry* table =
      QAVP_InitializeTableEntry(application, name, "P", "60", nullptr, QAVP_DP_SNMP);
  ASSERT_NE(table, nullptr);
  SourceEntry* source =
      QAVP_InitializeSourceEntry(anchor, table, "SNMP", nullptr, nullptr, nullptr);
  ASSERT_NE(source, nullptr);
  int visible = 0;
  for (const char* attribute : attributes) {
    bool plain = attribute[0] == '~';
    AttributeEntry* a = QAVP_InitializeAttrEntry(anchor, source, plain ? attribute + 1 : attribute,
                                                 "D", "32", 0, 0, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    if (!plain && strcmp(attribute, "_ObjectInstance") != 0)
      a->AttrOIDstring = Copy("1.3.6.1.2.1.1.5");
    ++visible;
  }
  table->VisibleAttrCount = visible;
}

void AddApplication(DP_Anchor* anchor, const char* name, const char* oid) {
  ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor, name, 1, nullptr);
  ASSERT_NE(application, nullptr);
  if (oid != nullptr) application->pEnterpriseOID = Copy(oid);
  // Passed over: two output attributes, then an attribute that is not an SNMP one.
  AddTable(anchor, application, "Pair", {"a", "b"});
  AddTable(anchor, application, "Mixed", {"a", "~plain", "c"});
  AddTable(anchor, application, "Walk", {"_ObjectInstance", "a", "b"});
  // Never reached: the worker of Walk cannot be had, and the application's remaining
  // tables are passed over.
  AddTable(anchor, application, "After", {"a", "b", "c"});
}

// The "APPLNAME=... ATTRGROUP=..." of every automatic start (or stop) traced, with the
// interval piece when there is one.
std::set<std::string> Actions(qtest::TraceCapture& capture, const char* kind) {
  std::set<std::string> found;
  const std::string head = std::string("Automatic ") + kind + " <AGENTINFO=( node9 ) ";
  for (const std::string& line : capture.Lines()) {
    size_t at = line.find(head);
    if (at == std::string::npos) continue;
    std::string rest = line.substr(at + head.size());
    found.insert(rest.substr(0, rest.find('>')));
  }
  return found;
}

QTEST_CHILD(AutoCollection) {
  const std::string interval = getenv("EXPECTED_INTERVAL");
  const bool autoStart = std::string(getenv("EXPECTED_AUTOSTART")) == "1";
  const bool mib2Setting = std::string(getenv("EXPECTED_MIB2")) == "1";
  // The runtime's routines release the sources' I/O entries with the applications.
  xdpudp::RegisterRuntimeTable();
  xdpudp::testing::TestAnchor anchor(QAVP_DP_SNMP);
  anchor->StartupConfigProcessed = 1;
  AddApplication(anchor.get(), "CISCO", "1.3.6.1.4.1.9");
  AddApplication(anchor.get(), "CISCODOT", "1.3.6.1.4.1.9.");
  AddApplication(anchor.get(), "CISCOSUB", "1.3.6.1.4.1.9.5");
  AddApplication(anchor.get(), "NINETY", "1.3.6.1.4.1.90");
  AddApplication(anchor.get(), "NINETYNINE", "1.3.6.1.4.1.99");
  AddApplication(anchor.get(), "MIB-2", "1.3.6.1.2.1");
  AddApplication(anchor.get(), "NOOID", nullptr);

  const std::set<std::string> cisco = {"APPLNAME=CISCO ATTRGROUP=Walk",
                                       "APPLNAME=CISCODOT ATTRGROUP=Walk",
                                       "APPLNAME=CISCOSUB ATTRGROUP=Walk"};
  const std::string mib2 = "APPLNAME=MIB-2 ATTRGROUP=Walk";
  struct Case {
    const char* oid;
    int mib2Flag;
    std::set<std::string> selected;  // besides MIB-2 by the setting
  } cases[] = {
      // 1.3.6.1.4.1.9.1.1 keeps 1.3.6.1.4.1.9., not 1.3.6.1.4.1.90 nor .99.
      {"1.3.6.1.4.1.9.1.1", 0, cisco},
      // A node added by request carries the MIB-2 flag.
      {"1.3.6.1.4.1.9.1.1", 1,
       [&] {
         auto both = cisco;
         both.insert(mib2);
         return both;
       }()},
      // Outside the enterprises the whole identifier is the prefix.
      {"1.3.6.1.2.1.1", 0, {}},
      // A node without an identifier starts and stops nothing, MIB-2 neither.
      {"", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.oid) + " MIB-2 flag " + std::to_string(c.mib2Flag));
    ManagedNodeEntry node;
    node.NodeName = "node9";
    node.MIB2 = static_cast<int16_t>(c.mib2Flag);
    strcpy(node.ManagedNodeOID, c.oid);
    std::set<std::string> selected = c.selected;
    if (mib2Setting && c.oid[0] != '\0') selected.insert(mib2);
    std::set<std::string> started;
    for (const std::string& s : selected) started.insert("INTERVAL=" + interval + " " + s);

    qtest::TraceCapture capture("ALL");
    QAVP_AutoStartMIBcollection(anchor.get(), &node);
    EXPECT_EQ(Actions(capture, "start"), autoStart ? started : std::set<std::string>{});
    QAVP_AutoStopMIBcollection(anchor.get(), &node);
    EXPECT_EQ(Actions(capture, "stop"), selected) << "stops whatever the automatic start";
    EXPECT_FALSE(capture.Has("ATTRGROUP=Pair"));
    EXPECT_FALSE(capture.Has("ATTRGROUP=After"));
    if (!selected.empty()) {
      EXPECT_TRUE(
          capture.Has("Non-SNMP application table <Mixed> attribute <plain>. Data "
                      "collection bypassed"));
      EXPECT_EQ(capture.Count("MIB auto stop bypassed"), static_cast<int>(selected.size()));
    }
  }
}

// The three settings: the automatic start (only a value beginning with Y or y turns it
// on), the MIB-2 application for every node, and the interval (600 s when unset).
TEST(AutoCollection, EnterprisePrefixMIB2RuleAndSettings) {
  struct Combination {
    std::vector<std::string> settings;
    const char* interval;
    bool autoStart;
    bool mib2;
  } combinations[] = {
      {{}, "600", true, false},
      {{"QAVP_SNMP_AUTOSTART_MIB_COLLECTION=N", "QAVP_SNMP_AUTOSTART_COLLECTION_MIB2=y",
        "QAVP_SNMP_CUSTOM_MIBGET_INTERVAL=120"},
       "120",
       false,
       true},
      {{"QAVP_SNMP_AUTOSTART_MIB_COLLECTION=yes", "QAVP_SNMP_AUTOSTART_COLLECTION_MIB2=Y",
        "QAVP_SNMP_CUSTOM_MIBGET_INTERVAL=45"},
       "45",
       true,
       true},
      {{"QAVP_SNMP_AUTOSTART_MIB_COLLECTION=on", "QAVP_SNMP_AUTOSTART_COLLECTION_MIB2=no"},
       "600",
       false,
       false},
  };
  for (const Combination& c : combinations) {
    std::vector<std::string> environment = c.settings;
    environment.push_back(std::string("EXPECTED_INTERVAL=") + c.interval);
    environment.push_back(std::string("EXPECTED_AUTOSTART=") + (c.autoStart ? "1" : "0"));
    environment.push_back(std::string("EXPECTED_MIB2=") + (c.mib2 ? "1" : "0"));
    qtest::ChildProcess child({qtest::SelfProgram(), "--child", "AutoCollection"}, environment);
    ASSERT_TRUE(child.started());
    std::string output;
    EXPECT_TRUE(child.Exchange("", &output, 60));
    EXPECT_EQ(child.Finish(30), 0) << ::testing::PrintToString(c.settings) << "\n" << output;
  }
}

}  // namespace
