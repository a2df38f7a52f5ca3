// The table through which the data model reaches the runtime and the providers.
#include "xdpudp/runtime_services.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "qfn/ras1.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB services_trace = {"runtime_services", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

const QAVP_RuntimeServices kEmpty = {};
std::atomic<const QAVP_RuntimeServices*> current{&kEmpty};

// The slot's routine, or null with a trace that the routine is not available.
template <typename Fn>
Fn Slot(Fn QAVP_RuntimeServices::*member, const char* name) {
  Fn fn = current.load(std::memory_order_acquire)->*member;
  if (fn == nullptr)
    RAS1_Printf(&services_trace, __LINE__, "*** %s is not available in this engine\n", name);
  return fn;
}

}  // namespace

void QAVP_RegisterRuntimeServices(const QAVP_RuntimeServices* table) {
  // Every table registered stays until the process ends: a call that loaded the previous
  // one may still be running on another thread.
  static std::mutex lock;
  static std::deque<QAVP_RuntimeServices> kept;
  std::lock_guard<std::mutex> hold(lock);
  if (table == nullptr) {
    current.store(&kEmpty, std::memory_order_release);
    return;
  }
  kept.push_back(*table);
  current.store(&kept.back(), std::memory_order_release);
}

const QAVP_RuntimeServices& QAVP_RuntimeServicesTable() {
  return *current.load(std::memory_order_acquire);
}

void QAVP_SendDPlogMessage(DP_Anchor* anchor, int number, const char* text1, const char* text2,
                           const char* text3, const char* text4, SourceEntry* source) {
  if (auto fn = Slot(&QAVP_RuntimeServices::SendDPlogMessage, "QAVP_SendDPlogMessage"))
    fn(anchor, number, text1, text2, text3, text4, source);
}

void QAVP_QueueAndWaitDCHstatus(DP_Anchor* anchor, ProcessEntry* entry, SourceEntry* source) {
  if (auto fn = Slot(&QAVP_RuntimeServices::QueueAndWaitDCHstatus, "QAVP_QueueAndWaitDCHstatus"))
    fn(anchor, entry, source);
}

int QAVP_CheckAndStartFileServer(DP_Anchor* anchor, QAVP_TaskRoutine routine) {
  auto fn = Slot(&QAVP_RuntimeServices::CheckAndStartFileServer, "QAVP_CheckAndStartFileServer");
  return fn != nullptr ? fn(anchor, routine) : 0;
}

int QAVP_CheckAndStartScriptServer(DP_Anchor* anchor, QAVP_TaskRoutine routine) {
  auto fn =
      Slot(&QAVP_RuntimeServices::CheckAndStartScriptServer, "QAVP_CheckAndStartScriptServer");
  return fn != nullptr ? fn(anchor, routine) : 0;
}

int QAVP_CheckAndStartODBCserver(DP_Anchor* anchor, QAVP_TaskRoutine routine) {
  auto fn = Slot(&QAVP_RuntimeServices::CheckAndStartODBCserver, "QAVP_CheckAndStartODBCserver");
  return fn != nullptr ? fn(anchor, routine) : 0;
}

