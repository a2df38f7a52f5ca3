// The tables of the SNMP provider's own findings: the application SNMP-Manager that the
// metafile agent defines itself, or the same table names bound in the application of
// another product's metafile; each source gets a process entry, goes online as the
// flags say and is published in the anchor.
#include <cstring>
#include <string>

#include "snmp_settings.h"
#include "snmp_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/files.h"
#include "xdpudp/lookups.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/snmp_manager.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB manager_trace = {"snmp_manager_tables", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr const char* kApplicationName = "SNMP-Manager";
constexpr const char* kApplicationCode = "QKR";
constexpr const char* kEventTTL = nullptr;  // events do not expire
constexpr const char* kNoDataTTL = "300";

struct AttributeDefinition {
  const char* name;
  const char* type;
  const char* size;  // null: the type's own size
  bool key;
  bool atomic;
  const char* help;
  bool unicode = false;  // "U" in place of "D" with globalization
};

struct TableDefinition {
  const char* name;
  const char* dataType;
  bool keyTTL;  // QAVP_SNMP_NETDATA_TTL; otherwise ttl below
  const char* ttl;
  const char* help;
  const AttributeDefinition* attributes;
  size_t count;
  SourceEntry* DP_Anchor::*slot;
};

constexpr AttributeDefinition kTrapAttributes[] = {
    {"Time_Stamp", "T", nullptr, false, false,
     "The date and time when the trap occurred. The timestamp format is, CYYMMDDHHMMSSmmm."},
    {"Object_ID", "D", "512", false, false,
     "The SNMP object identifier that uniquely identifies the trap in the Management "
     "Information Base. The object ID is extracted from the received trap."},
    {"Generic_Trap", "C", "9999", false, false,
     "The generic trap number extracted from the received trap. (0 = ColdStart, 1 = "
     "WarmStart, 2 = LinkDown, 3 = LinkUp, 4 = AuthenticationFailure, 5 = EGPneighborLoss)"},
    {"Specific_Trap", "C", "999999999", false, false,
     "The enterprise-specific trap number extracted from the received trap."},
    {"Source_Name", "D", "64", false, true,
     "The host name or IP address of the SNMP agent that sent the trap."},
    {"Source_Type", "D", "32", false, false,
     "The type of the agent that originated the trap as specified in the trap definition in "
     "the trap configuration file."},
    {"Source_Status", "D", "32", false, false,
     "The status of the agent that originated the trap after sending it  as specified in the "
     "trap definition in the trap configuration file."},
    {"Enterprise_Name", "D", "64", false, false,
     "The trap Enterprise name as defined in trap configuration file and looked up through "
     "the trap Object Identifier."},
    {"Alert_Name", "D", "64", false, false,
     "The trap name as specified in the definition in the trap configuration file."},
    {"Category", "D", "32", false, false,
     "The trap category as specified in the definition in the trap configuration file."},
    {"Severity", "D", "32", false, false,
     "The trap severity as specified in the definition in the trap configuration file."},
    {"Description", "D", "256", false, false,
     "The trap description specified in the trap configuration file. The maximum description "
     "length is 256 characters."},
    {"Value_List", "D", "1024", false, false,
     "The variable binding (VarBind) data received in the trap protocol data unit. The "
     "VarBind elements are converted to their Helmora Sarvik Monitoring attribute names if the "
     "corresponding MIB metafile is loaded. Otherwise they are shown as Object Id.",
     true},
};

constexpr AttributeDefinition kRouterAttributes[] = {
    {"Router_Name", "D", "64", false, false,
     "The host name of a discovered router. If the address of a router cannot be resolved via "
     "DNS, the dotted decimal IP address is shown."},
    {"Router_Address", "D", "32", true, true, "The IP address of the discovered router."},
    {"Router_Description", "D", "256", false, false,
     "A description of the router characteristics as defined by the device manufacturer. The "
     "value corresponds to the RFC 1213 System Group sysDescr MIB variable documentation."},
    {"Router_Status", "D", "8", false, false, "The current status of the discovered router."},
    {"Route_Count", "C", "999", false, false,
     "The total number of routable subnetworks defined to this router."},
    {"Destination_Networks", "D", "1024", false, false,
     "A list of routable networks known to this router."},
};

