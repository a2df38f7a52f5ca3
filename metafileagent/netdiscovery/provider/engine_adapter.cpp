#include "engine_adapter.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "adapter_anchor.h"
#include "discovery_trace.h"
#include "engine_requests.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/anchor.h"
#include "xdpudp/attribute_order.h"
#include "xdpudp/console_message.h"
#include "xdpudp/copies.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/record_cutting.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/snmp_manager.h"
#include "xdpudp/snmp_mib_table.h"
#include "xdpudp/snmp_trap.h"
#include "xdpudp/storage.h"

namespace qavsnmp {

namespace {

RAS1_EPB adapter_trace = {"engine_adapter", __FILE__, "QAVS", 0, 0};

// The UDP socket of one request, closed with it.
struct RequestSocket {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  RequestSocket() = default;
  RequestSocket(const RequestSocket&) = delete;
  RequestSocket& operator=(const RequestSocket&) = delete;
  ~RequestSocket() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

EngineAdapter::EngineAdapter(DP_Anchor* anchor, ProcessEntry* manager)
    : anchor_(anchor), manager_(manager) {}

void EngineAdapter::StopServer() {
  {
    std::lock_guard<std::mutex> hold(server_.RequestLock);
    server_.StopWord.store(1, std::memory_order_release);
  }
  server_.Condition.notify_all();
}

SourceEntry* EngineAdapter::TableSource(ProviderTable table) const {
  switch (table) {
    case ProviderTable::kTrap:
      return anchor_->pTrapSE;
    case ProviderTable::kRouter:
      return anchor_->pRouterSE;
    case ProviderTable::kNetSummary:
      return anchor_->pNetworkSE;
    case ProviderTable::kMibStatus:
      return anchor_->pMIBstatusSE;
    case ProviderTable::kManagedNodes:
      return anchor_->pNodeListSE;
  }
  return nullptr;
}

bool EngineAdapter::HasSourceEntry(ProviderTable table) { return TableSource(table) != nullptr; }

void EngineAdapter::SendRow(SourceEntry* source, int control, const char* row, int length) {
  const int32_t kept = source->DataSequence;
  source->DataSequence = control;
  if (QAVP_MoveDataToDCH(anchor_, source, row, length) == 0)
    QAVS_DETAIL(adapter_trace, "row of %d bytes for SEptr @%p not sent\n", length,
                static_cast<void*>(source));
  source->DataSequence = kept;
}

void EngineAdapter::MoveDataToDCH(ProviderTable table, int control, const char* row, int length) {
  SourceEntry* source = TableSource(table);
  if (source == nullptr || row == nullptr || length < 0) return;
  std::lock_guard<std::mutex> hold(rowLocks_[static_cast<int>(table)]);
  SendRow(source, control, row, length);
}

void EngineAdapter::UpdateSourceEntryState(ProviderTable table, int state) {
  if (SourceEntry* source = TableSource(table)) QAVP_UpdateSourceEntryState(source, state);
}

void EngineAdapter::QueueAndWait(SourceEntry* source, ProcessEntry* task) {
  BSS1_GetLock(&source->EntryLock);
  source->pOwnTask = task;
  BSS1_ReleaseLock(&source->EntryLock);
  QAVP_QueueAndWaitDCHstatus(anchor_, task, source);
}

void EngineAdapter::QueueAndWaitDCHstatus(ProviderTable table) {
  if (SourceEntry* source = TableSource(table)) QueueAndWait(source, manager_);
}

bool EngineAdapter::TrapRedirectionRequested() { return anchor_->RedirectedTrapTable != 0; }

void EngineAdapter::ClearTrapRedirection() { anchor_->RedirectedTrapTable = 0; }

std::vector<std::string> EngineAdapter::TrapRedirectionSources() {
  std::vector<std::string> names;
  BSS1_GetLock(&anchor_->GlobalApplLock);
  for (ApplicationEntry* application = anchor_->pFirstAE; application != nullptr;
       application = application->pNext) {
    if (application->HasRedirectedTrapTable == 0) continue;
    for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext)
      for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext)
        if (source->SourceType == QAVP_SOURCE_TRAP && source->pSourceString != nullptr)
          names.emplace_back(source->pSourceString);
  }
  BSS1_ReleaseLock(&anchor_->GlobalApplLock);
  return names;
}

bool EngineAdapter::MoveDataToRedirectedSource(const std::string& name, const char* row,
                                               int length) {
  SourceEntry* found = nullptr;
  BSS1_GetLock(&anchor_->GlobalApplLock);
  for (ApplicationEntry* application = anchor_->pFirstAE; application != nullptr && !found;
       application = application->pNext) {
    if (application->HasRedirectedTrapTable == 0) continue;
    for (TableEntry* table = application->pTE; table != nullptr && !found; table = table->pNext)
      for (SourceEntry* source = table->pSE; source != nullptr && !found; source = source->pNext)
        if (source->SourceType == QAVP_SOURCE_TRAP && source->pSourceString != nullptr &&
            name == source->pSourceString)
          found = source;
  }
  BSS1_ReleaseLock(&anchor_->GlobalApplLock);
  if (found == nullptr) return false;
  return QAVP_MoveDataToDCH(anchor_, found, row, length) != 0;
}

void EngineAdapter::SendDPlogMessage(int number, const std::string& insert) {
  QAVP_SendDPlogMessage(anchor_, number, insert.empty() ? nullptr : insert.c_str(), nullptr,
                        nullptr, nullptr, nullptr);
}

void EngineAdapter::SendDPlogMessageWithoutAnchor(int number, const std::string& insert) {
  QAVP_SendDPlogMessage(nullptr, number, insert.empty() ? nullptr : insert.c_str(), nullptr,
                        nullptr, nullptr, nullptr);
}

void EngineAdapter::ConsoleMessage(const std::string& text, const std::string& category,
                                   const std::string& severity) {
  QAV0_JQconsoleMessage(category.c_str(), severity.c_str(), text.c_str());
}

std::string EngineAdapter::LocateSNMPnetworkSymbolicName(uint32_t network) {
  return engine::NetworkSymbolicName(network);
}

std::string EngineAdapter::LocateSNMPnodeCommunityName(uint32_t address) {
  return engine::NodeCommunityName(address);
}

std::string EngineAdapter::LocateAttributeByOID(const std::string& oid) {
  const char* name = QAVP_LocateAttributeByOID(anchor_, oid.c_str());
  return name != nullptr ? name : "";
}

MibValue EngineAdapter::RetrieveOneMIBvariable(int socket, uint32_t requestNumber, uint32_t agent,
                                               const std::string& community,
                                               const std::string& oid) {
  MibValue value;
  WaitingSockets::Scope waiting(waits_, socket);
  if (waiting.admitted())
    value = engine::RetrieveOneVariable(socket, requestNumber, agent, community, oid);
  value.stopped = value.type == 0 && waits_.ended();
  return value;
}

std::string EngineAdapter::RetrieveNextInstance(uint32_t agent, const std::string& community,
                                                const std::string& base,
                                                const std::string& instance) {
  // A socket of each request's own, listed while it waits.
  RequestSocket socket;
  if (socket.fd < 0) return "";
  WaitingSockets::Scope waiting(waits_, socket.fd);
  if (!waiting.admitted()) return "";
  return engine::RetrieveNextInstance(socket.fd, agent, community, base, instance);
}

void EngineAdapter::EndWaits() { waits_.EndWaits(); }

void EngineAdapter::EmitSNMPtrap(const std::string& actionText) {
  ActionEntry action{};
  std::string parameter = actionText;
  action.ActionParm = parameter.data();
  QAVP_EmitSNMPtrap(anchor_, &action);
  if (action.ActionResult != nullptr)
    QAV0_FreeStorage(reinterpret_cast<void**>(&action.ActionResult));
}

void EngineAdapter::ReadSNMPManagedNodeListConfigFile() {
  engine::ReadNodeListConfiguration(anchor_);
}

void EngineAdapter::ShutdownSNMPManagedNodeListTask() { engine::ShutdownNodeLists(anchor_); }

int EngineAdapter::CheckManagedNodeFilters(uint32_t address) {
  return engine::CheckNodeFilters(address);
}

void EngineAdapter::AutoStartMIBcollection(uint32_t address) {
  engine::AutoStartCollection(anchor_, address);
}

DP_Anchor* AdapterAnchor(EngineServices* engine) {
  auto* adapter = dynamic_cast<EngineAdapter*>(engine);
  return adapter != nullptr ? adapter->anchor() : nullptr;
}

NetworkMonitorServer* EngineAdapter::NetMonServer() {
  return serverActive_.load(std::memory_order_acquire) ? &server_ : nullptr;
}

void EngineAdapter::ClearNetMonServer() { serverActive_.store(false, std::memory_order_release); }

bool EngineAdapter::HasNetNodeSourceTemplate() { return anchor_->pNetworkNodeSE != nullptr; }

EngineAdapter::OwnSource* EngineAdapter::Own(std::vector<OwnSource>& sources, std::mutex& lock,
                                             int handle) {
  std::lock_guard<std::mutex> hold(lock);
  if (handle < 1 || static_cast<size_t>(handle) > sources.size()) return nullptr;
  return &sources[static_cast<size_t>(handle) - 1];
}

SourceEntry* EngineAdapter::NewSourceLike(SourceEntry* model, const char* nodeName) {
  TableEntry* table = model->pOwnTable;
  SourceEntry* source =
      QAVP_InitializeSourceEntry(anchor_, table, "BASE", nullptr, nodeName, nullptr);
  if (source == nullptr) return nullptr;
  if (nodeName != nullptr && *nodeName != '\0' && source->pSourceNodeName == nullptr) {
    size_t length = strlen(nodeName);
    source->pSourceNodeName = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(length + 1)));
    if (source->pSourceNodeName != nullptr) memcpy(source->pSourceNodeName, nodeName, length);
  }
  // The count covers every source of the chain: the engine's own tables count their
  // template only when a metafile defined it, and the attributes are copied only into a
  // table of more than one source.
  int16_t sources = 0;
  BSS1_GetLock(&table->TableSourceLock);
  for (SourceEntry* at = table->pSE; at != nullptr; at = at->pNext) ++sources;
  BSS1_ReleaseLock(&table->TableSourceLock);
  BSS1_GetLock(&table->EntryLock);
  table->SourceCount = std::max<int16_t>(static_cast<int16_t>(table->SourceCount + 1), sources);
  BSS1_ReleaseLock(&table->EntryLock);
  QAVP_CheckCopySourceAttributes(table, model);
  QAVP_CompleteSummaryTableDefinition(anchor_, table, 0, 0);
  QAVP_ConstructAttributeOrderLinkList(nullptr, table, 0);
  return source;
}

