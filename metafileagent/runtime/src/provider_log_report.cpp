// The provider log's application "ZJgent": its tables DPLOG and ACTION, their
// registration and the start of the log server.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "provider_log_state.h"
#include "runtime_settings.h"
#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/release.h"
#include "xdpudp/standalone_provider.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB report_trace = {"provider_log_report", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kPackagedSolutionEntry = 0;
constexpr int kNodeTypeEntry = 2;
constexpr int kEnableDPlogEntry = 14;
constexpr const char* kApplicationName = "ZJgent";
constexpr const char* kVersion = "QAV622";

struct AttributeDefinition {
  const char* name;
  const char* type;  // "U" instead of "D" with globalization where marked
  bool unicode;
  const char* size;
  bool key;
  const char* help;
};

constexpr AttributeDefinition kDPlogAttributes[] = {
    {"DP_Time", "D", false, "24", false,
     "The local time for the data provider log event message. The format is, CYYMMDDHHMMSSmmm."},
    {"DP_Name", "D", false, "32", false,
     "The managed system name for the data provider that issues the log message."},
    {"DP_Type", "D", false, "4", false,
     "The data provider types. Types include: ASFS, APIS, Socket, File, Post, Script, SNMP, HTTP, "
     "and ODBC"},
    {"DP_Log_Category", "D", false, "8", false,
     "The category of the data provider log. Categories include: Data Provider - System, Error, "
     "Warning; Communication - API, Socket, Metafile server; Informational - API, socket "
     "metafile server, and SNMP."},
    {"DP_Log_Text", "D", true, "256", false,
     "The detailed message text for the data provider log."},
    {"DP_Version", "D", false, "8", false, "The current version number of the data provider."},
    {"DP_Log_MsgID", "D", false, "12", false, "The Message ID for the DPLOG message"},
};

constexpr AttributeDefinition kActionAttributes[] = {
    {"Action_Type", "D", false, "16", false,
     "The type of action. For example, Reflex or Policy automation."},
    {"Action_Owner", "D", false, "64", false,
     "The name of the object (situation or policy) that initiated the action. Take Action items "
     "are viewed the same as policies."},
    {"Action_Node", "D", false, "32", false,
     "The name of the managed system that is processing the action."},
    {"Action_Name", "D", true, "256", false,
     "The name of the action to run or command to execute."},
    {"Action_Parms", "D", true, "1024", false,
     "The exact input parameters to pass to the action program or command."},
    {"Action_Status", "D", false, "64", false,
     "The status of the action request. An action can include a number of stages and the status "
     "reflects the progress of the action as it is handled by various operation components."},
    {"Action_Result", "D", true, "256", false,
     "The first 256 characters of the output of the action processing."},
    {"Action_ID", "C", false, "2147483647l", true,
     "The Helmora Sarvik Quillax internally generated action sequence number used to keep track "
     "of the action activities and progress."},
    {"Action_Time", "D", false, "24", false, "The timestamp when the action was triggered."},
};

constexpr const char* kDPlogHelp =
    "The Data Provider console log shows all data provider operation activities. Activities "
    "include, detection of errors, warnings, or exceptions, loading metafile source, coming "
    "on-line or going off-line, and monitoring status.";
constexpr const char* kActionHelp =
    "The Action Status log contains automation action status that includes reflex automation, "
    "policies, and Take Action commands. By default, Action Status log entries are viewable for "
    "30 minutes.";

template <size_t N>
bool AddAttributes(DP_Anchor* anchor, TableEntry* table, SourceEntry* source,
                   const AttributeDefinition (&definitions)[N]) {
  for (const AttributeDefinition& d : definitions) {
    std::string type = d.unicode && anchor->GlobalizationEnabled != 0 ? "U" : d.type;
    if (QAVP_InitializeAttrEntry(anchor, source, d.name, type.data(), d.size, d.key ? 1 : 0, 0,
                                 d.help, nullptr) == nullptr)
      return false;
  }
  table->AttrCount = static_cast<int16_t>(N);
  table->VisibleAttrCount = static_cast<int16_t>(N);
  table->PlainAttrCount = static_cast<int16_t>(N);
  return true;
}

AttributeEntry* Find(SourceEntry* source, const char* name) {
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
    if (strcmp(a->AttrName, name) == 0) return a;
  return nullptr;
}