constexpr AttributeDefinition kNetSummaryAttributes[] = {
    {"Network_Address", "D", "32", true, true, "The address of the discovered network."},
    {"Network_Mask", "D", "32", false, false, "The address mask of the discovered network."},
    {"Active_Nodes", "C", "999999", false, false,
     "The total number of nodes in this network that are currently active."},
    {"Inactive_Nodes", "C", "999999", false, false,
     "The total number of nodes in this network that are currently inactive."},
    {"Curr_RespTime_ms", "C", "999999", false, false,
     "The current network response time for SNMP or ICMP requests as viewed by the "
     "SNMP-MANAGER in milliseconds."},
    {"Min_RespTime_ms", "C", "999999", false, false,
     "The minimum network response time for all SNMP or ICMP requests as viewed by the "
     "SNMP-MANAGER in milliseconds."},
    {"Max_RespTime_ms", "C", "999999", false, false,
     "The maximum network response time for all SNMP or ICMP requests as viewed by the "
     "SNMP-MANAGER in milliseconds."},
    {"Managed", "D", "12", false, false,
     "An indication of whether or not nodes within this network are actively managed. Details "
     "for the managed network can be seen using NETWORK Detail report."},
    {"Network_Routers", "D", "256", false, false,
     "A list of the routers attached to this network."},
};

constexpr AttributeDefinition kNetworkAttributes[] = {
    {"Name", "D", "128", false, false,
     "The host name of the network node. If the node address cannot be resolved via DNS then "
     "the dotted decimal IP address is shown."},
    {"Address", "D", "32", true, true,
     "The Internet network address of a node within a managed network."},
    {"Status", "D", "8", false, false, "The current operating status of the network node."},
    {"Type", "D", "64", false, false,
     "The network type, as defined by the Internet standard RFC 1213 System group sysServices "
     "MIB variable documentation."},
    {"SNMP_Enabled", "D", "4", false, false,
     "Indicates whether or not an SNMP agent is active on the network node."},
    {"Location", "D", "128", false, false,
     "The node location information as defined by a network administrator. This attribute "
     "value corresponds to the RFC 1213 System Group sysLocation MIBvariable documentation."},
    {"Description", "D", "256", false, false,
     "The description of the node characteristics as defined by a network administrator or "
     "device manufacturer. This attribute value corresponds to the RFC 1213 System Group "
     "sysDescr MIB variable documentation."},
};

constexpr AttributeDefinition kMIBstatusAttributes[] = {
    {"Enterprise", "D", "64", true, true,
     "The enterprise name of the MIB on which the monitored application is based."},
    {"Attribute_Group", "D", "32", true, true,
     "The name of the attribute group for which data is being collected."},
    {"Monitor_Interval", "C", "999999", false, false,
     "The currently active data collection interval. This is the shortest interval of all "
     "outstanding data collection requests."},
    {"Monitor_Agent_Info", "D", "1024", false, false,
     "A list of target SNMP agent nodes and their corresponding SNMP community name."},
    {"Last_Sample_TimeStamp", "D", "24", false, false,
     "The timestamp of the MIB attribute data set that is currently available."},
};

constexpr AttributeDefinition kManagedNodeAttributes[] = {
    {"Name", "D", "128", false, false,
     "The host name of the managed node. If the node address cannot be resolved via DNS then "
     "the dotted decimal IP address is shown."},
    {"Address", "D", "32", true, true, "The IP address of the managed node host."},
    {"Node_Status", "D", "8", false, false, "The current operating status of the managed node."},
    {"Status_TimeStamp", "D", "24", false, false,
     "The date and time the node status was last checked."},
    {"Node_Type", "D", "64", false, false,
     "The type of managed node. For example, general IP node, application host, or gateway."},
    {"Node_Description", "D", "256", false, false,
     "The description of the node characteristics as defined by a network administrator or "
     "device manufacturer."},
    {"Current_ResponseTime_ms", "C", "999999", false, false,
     "The current network response time for SNMP or ICMP requests for the managed node, as "
     "viewed by the SNMP-MANAGER."},
};

constexpr AttributeDefinition kNoDataAttributes[] = {
    {"Agent_Name", "D", "64", false, false, "The monitoring agent name or address"},
    {"Enterprise_Module", "D", "64", false, false, "The data collection MIB enterprise name"},
    {"No_Data_Tables", "D", "216", false, false,
     "A list of Enterprise tables for which the agent returns no data"},
};

template <size_t N>
constexpr TableDefinition Table(const char* name, const char* dataType, bool keyTTL,
                                const char* ttl, const char* help,
                                const AttributeDefinition (&attributes)[N],
                                SourceEntry* DP_Anchor::*slot) {
  return {name, dataType, keyTTL, ttl, help, attributes, N, slot};
}

