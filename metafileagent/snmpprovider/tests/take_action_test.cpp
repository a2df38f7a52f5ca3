// SNMP take-action commands as the check rewrites or refuses them, the version suffix, the
// agent entries a SET finds, the SET's attribute and instance, the _ObjectInstance key of
// tabular tables and the show reply's extension.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mib_model.h"
#include "snmp_fixture.h"
#include "test_anchor.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_node_lists.h"
#include "xdpudp/snmp_provider_table.h"
#include "xdpudp/snmp_set.h"
#include "xdpudp/snmp_take_action.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::TestAnchor;

constexpr int kPackagedSolutionEntry = 0;
constexpr int kEnableDPlogEntry = 14;
constexpr int kSubnodeAppendSNMPEntry = 42;
constexpr int kAddObjectInstanceEntry = 44;

// The runtime's table, which frees the model's I/O entries, with the provider's routines.
class RuntimeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    QAVP_RuntimeServices table = xdpudp::RuntimeTable();
    xdpudp::AddSNMPProviderRoutines(table);
    QAVP_RegisterRuntimeServices(&table);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

class TakeAction : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
    QAV0_UpdateProductSpec(kEnableDPlogEntry, "Y");
  }
  void TearDown() override {
    QAV0_UpdateProductSpec(kPackagedSolutionEntry, nullptr);
    QAV0_UpdateProductSpec(kSubnodeAppendSNMPEntry, nullptr);
    QAV0_UpdateProductSpec(kAddObjectInstanceEntry, nullptr);
    QAV0_UpdateProductSpec(kEnableDPlogEntry, nullptr);
    while (DPlogWE* entry = QAVP_GetNextDPlogRequest(anchor_.get())) QAV0_FreeStorage(&entry);
    xdpudp::ReleaseProviderLog(anchor_.get());
    xdpudp::FreeActionEntries(anchor_.get());
  }

  ActionEntry* Action(const char* owner, const char* name, const std::string& parameter,
                      const char* node = "host1:MIB2TABLE00") {
    ActionEntry* e = QAVP_AllocateActionEntry(anchor_.get());
    e->ActionName = xdpudp::CopyActionText(name);
    e->ActionOwner = xdpudp::CopyActionText(owner);
    e->ActionParm = xdpudp::CopyActionText(parameter.c_str());
    e->SourceNode = xdpudp::CopyActionText(node);
    e->ActionType = QAVP_ACTION_SITUATION;
    e->ActionFieldCount = 5;
    e->ActionStatus = 1;
    return e;
  }
  // The texts of the provider log messages sent so far, as "number text".
  std::vector<std::string> LogMessages() {
    std::vector<std::string> out;
    while (DPlogWE* entry = QAVP_GetNextDPlogRequest(anchor_.get())) {
      out.push_back(std::to_string(entry->number) + " " +
                    (entry->texts[0] != nullptr ? entry->texts[0] : ""));
      QAV0_FreeStorage(&entry);
    }
    return out;
  }

  TestAnchor anchor_{QAVP_DP_SNMP};
};