void SetFixed(AttributeEntry* a, const char* text) {
  if (a == nullptr) return;
  size_t length = strnlen(text, static_cast<size_t>(a->MaxAttrValueSize));
  memcpy(a->AttrValue, text, length);
  a->ActualAttrValueSize = static_cast<int32_t>(length);
}

bool Failed(DP_Anchor* anchor, ApplicationEntry* application, const char* table, const char* what) {
  RUNTIME_ERROR(report_trace,
                "*** Failed to initialize %s control block for Application <%s> Table <%s>\n", what,
                application->ApplName, table);
  QAVP_ReleaseApplResources(anchor, application, 1);
  return false;
}

// Builds one table with its source "BASE" and its attributes.
template <size_t N>
SourceEntry* BuildTable(DP_Anchor* anchor, ApplicationEntry* application, const char* name,
                        const char* dataType, const char* ttl, const char* help,
                        const AttributeDefinition (&definitions)[N]) {
  TableEntry* table =
      QAVP_InitializeTableEntry(application, name, dataType, ttl, help, anchor->DPtype);
  if (table == nullptr) return Failed(anchor, application, name, "TableEntry"), nullptr;
  SourceEntry* source =
      QAVP_InitializeSourceEntry(anchor, table, "BASE", nullptr, nullptr, nullptr);
  if (source == nullptr) return Failed(anchor, application, name, "SourceEntry"), nullptr;
  if (!AddAttributes(anchor, table, source, definitions))
    return Failed(anchor, application, name, "AttributeEntry"), nullptr;
  return source;
}

// Registers the log's source and brings it online through the link; on a refusal the
// application and the source's own entry go. 1 when the report stands.
int RegisterLogSource(DP_Anchor* anchor, ApplicationEntry* application, SourceEntry* source) {
  ProviderLog* log = xdpudp::ProviderLogOf(anchor);
  ProcessEntry* own = source->pOwnTask;
  QAVP_UpdateSourceEntryState(source, QAVP_Register);
  xdpudp::QueueAndWaitForLink(anchor, own, source);
  int state = source->SourceState;
  if (state == QAVP_Register) {
    QAVP_UpdateSourceEntryState(source, QAVP_Ready);
    QAVP_ReleaseApplGroupHelp(application);
  } else if (state != QAVP_Ready && state != QAVP_Pending) {
    RUNTIME_ERROR(report_trace, "*** dp_register failed for DP Log Report\n");
    if (log != nullptr)
      log->pDPlogTimeAttr = log->pDPlogCategoryAttr = log->pDPlogTextAttr = log->pDPlogMsgIDAttr =
          nullptr;
    anchor->dpLogSE = nullptr;
    source->pOwnTask = nullptr;
    QAVP_ReleaseApplResources(anchor, application, 1);
    QAVP_ReleaseProcessResources(nullptr, own);
    QAVP_DisplayValidationMessage(86, nullptr);
    return 0;
  }
  if (source->SourceState == QAVP_Ready)
    xdpudp::QueueAndWaitForLink(anchor, own, source);
  else
    RUNTIME_ERROR(report_trace, ">>> DP Log Report online delayed\n");
  anchor->dpLogSE = source;
  return 1;
}

// A later pass of a stand-alone provider (after a lost collector) keeps the application
// the first pass defined: its sources drop the old connection's handles and the source
// registers with the new connection's collector.
int RegisterKeptReport(DP_Anchor* anchor, SourceEntry* source) {
  TableEntry* table = source->pOwnTable;
  ApplicationEntry* application = table != nullptr ? table->pAE : nullptr;
  if (application == nullptr || source->pOwnTask == nullptr) {
    RUNTIME_ERROR(report_trace, "*** DP Log Report of an earlier start is incomplete\n");
    return 0;
  }
  xdpudp::ResetApplicationSources(application);
  return RegisterLogSource(anchor, application, source);
}

}  // namespace