int EngineAdapter::OpenNetworkSource(const std::string& name) {
  SourceEntry* model = anchor_->pNetworkNodeSE;
  if (model == nullptr || model->pOwnTable == nullptr) return 0;
  std::lock_guard<std::mutex> hold(networkSourcesLock_);
  for (size_t i = 0; i < networkSources_.size(); ++i) {
    const char* node = networkSources_[i].source->pSourceNodeName;
    if (node != nullptr && name == node) return static_cast<int>(i + 1);
  }
  ProcessEntry* task = QAVP_InitializeProcessEntry(anchor_);
  SourceEntry* source = task != nullptr ? NewSourceLike(model, name.c_str()) : nullptr;
  if (source == nullptr) {
    if (task != nullptr) QAVP_ReleaseProcessResources(nullptr, task);
    QAVS_ERROR(adapter_trace, "*****unable to allocate network source <%s>\n", name.c_str());
    return 0;
  }
  networkSources_.push_back({source, task});
  return static_cast<int>(networkSources_.size());
}

int EngineAdapter::ChangeNetworkSourceState(int handle, int state) {
  OwnSource* own = Own(networkSources_, networkSourcesLock_, handle);
  if (own == nullptr) return state;
  QAVP_UpdateSourceEntryState(own->source, state);
  QueueAndWait(own->source, own->task);
  return own->source->SourceState;
}