TEST_F(TakeAction, CommandsAreRewrittenOrRefusedWithTheirStatus) {
  struct Case {
    const char* owner;
    const char* name;
    const char* parameter;
    const char* node;
    int result;
    int status;
    const char* newName;
    const char* newParameter;
  };
  const Case cases[] = {
      {"SNMP Control", "SNMP", "SET ATTR=x VALUE=10 NETADDR=host", "host1:MIB2TABLE00", 1, 0,
       "SNMPSET", "ATTR=x VALUE=10 NETADDR=host APPLNAME=MIB2TABLE"},
      {"SNMP Control", "snmp", "  set ATTR=x VALUE=a b NETADDR=h", "n:APPL01", 1, 0, "SNMPSET",
       "ATTR=x VALUE=a b NETADDR=h APPLNAME=APPL"},
      // Another owner, or another action, is left alone.
      {"SIT1", "SNMP", "SET ATTR=x VALUE=10 NETADDR=host", "host1:MIB2TABLE00", 1, 0, "SNMP",
       "SET ATTR=x VALUE=10 NETADDR=host"},
      {"snmp control", "SNMP", "SET ATTR=x", "host1:M00", 1, 0, "SNMP", "SET ATTR=x"},
      {"SNMP Control", "SNMPX", "SET ATTR=x", "host1:M00", 1, 0, "SNMPX", "SET ATTR=x"},
      // A missing command or nothing after it: 11.
      {"SNMP Control", "SNMP", "", "host1:M00", 0, 11, "SNMP", ""},
      {"SNMP Control", "SNMP", "SET   ", "host1:M00", 0, 11, "SNMP", "SET   "},
      {"SNMP Control", "SNMP", "MONITOR", "host1:M00", 0, 11, "SNMP", "MONITOR"},
      // A command without a qualifier and text after it, or unknown: 12.
      {"SNMP Control", "SNMP", "MONITOR START", "host1:M00", 0, 12, "SNMP", "MONITOR START"},
      {"SNMP Control", "SNMP", "MONITOR BEGIN AGENTINFO=(a)", "host1:M00", 0, 12, "SNMP",
       "MONITOR BEGIN AGENTINFO=(a)"},
      {"SNMP Control", "SNMP", "REBOOT NOW PLEASE", "host1:M00", 0, 12, "SNMP",
       "REBOOT NOW PLEASE"},
      // MONITOR with ATTRGROUP=: its value upper-cased, the application from the node name.
      {"SNMP Control", "SNMP", "MONITOR START AGENTINFO=(a,(b,c)) ATTRGROUP=iftable",
       "host1:MIB2TABLE00", 1, 0, "SNMPSTARTGET",
       "AGENTINFO=(a,(b|c)) ATTRGROUP=IFTABLE APPLNAME=MIB2TABLE"},
      {"SNMP Control", "SNMP", "monitor stop ATTRGROUP= AGENTINFO=({a public},(b[1161],c,d))",
       "host1:MIB2TABLE00", 1, 0, "SNMPSTOPGET",
       "           AGENTINFO=({a public},(b[1161]|c|d)) APPLNAME=MIB2TABLE"},
      // Without it: three characters of application, the rest the table.
      {"SNMP Control", "SNMP", "MONITOR START AGENTINFO=(a,b)", "host1:MIBIFTABLE00", 1, 0,
       "SNMPSTARTGET", "AGENTINFO=(a,b) APPLNAME=MIB ATTRGROUP=IFTABLE"},
  };
  for (const Case& c : cases) {
    ActionEntry* e = Action(c.owner, c.name, c.parameter, c.node);
    EXPECT_EQ(QAVP_CheckSNMPtakeAction(anchor_.get(), e), c.result) << c.parameter;
    EXPECT_EQ(e->ActionStatus, c.status) << c.parameter;
    EXPECT_STREQ(e->ActionName, c.newName) << c.parameter;
    EXPECT_STREQ(e->ActionParm, c.newParameter) << c.parameter;
    const bool examined = strcmp(c.owner, "SNMP Control") == 0 && strcasecmp(c.name, "SNMP") == 0;
    const bool forWorker = examined && c.status != 11;
    EXPECT_EQ(e->ActionType, forWorker ? QAVP_ACTION_SNMP : QAVP_ACTION_SITUATION) << c.parameter;
    EXPECT_EQ(e->SNMPActionFlag, forWorker ? 1 : 0) << c.parameter;
  }
}

TEST_F(TakeAction, MonitorCommandsLogTheirAgents) {
  LogMessages();
  QAVP_CheckSNMPtakeAction(anchor_.get(),
                           Action("SNMP Control", "SNMP", "MONITOR START AGENTINFO=(a,(b,c))"));
  QAVP_CheckSNMPtakeAction(anchor_.get(), Action("SNMP Control", "SNMP", "MONITOR STOP X=1"));
  QAVP_CheckSNMPtakeAction(anchor_.get(),
                           Action("SNMP Control", "SNMP", "MONITOR STOP AGENTINFO=()"));
  EXPECT_EQ(LogMessages(),
            (std::vector<std::string>{"110 a,(b|c)", "111 X=1 APPLNAME=MIB ATTRGROUP=2TABLE",
                                      "111 AGENTINFO=() APPLNAME=MIB ATTRGROUP=2TABLE"}));
}