// A server routine that is not available still ends as a task routine must: by
// releasing its own entry.
#define XDPUDP_SERVER_ROUTINE(Name)                                                   \
  void QAVP_##Name(ProcessEntry* entry) {                                             \
    if (auto fn = Slot(&QAVP_RuntimeServices::Name, "QAVP_" #Name)) return fn(entry); \
    QAVP_ReleaseProcessResources(entry != nullptr ? entry->pDPAB : nullptr, entry);   \
  }
XDPUDP_SERVER_ROUTINE(FileServer)
XDPUDP_SERVER_ROUTINE(ScriptServer)
XDPUDP_SERVER_ROUTINE(ODBCserver)
XDPUDP_SERVER_ROUTINE(SOCKpgmAPIServer)
XDPUDP_SERVER_ROUTINE(SocketServer)
#undef XDPUDP_SERVER_ROUTINE

SummaryManagementBlock* QAVP_CreateSummaryManagementBlock(DP_Anchor* anchor, int interval,
                                                          int batchMode, int forceMode,
                                                          int addSortKeyTotal) {
  auto fn = Slot(&QAVP_RuntimeServices::CreateSummaryManagementBlock,
                 "QAVP_CreateSummaryManagementBlock");
  return fn != nullptr ? fn(anchor, interval, batchMode, forceMode, addSortKeyTotal) : nullptr;
}

void QAVP_CompleteSummaryTableDefinition(DP_Anchor* anchor, TableEntry* table, int a, int b) {
  if (auto fn = Slot(&QAVP_RuntimeServices::CompleteSummaryTableDefinition,
                     "QAVP_CompleteSummaryTableDefinition"))
    fn(anchor, table, a, b);
}

void QAVP_ReleaseSummaryManagementBlock(SummaryManagementBlock* block) {
  if (block == nullptr) return;
  if (auto fn = Slot(&QAVP_RuntimeServices::ReleaseSummaryManagementBlock,
                     "QAVP_ReleaseSummaryManagementBlock"))
    fn(block);
}

InternalRoutingBlock* QAVP_CreateInternalRoutingBlock(DP_Anchor* anchor, const char* name) {
  auto fn =
      Slot(&QAVP_RuntimeServices::CreateInternalRoutingBlock, "QAVP_CreateInternalRoutingBlock");
  return fn != nullptr ? fn(anchor, name) : nullptr;
}

void QAVP_RemoveTableFromIRB(DP_Anchor* anchor, InternalRoutingBlock* block, TableEntry* table) {
  if (auto fn = Slot(&QAVP_RuntimeServices::RemoveTableFromIRB, "QAVP_RemoveTableFromIRB"))
    fn(anchor, block, table);
}

int QAVP_CheckAttributesPassFilters(DP_Anchor* anchor, SourceEntry* source) {
  auto fn =
      Slot(&QAVP_RuntimeServices::CheckAttributesPassFilters, "QAVP_CheckAttributesPassFilters");
  return fn != nullptr ? fn(anchor, source) : 0;
}

void QAVP_LoadRateAttribute(SourceEntry* source, AttributeEntry* attribute, int64_t current, int a,
                            int b, void* none) {
  if (auto fn = Slot(&QAVP_RuntimeServices::LoadRateAttribute, "QAVP_LoadRateAttribute"))
    fn(source, attribute, current, a, b, none);
}

void QAVP_ReleaseIOResources(DP_Anchor* anchor, IOEntry* entry) {
  if (entry == nullptr) return;
  if (auto fn = Slot(&QAVP_RuntimeServices::ReleaseIOResources, "QAVP_ReleaseIOResources"))
    fn(anchor, entry);
}

int QAVP_InitializeFileSpecControl(SourceEntry* source) {
  auto fn =
      Slot(&QAVP_RuntimeServices::InitializeFileSpecControl, "QAVP_InitializeFileSpecControl");
  return fn != nullptr ? fn(source) : 0;
}

int QAVP_CheckScriptsDirectory(DP_Anchor* anchor, SourceEntry* source, int mode) {
  auto fn = Slot(&QAVP_RuntimeServices::CheckScriptsDirectory, "QAVP_CheckScriptsDirectory");
  return fn != nullptr ? fn(anchor, source, mode) : 0;
}

int QAVP_CloseChangeNotification(int handle) {
  auto fn = Slot(&QAVP_RuntimeServices::CloseChangeNotification, "QAVP_CloseChangeNotification");
  return fn != nullptr ? fn(handle) : 0;
}

void QAVP_SendSelectInterrupt(DP_Anchor* anchor, int dpType, const char* text) {
  if (auto fn = Slot(&QAVP_RuntimeServices::SendSelectInterrupt, "QAVP_SendSelectInterrupt"))
    fn(anchor, dpType, text);
}

void QAVP_ProcessSockRequestByState(DP_Anchor* anchor, ProcessEntry* entry, IOEntry* io, int length,
                                    char* request) {
  if (auto fn =
          Slot(&QAVP_RuntimeServices::ProcessSockRequestByState, "QAVP_ProcessSockRequestByState"))
    fn(anchor, entry, io, length, request);
}

int QAVP_CheckSNMPtabularKey(DP_Anchor* anchor, TableEntry* table) {
  auto fn = Slot(&QAVP_RuntimeServices::CheckSNMPtabularKey, "QAVP_CheckSNMPtabularKey");
  return fn != nullptr ? fn(anchor, table) : 0;
}

void QAVP_SNMPapplOnline(DP_Anchor* anchor, ApplicationEntry* application) {
  if (auto fn = Slot(&QAVP_RuntimeServices::SNMPapplOnline, "QAVP_SNMPapplOnline"))
    fn(anchor, application);
}

void QAVP_SNMPapplOffline(DP_Anchor* anchor, ApplicationEntry* application) {
  if (auto fn = Slot(&QAVP_RuntimeServices::SNMPapplOffline, "QAVP_SNMPapplOffline"))
    fn(anchor, application);
}

int QAVP_MatchingSourceType(DP_Anchor* /*anchor*/, const char* /*metafileName*/, int /*recordSize*/,
                            int /*dpType*/) {
  // A metafile of another provider type than the running one is refused.
  RAS1_Printf(&services_trace, __LINE__,
              "Someone is attempting to a Metafile that does not match the Data Provider that "
              "DuvezUvudavi requested be initialzied.... not supported with duvez uvudavi.");
  return 0;
}