void EngineAdapter::MoveNetworkNodeRow(int handle, const char* row, int length) {
  OwnSource* own = Own(networkSources_, networkSourcesLock_, handle);
  if (own == nullptr || row == nullptr || length < 0) return;
  std::lock_guard<std::mutex> hold(networkRowLock_);
  SendRow(own->source, kOneRowSet, row, length);
}

int EngineAdapter::OpenNodeListSource(const std::string& nodeName) {
  SourceEntry* model = anchor_->pNodeListSE;
  if (model == nullptr || model->pOwnTable == nullptr) {
    QAVS_ERROR(adapter_trace, "pDPAB->pNodeListSE is NULL, setting TerminationFlag to YES\n");
    return 0;
  }
  ProcessEntry* task = QAVP_InitializeProcessEntry(anchor_);
  SourceEntry* source = task != nullptr ? NewSourceLike(model, nodeName.c_str()) : nullptr;
  if (source == nullptr) {
    if (task != nullptr) QAVP_ReleaseProcessResources(nullptr, task);
    QAVS_ERROR(adapter_trace,
               "*****unable to allocate source entry object. Node management impossible\n");
    return 0;
  }
  QAVP_UpdateSourceEntryState(source, kSourceReady);
  if (QAVP_CheckSourceState(source, kSourceReady) == 0) {
    QAVS_ERROR(adapter_trace, "*****Managed Node SE @%p not in ready state. Monitor bypassed\n",
               static_cast<void*>(source));
    QAVP_ReleaseProcessResources(nullptr, task);
    return 0;
  }
  QueueAndWait(source, task);
  std::lock_guard<std::mutex> hold(listSourcesLock_);
  listSources_.push_back({source, task});
  return static_cast<int>(listSources_.size());
}