TEST_F(TakeAction, ManageCommandsMakeTheirNetworkRequest) {
  struct Case {
    const char* parameter;
    int status;
    const char* address;  // of the request, when one is made
    int mode;
    int poll;
  };
  const Case cases[] = {
      {"MANAGE START NETADDR=10.1 POLL=0", 0, "10.1.0.0", QAVP_NET_MANAGE_START, 300},
      {"MANAGE START NETADDR=10.1 POLL=45", 0, "10.1.0.0", QAVP_NET_MANAGE_START, 60},
      {"MANAGE START NETADDR=10.1 POLL= 90", 0, "10.1.0.0", QAVP_NET_MANAGE_START, 90},
      {"MANAGE STARTING NETADDR=10.2.3", 0, "10.2.3.0", QAVP_NET_MANAGE_START, 300},
      {"MANAGE STOP NETADDR=10.2.3.4", 0, "10.2.3.4", QAVP_NET_MANAGE_STOP, 0},
      {"manage stop poll=600 netaddr=localhost", 0, "127.0.0.1", QAVP_NET_MANAGE_STOP, 600},
      {"MANAGE EXCLUDE NETADDR=10.3 OPTION=n", 0, "10.3.0.0", QAVP_NET_MANAGE_EXCLUDE, 0},
      {"MANAGE EXCLUDE NETADDR=10.3 OPTION=Y", 0, "10.3.0.0", QAVP_NET_MANAGE_EXCLUDE, 1},
      {"MANAGE EXCLUDE NETADDR=10.3", 0, "10.3.0.0", QAVP_NET_MANAGE_EXCLUDE, 1},
      {"MANAGE START POLL=60", 11, nullptr, 0, 0},
      {"MANAGE START NETADDR 10.1", 9, nullptr, 0, 0},
      {"MANAGE START NETADDR=10.1 POLL 60", 9, nullptr, 0, 0},
      {"MANAGE BEGIN NETADDR=10.1", 12, nullptr, 0, 0},
      {"MANAGE EXCLUDE NETADDR=net1.invalid OPTION=N", 13, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    ActionEntry* e = Action("SNMP Control", "SNMP", c.parameter);
    EXPECT_EQ(QAVP_CheckSNMPtakeAction(anchor_.get(), e), c.status == 0 ? 1 : 0) << c.parameter;
    EXPECT_EQ(e->ActionStatus, c.status) << c.parameter;
    if (c.address == nullptr) {
      EXPECT_EQ(e->pNetManageRequest, nullptr) << c.parameter;
      continue;
    }
    EXPECT_STREQ(e->ActionName, "SNMPMANAGE");
    ASSERT_NE(e->pNetManageRequest, nullptr) << c.parameter;
    const auto* address =
        reinterpret_cast<const sockaddr_in*>(&e->pNetManageRequest->NetworkAddress);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    EXPECT_EQ(address->sin_family, AF_INET) << c.parameter;
    EXPECT_STREQ(text, c.address) << c.parameter;
    EXPECT_EQ(e->pNetManageRequest->Mode, c.mode) << c.parameter;
    EXPECT_EQ(e->pNetManageRequest->PollInterval, c.poll) << c.parameter;
  }
  ActionEntry* unresolved =
      Action("SNMP Control", "SNMP", "MANAGE EXCLUDE NETADDR=net1.invalid OPTION=N");
  QAVP_CheckSNMPtakeAction(anchor_.get(), unresolved);
  EXPECT_STREQ(unresolved->ActionResult, "Network resource address unresolved");
  // A name past 255 characters is cut, never read past.
  ActionEntry* longName =
      Action("SNMP Control", "SNMP", "MANAGE START NETADDR=" + std::string(400, 'n'));
  EXPECT_EQ(QAVP_CheckSNMPtakeAction(anchor_.get(), longName), 0);
  EXPECT_EQ(longName->ActionStatus, 13);
}

TEST_F(TakeAction, VersionSuffixIsTwoUnlessAPackagedSubnodeTextIsInTheName) {
  EXPECT_EQ(QAVP_GetVersionOffset(anchor_.get(), "MIB2TABLE_SUB00"), 2);
  QAV0_UpdateProductSpec(kSubnodeAppendSNMPEntry, "_SUB");
  EXPECT_EQ(QAVP_GetVersionOffset(anchor_.get(), "MIB2TABLE_SUB00"), 2) << "not packaged";
  QAV0_UpdateProductSpec(kPackagedSolutionEntry, "Y");
  EXPECT_EQ(QAVP_GetVersionOffset(anchor_.get(), "MIB2TABLE_SUB00"), 7);
  EXPECT_EQ(QAVP_GetVersionOffset(anchor_.get(), "MIB2TABLE00"), 2);
  ActionEntry* e = Action("SNMP Control", "SNMP", "SET ATTR=x VALUE=1 NETADDR=h", "h:MIB2_SUB000");
  EXPECT_EQ(QAVP_CheckSNMPtakeAction(anchor_.get(), e), 1);
  EXPECT_STREQ(e->ActionParm, "ATTR=x VALUE=1 NETADDR=h APPLNAME=MIB2");
}

// Two SNMP workers with agents, as start requests leave them.
class AgentEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      workers_[i].pWorkerTaskExtension = &extensions_[i];
      workers_[i].ActionWorkerType = QAVP_ACTION_SNMP;
      workers_[i].pNext = i == 0 ? &workers_[1] : nullptr;
    }
    anchor_->pAW = &workers_[0];
    Add(0, "host1", 161);
    Add(1, "host1", 1161);
    Add(1, "10.0.0.9", 161);
  }
  void TearDown() override {
    anchor_->pAW = nullptr;
    for (SNMPWorkerTaskExtension& e : extensions_)
      while (SNMPMonitorNodeEntry* entry = e.pSMNE) {
        e.pSMNE = entry->pNext;
        free(entry->NodeName);
        delete entry;
      }
  }
  void Add(int worker, const char* name, uint16_t port) {
    auto* entry = new SNMPMonitorNodeEntry{};
    entry->NodeName = strdup(name);
    entry->Port = port;
    entry->pNext = extensions_[worker].pSMNE;
    extensions_[worker].pSMNE = entry;
  }

  TestAnchor anchor_{QAVP_DP_SNMP};
  ActionWorkerTaskEntry workers_[2] = {};
  SNMPWorkerTaskExtension extensions_[2];
};