const TableDefinition kTrapTable =
    Table("TRAP", "E", false, kEventTTL,
          "TRAP report provides details for the traps received by the SNMP Data Provider. By "
          "default, critical and warning traps are also sent to the Helmora Sarvik Monitoring "
          "Sellaro.",
          kTrapAttributes, &DP_Anchor::pTrapSE);
const TableDefinition kRouterTable =
    Table("ROUTER", "K", true, nullptr,
          "The ROUTER report contains discovered enterprise routers and their characteristics.",
          kRouterAttributes, &DP_Anchor::pRouterSE);
const TableDefinition kNetSummaryTable =
    Table("NETSUMMARY", "K", true, nullptr,
          "The NETSUMMARY report shows response time statistics for discovered networks and "
          "their corresponding gateway routers.",
          kNetSummaryAttributes, &DP_Anchor::pNetworkSE);
const TableDefinition kNetworkTable =
    Table("NETWORK", "K", true, nullptr,
          "Network Detail report includes discovered nodes characteristics within a managed "
          "network.",
          kNetworkAttributes, &DP_Anchor::pNetworkNodeSE);
const TableDefinition kMIBstatusTable =
    Table("MIBSTATUS", "K", true, nullptr,
          "The MIBSTATUS report provides specific parameters for MIB data collection "
          "parameters and the timestamp of the most recently collected data sample.",
          kMIBstatusAttributes, &DP_Anchor::pMIBstatusSE);
const TableDefinition kManagedNodeTable =
    Table("MANAGED-NODES", "K", true, nullptr,
          "The MANAGED-NODE report enables you to monitor information about the nodes you "
          "identified in your managed node list.",
          kManagedNodeAttributes, &DP_Anchor::pNodeListSE);
const TableDefinition kNoDataTable =
    Table("MIBNODATA", "P", false, kNoDataTTL,
          "The MIB No Data report contains data collection status of MIB tables to which "
          "monitoring agents do not return data.",
          kNoDataAttributes, &DP_Anchor::pNoDataSE);

bool Set(int entry) { return QAV0_QueryProductSpec(entry) != nullptr; }

char* EngineText(const char* text) {
  const size_t length = strlen(text);
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(length + 1)));
  if (copy != nullptr) memcpy(copy, text, length + 1);
  return copy;
}

// The sources of the seven tables while they are defined or bound; published in the
// anchor at the end of the online steps.
struct ManagerSources {
  SourceEntry* trap = nullptr;
  SourceEntry* router = nullptr;
  SourceEntry* netSummary = nullptr;
  SourceEntry* network = nullptr;
  SourceEntry* mibStatus = nullptr;
  SourceEntry* managedNodes = nullptr;
  SourceEntry* noData = nullptr;

  SourceEntry** For(const TableDefinition& table) {
    if (&table == &kTrapTable) return &trap;
    if (&table == &kRouterTable) return &router;
    if (&table == &kNetSummaryTable) return &netSummary;
    if (&table == &kNetworkTable) return &network;
    if (&table == &kMIBstatusTable) return &mibStatus;
    if (&table == &kManagedNodeTable) return &managedNodes;
    return &noData;
  }
  bool Any() const {
    return trap != nullptr || router != nullptr || netSummary != nullptr || network != nullptr ||
           mibStatus != nullptr || managedNodes != nullptr || noData != nullptr;
  }
};

// One built-in table with its source "BASE" and attributes; null (traced) when a
// definition failed.
SourceEntry* DefineTable(DP_Anchor* anchor, ApplicationEntry* application,
                         const TableDefinition& definition, const std::string& keyTTL) {
  TableEntry* table = QAVP_InitializeTableEntry(application, definition.name, definition.dataType,
                                                definition.keyTTL ? keyTTL.c_str() : definition.ttl,
                                                definition.help, QAVP_DP_SNMP);
  if (table == nullptr) {
    SNMP_ERROR(manager_trace,
               "*** Failed to initialize TableEntry control block for Application <%s> Table "
               "<%s>\n",
               application->ApplName, definition.name);
    return nullptr;
  }
  SourceEntry* source =
      QAVP_InitializeSourceEntry(anchor, table, "BASE", nullptr, nullptr, nullptr);
  if (source == nullptr) {
    SNMP_ERROR(manager_trace,
               "*** Failed to initialize SourceEntry control block for Application <%s> Table "
               "<%s>\n",
               application->ApplName, definition.name);
    return nullptr;
  }
  // Rows arrive as values separated by ";".
  source->pAttrDelimiterEnd = EngineText(";");
  source->AttrDelimiterEndSize = 1;
  source->BuiltInSource = 1;
  for (size_t i = 0; i < definition.count; ++i) {
    const AttributeDefinition& a = definition.attributes[i];
    std::string type = a.unicode && anchor->GlobalizationEnabled != 0 ? "U" : a.type;
    if (QAVP_InitializeAttrEntry(anchor, source, a.name, type.data(), a.size, a.key ? 1 : 0,
                                 a.atomic ? 1 : 0, a.help, nullptr) == nullptr) {
      SNMP_ERROR(manager_trace,
                 "*** Failed to initialize AttributeEntry control block for Application <%s> "
                 "Table <%s> Attribute <%s>\n",
                 application->ApplName, definition.name, a.name);
      return nullptr;
    }
  }
  const auto count = static_cast<int16_t>(definition.count);
  table->AttrCount = table->VisibleAttrCount = table->PlainAttrCount = count;
  source->pOwnTask = QAVP_InitializeProcessEntry(anchor);
  return source;
}