std::vector<int> EngineAdapter::NodeListAttributeLengths() {
  std::vector<int> lengths;
  SourceEntry* model = anchor_->pNodeListSE;
  if (model == nullptr) return lengths;
  BSS1_GetLock(&model->SourceAttrLock);
  for (AttributeEntry* a = model->pATR; a != nullptr; a = a->pNext)
    lengths.push_back(a->MaxAttrValueSize);
  BSS1_ReleaseLock(&model->SourceAttrLock);
  return lengths;
}

void EngineAdapter::MoveNodeListRow(int handle, int control, const char* row, int length) {
  OwnSource* own = Own(listSources_, listSourcesLock_, handle);
  if (own == nullptr || row == nullptr || length < 0) return;
  // Each list's source is its own task's: no other thread sends on it.
  SendRow(own->source, control, row, length);
}

void EngineAdapter::CloseNodeListSource(int handle) {
  OwnSource* own = Own(listSources_, listSourcesLock_, handle);
  if (own == nullptr) return;
  QAVS_DETAIL(adapter_trace, ">>>>> Do dp_offline for Managed Node List %s\n",
              own->source->pSourceNodeName != nullptr ? own->source->pSourceNodeName : "");
  QAVP_UpdateSourceEntryState(own->source, kSourceInactive);
  QueueAndWait(own->source, own->task);
}

// The entries were never chained to the anchor, so its count of tasks is not touched.
EngineAdapter::~EngineAdapter() {
  for (OwnSource& own : networkSources_) QAVP_ReleaseProcessResources(nullptr, own.task);
  for (OwnSource& own : listSources_) QAVP_ReleaseProcessResources(nullptr, own.task);
}

}  // namespace qavsnmp