TEST_F(AgentEntries, FoundByNameAndPort) {
  struct Case {
    const char* text;
    const SNMPMonitorNodeEntry* found;
  };
  const Case cases[] = {
      {"host1", extensions_[0].pSMNE},
      {"host1[1161]", extensions_[1].pSMNE->pNext},
      {"host1[ 1161]", extensions_[1].pSMNE->pNext},
      {"host1[70000]", extensions_[0].pSMNE},
      {"host1[]", extensions_[0].pSMNE},
      {"host1[1161", extensions_[0].pSMNE},
      {"10.0.0.9", extensions_[1].pSMNE},
      {"HOST1", nullptr},
      {"host1[162]", nullptr},
      {"host", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QAVP_LocateMonitorNodeEntry(anchor_.get(), c.text), c.found) << c.text;
}

// The SET's attribute and instance against the MIB-2 model, refused before any datagram.
TEST_F(TakeAction, SetRefusalsNameTheMissingPiece) {
  snmp_test::Mib2 mib(anchor_.get());
  struct Case {
    const char* parameter;
    const char* result;
  };
  const Case cases[] = {
      {"ATTR=nosuch VALUE=1 NETADDR=127.0.0.1 APPLNAME=MIB-2", "MIB attribute not found"},
      {"ATTR=sysContact VALUE=1 NETADDR=127.0.0.1 APPLNAME=NOSUCH", "MIB attribute not found"},
      {"ATTR=ifDescr OID=VALUE=x NETADDR=127.0.0.1 APPLNAME=MIB-2",
       "ObjectInstance value not supplied for tabular attribute"},
      {"ATTR=ifDescr OID= VALUE=x NETADDR=127.0.0.1 APPLNAME=MIB-2",
       "ObjectInstance value not supplied for tabular attribute"},
      {"ATTR=ifDescr VALUE=x NETADDR=127.0.0.1 APPLNAME=MIB-2", "MIB attribute not scalar type"},
  };
  for (const Case& c : cases) {
    ActionEntry entry{};
    std::string parameter = c.parameter;
    entry.ActionParm = parameter.data();
    QAVP_SNMPsetAction(anchor_.get(), &entry, nullptr);
    EXPECT_EQ(entry.ActionStatus, 9) << c.parameter;
    EXPECT_EQ(entry.ActionWorkState, 1) << c.parameter;
    ASSERT_NE(entry.ActionResult, nullptr) << c.parameter;
    EXPECT_STREQ(entry.ActionResult, c.result) << c.parameter;
    entry.ActionParm = nullptr;
    QAV0_FreeStorage(&entry.ActionResult);
  }
}

// A column with an instance from " OID=" is set under the column's identifier and that
// instance: the agent double sees the identifier and answers.
TEST_F(TakeAction, SetOfAGivenInstanceGoesAfterTheColumn) {
  snmp_test::Mib2 mib(anchor_.get());
  snmp_test::GoldenAgent agent("set_silent");
  ASSERT_NE(agent.port(), 0) << "the agent double did not start (python3 with pysnmp)";
  ActionEntry entry{};
  std::string parameter = "ATTR=ifDescr OID=7 VALUE=uplink NETADDR=127.0.0.1[" +
                          std::to_string(agent.port()) + "] COMMUNITY=c1 APPLNAME=MIB-2";
  entry.ActionParm = parameter.data();
  QAVP_SNMPsetAction(anchor_.get(), &entry, nullptr);
  const std::vector<snmp_test::Bytes> requests = agent.Requests(1, 10);
  ASSERT_EQ(requests.size(), 1u);
  // ifDescr.7 = 1.3.6.1.2.1.2.2.1.2.7, then "uplink".
  const snmp_test::Bytes varbind =
      snmp_test::Hex("30 14 06 0A 2B 06 01 02 01 02 02 01 02 07 04 06 75 70 6C 69 6E 6B");
  EXPECT_NE(std::search(requests[0].begin(), requests[0].end(), varbind.begin(), varbind.end()),
            requests[0].end());
  entry.ActionParm = nullptr;
  QAV0_FreeStorage(&entry.ActionResult);
}

TEST_F(TakeAction, TabularTablesWithoutKeyGetObjectInstance) {
  snmp_test::Mib2 mib(anchor_.get());
  TableEntry* keyless =
      snmp_test::AddMibTable(anchor_.get(), mib.application, "atTable",
                             {{"atIfIndex", "D", "8", "1.3.6.1.2.1.3.1.1.1", false},
                              {"atPhysAddress", "D", "32", "1.3.6.1.2.1.3.1.1.2", false}});
  TableEntry* small = snmp_test::AddMibTable(anchor_.get(), mib.application, "tiny", {});
  auto last = [](TableEntry* table) {
    AttributeEntry* a = table->pSE->pATR;
    while (a->pNext != nullptr) a = a->pNext;
    return a;
  };
  const int16_t count = keyless->AttrCount;
  EXPECT_EQ(xdpudp::CheckSNMPtabularKey(anchor_.get(), keyless), 1);
  EXPECT_STREQ(last(keyless)->AttrName, "_ObjectInstance");
  EXPECT_EQ(last(keyless)->KeyAttr, 1);
  EXPECT_EQ(last(keyless)->AttrType, 'D');
  EXPECT_NE(last(keyless)->AttrHelpText, nullptr);
  EXPECT_EQ(keyless->AttrCount, count + 1);
  EXPECT_EQ(xdpudp::CheckSNMPtabularKey(anchor_.get(), mib.ifTable), 0) << "it has a key";
  EXPECT_EQ(xdpudp::CheckSNMPtabularKey(anchor_.get(), mib.system), 0) << "scalars";
  EXPECT_EQ(xdpudp::CheckSNMPtabularKey(anchor_.get(), small), 0) << "two attributes";

  // Forced by the setting: a tabular table with a key gets it too, scalars never.
  QAV0_PutEnv("QAVP_SNMP_ADD_OBJECTINSTANCE=y");
  EXPECT_EQ(xdpudp::CheckSNMPtabularKey(anchor_.get(), mib.ipAddrTable), 1);
  EXPECT_STREQ(last(mib.ipAddrTable)->AttrName, "_ObjectInstance");
  EXPECT_EQ(xdpudp::CheckSNMPtabularKey(anchor_.get(), mib.system), 0);
  QAV0_PutEnv("QAVP_SNMP_ADD_OBJECTINSTANCE=N");

  // Another provider's table is not examined unless the packaged profile forces it.
  TableEntry* file = snmp_test::AddMibTable(anchor_.get(), mib.application, "fileTable",
                                            {{"col", "D", "16", "1.3.6.1.4.1.9.1", true}});
  strcpy(file->DPtype, "FILE");
  EXPECT_EQ(xdpudp::CheckSNMPtabularKey(anchor_.get(), file), 0);
  QAV0_UpdateProductSpec(kPackagedSolutionEntry, "Y");
  QAV0_UpdateProductSpec(kAddObjectInstanceEntry, "Y");
  EXPECT_EQ(xdpudp::CheckSNMPtabularKey(anchor_.get(), file), 1);
  EXPECT_GE(last(file)->MaxAttrValueSize, 256) << "the packaged size";
}

}  // namespace