// Releases the process entries of the application's sources before the application goes.
void ReleaseOwnTasks(ApplicationEntry* application) {
  for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext)
    for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext) {
      QAVP_ReleaseProcessResources(nullptr, source->pOwnTask);
      source->pOwnTask = nullptr;
    }
}

// Registers the application through the TRAP source; false when the collector refused it
// (the application is released then).
bool RegisterThroughTrap(DP_Anchor* anchor, ApplicationEntry* application, SourceEntry* trap) {
  QAVP_UpdateSourceEntryState(trap, QAVP_Register);
  QAVP_QueueAndWaitDCHstatus(anchor, trap->pOwnTask, trap);
  if (QAVP_CheckSourceState(trap, QAVP_Ready) || QAVP_CheckSourceState(trap, QAVP_Pending))
    return true;
  if (QAVP_CheckSourceState(trap, QAVP_Register)) {
    for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext)
      for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext)
        QAVP_UpdateSourceEntryState(source, QAVP_Ready);
    QAVP_ReleaseApplGroupHelp(application);
    return true;
  }
  SNMP_ERROR(manager_trace, "*** dp_register failed for SNMP TRAP table definition\n");
  ReleaseOwnTasks(application);
  QAVP_ReleaseApplResources(anchor, application, 1);
  return false;
}

// The metafile agent's own application; false when it ended with result 0.
bool DefineManagerApplication(DP_Anchor* anchor, ManagerSources* sources) {
  const std::string keyTTL = std::to_string(xdpudp::snmp::NetDataTTL());
  ApplicationEntry* application = QAVP_InitializeApplicationEntry(
      anchor, kApplicationName, 1, "SNMP-MANAGER system applications.");
  if (application == nullptr) {
    SNMP_ERROR(manager_trace,
               "*** Failed to initialize ApplicationEntry control block for Application <%s>\n",
               kApplicationName);
    return false;
  }
  QAV0_FreeStorage(&application->pMetaFileKey);
  application->pMetaFileKey = EngineText(kApplicationCode);
  const bool trapEntry = Set(xdpudp::kEnableTrapEntry);
  const bool discoveryEntry = Set(xdpudp::kEnableDiscoveryEntry);
  const bool statusEntry = Set(xdpudp::kEnableMIBstatusEntry);
  const std::pair<const TableDefinition*, bool> tables[] = {{&kTrapTable, trapEntry},
                                                            {&kRouterTable, discoveryEntry},
                                                            {&kNetSummaryTable, discoveryEntry},
                                                            {&kNetworkTable, true},
                                                            {&kMIBstatusTable, statusEntry},
                                                            {&kManagedNodeTable, true},
                                                            {&kNoDataTable, statusEntry}};
  for (const auto& [definition, wanted] : tables) {
    if (!wanted) continue;
    SourceEntry* source = DefineTable(anchor, application, *definition, keyTTL);
    if (source == nullptr) return false;
    *sources->For(*definition) = source;
  }
  if (trapEntry && !RegisterThroughTrap(anchor, application, sources->trap)) {
    *sources = {};
    return false;
  }
  return true;
}