int QAVP_DefineDPlogReport(DP_Anchor* anchor) {
  if (anchor == nullptr) return 0;
  if (xdpudp::SettingBeginsWith(xdpudp::settings::kEnableDPlog, 'N')) {
    if (QAV0_UpdateProductSpec(kEnableDPlogEntry, "N") == 0)
      RUNTIME_ERROR(report_trace, "Error: Unable to set DPLOG enabled value to <%s>\n", "N");
    RUNTIME_ERROR(report_trace, "Note: ZJGENT DPLOG not initialized per QAVP_ENABLE_DPLOG=N\n");
    return 0;
  }
  const char* packaged = QAV0_QueryProductSpec(kPackagedSolutionEntry);
  if (packaged != nullptr && QAV0_QueryProductSpec(kEnableDPlogEntry) == nullptr) {
    RUNTIME_ERROR(report_trace,
                  "Note: not initializing ZJGENT DPLOG per ENABLE_DPLOG=N setting in the product "
                  "profile\n");
    return 0;
  }
  // The report is defined once per provider: a restarted pass registers it again.
  if (SourceEntry* kept = anchor->dpLogSE; kept != nullptr) return RegisterKeptReport(anchor, kept);
  std::string name = kApplicationName;
  if (packaged != nullptr) {
    const char* nodeType = QAV0_QueryProductSpec(kNodeTypeEntry);
    if (nodeType != nullptr)
      name = nodeType;
    else
      RUNTIME_ERROR(report_trace,
                    "Warning: Unable to obtain node type for packaged solution, using default "
                    "application name <%s>\n",
                    kApplicationName);
  }
  ApplicationEntry* application = QAVP_InitializeApplicationEntry(
      anchor, name.c_str(), 1, "Quillax system operation application");
  if (application == nullptr) {
    RUNTIME_ERROR(report_trace,
                  "*** Failed to initialize ApplicationEntry control block for Application <%s>\n",
                  name.c_str());
    return 0;
  }
  ProviderLog* log = xdpudp::ProviderLogOf(anchor);
  SourceEntry* source = log != nullptr ? BuildTable(anchor, application, "DPLOG", "E", nullptr,
                                                    kDPlogHelp, kDPlogAttributes)
                                       : nullptr;
  if (source == nullptr) return 0;
  // The log's node: the source's node, the type name and, outside packaged solutions, "dp".
  std::string node = source->pSourceNodeName != nullptr ? source->pSourceNodeName : "";
  node += anchor->DPtypeName;
  if (packaged == nullptr) node += "dp";
  char* nodeCopy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(node.size() + 1)));
  if (nodeCopy != nullptr) {
    memcpy(nodeCopy, node.c_str(), node.size() + 1);
    QAV0_FreeStorage(&source->pSourceNodeName);
    source->pSourceNodeName = nodeCopy;
  }
  log->pDPlogTimeAttr = Find(source, "DP_Time");
  log->pDPlogCategoryAttr = Find(source, "DP_Log_Category");
  log->pDPlogTextAttr = Find(source, "DP_Log_Text");
  log->pDPlogMsgIDAttr = Find(source, "DP_Log_MsgID");
  SetFixed(Find(source, "DP_Name"), node.c_str());
  SetFixed(Find(source, "DP_Type"), anchor->DPtypeName);
  SetFixed(Find(source, "DP_Version"), kVersion);

  const char* actionTTL = xdpudp::ReadRuntimeSetting(xdpudp::settings::kActionLogTTL);
  if (BuildTable(anchor, application, "ACTION", "K", actionTTL, kActionHelp, kActionAttributes) ==
      nullptr) {
    log->pDPlogTimeAttr = log->pDPlogCategoryAttr = log->pDPlogTextAttr = log->pDPlogMsgIDAttr =
        nullptr;
    return 0;
  }

  ProcessEntry* own = QAVP_InitializeProcessEntry(anchor);
  source->pOwnTask = own;
  return RegisterLogSource(anchor, application, source);
}

namespace xdpudp {

bool StartProviderLog(DP_Anchor* anchor) {
  QAVP_DefineDPlogReport(anchor);
  if (QAV0_QueryProductSpec(kEnableDPlogEntry) == nullptr) return true;
  ProviderLog* log = ProviderLogOf(anchor);
  if (log == nullptr ||
      QAVP_CreateProcess(anchor, -1, nullptr, QAVP_DPlogServer, 0, nullptr) == 0) {
    RUNTIME_ERROR(report_trace, "***** DP log server process startup failed\n");
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDPlogStartBoundMs);
  while (!log->DPlogServerReady) {
    if (std::chrono::steady_clock::now() >= deadline) {
      RUNTIME_ERROR(report_trace, "***** DP log server of %s DP did not come up in time\n",
                    anchor->DPtypeName);
      return false;
    }
    std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace xdpudp