// Another product's application of METAFILES_TO_LOAD; false when there is none.
bool BindProductApplication(DP_Anchor* anchor, ManagerSources* sources) {
  const char* metafile = QAV0_QueryProductSpec(xdpudp::kMetafilesToLoadEntry);
  ApplicationEntry* application =
      metafile != nullptr ? QAVP_CheckApplicationExistence(anchor, metafile) : nullptr;
  if (application == nullptr && metafile != nullptr && !QAV0_IsThisFullyQualifiedName(metafile)) {
    char* qualified = QAV0_ConstructFullyQualifiedName(anchor->MetaPath, metafile);
    if (qualified != nullptr) application = QAVP_CheckApplicationExistence(anchor, qualified);
    QAV0_FreeStorage(&qualified);
  }
  if (application == nullptr) {
    SNMP_DETAIL(manager_trace, "Packaged Solution SNMP network applications not required\n");
    return false;
  }
  const char* hotlist = QAV0_QueryProductSpec(xdpudp::kHotlistTableNameEntry);
  const char* nodeTable = hotlist != nullptr ? hotlist : kManagedNodeTable.name;
  const TableDefinition* bound[] = {&kTrapTable,    &kRouterTable,    &kNetSummaryTable,
                                    &kNetworkTable, &kMIBstatusTable, &kNoDataTable};
  BSS1_GetLock(&application->ApplTableLock);
  for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
    SourceEntry* source = table->pSE;
    if (source == nullptr) continue;
    SourceEntry** slot = nullptr;
    if (strcmp(table->TableName, nodeTable) == 0) slot = &sources->managedNodes;
    for (const TableDefinition* definition : bound)
      if (slot == nullptr && strcmp(table->TableName, definition->name) == 0)
        slot = sources->For(*definition);
    if (slot == nullptr) continue;
    if (source->pOwnTask == nullptr) source->pOwnTask = QAVP_InitializeProcessEntry(anchor);
    if (slot == &sources->managedNodes) QAVP_UpdateSourceEntryState(source, QAVP_Ready);
    *slot = source;
  }
  BSS1_ReleaseLock(&application->ApplTableLock);
  return true;
}

// The online step of one source: queued when Ready, else left for later.
void BringOnline(DP_Anchor* anchor, SourceEntry* source, const char* what) {
  if (source == nullptr) return;
  if (QAVP_CheckSourceState(source, QAVP_Ready))
    QAVP_QueueAndWaitDCHstatus(anchor, source->pOwnTask, source);
  else
    SNMP_DETAIL(manager_trace, ">>> SNMP %s definition online delayed\n", what);
}

void BringSourcesOnline(DP_Anchor* anchor, const ManagerSources& sources, bool discovery,
                        bool trap) {
  if (trap && sources.trap != nullptr) {
    BringOnline(anchor, sources.trap, "Trap");
    anchor->pTrapSE = sources.trap;
  }
  if (discovery) {
    BringOnline(anchor, sources.router, "Router");
    if (sources.router != nullptr) anchor->pRouterSE = sources.router;
    BringOnline(anchor, sources.netSummary, "Network summary");
    if (sources.netSummary != nullptr) anchor->pNetworkSE = sources.netSummary;
  }
  anchor->pNetworkNodeSE = sources.network;
  anchor->pNodeListSE = sources.managedNodes;
  if (Set(xdpudp::kEnableMIBstatusEntry)) {
    BringOnline(anchor, sources.mibStatus, "MIB status");
    if (sources.mibStatus != nullptr) anchor->pMIBstatusSE = sources.mibStatus;
    BringOnline(anchor, sources.noData, "MIB no data");
    if (sources.noData != nullptr) anchor->pNoDataSE = sources.noData;
  }
}

}  // namespace

int32_t QAVP_DefineSNMPmonitorSpec(DP_Anchor* anchor, int discoveryEnabled, int trapEnabled) {
  SNMP_DETAIL(manager_trace, "Entry QAVP_DefineSNMPmonitorSpec\n");
  if (anchor == nullptr) return 0;
  const char* product = QAV0_QueryProductSpec(xdpudp::kProductCodeEntry);
  const bool own = product != nullptr && strcmp(product, "VQ") == 0;
  ManagerSources sources;
  const bool made =
      own ? DefineManagerApplication(anchor, &sources) : BindProductApplication(anchor, &sources);
  if (!made) {
    SNMP_DETAIL(manager_trace, "Exit QAVP_DefineSNMPmonitorSpec: 0\n");
    return 0;
  }
  BringSourcesOnline(anchor, sources, discoveryEnabled != 0, trapEnabled != 0);
  const int32_t result = sources.Any() ? 1 : 0;
  SNMP_DETAIL(manager_trace, "Exit QAVP_DefineSNMPmonitorSpec: %d\n", result);
  return result;
}
