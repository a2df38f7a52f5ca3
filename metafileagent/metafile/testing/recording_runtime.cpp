// The recording double of the runtime table.
#include "recording_runtime.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "xdpudp/entries.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/validation.h"

namespace xdpudp::testing {

namespace {

std::mutex current_lock;
RecordingRuntime* current = nullptr;

std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

std::string ApplicationOf(const SourceEntry* source) {
  if (source == nullptr || source->pOwnTable == nullptr || source->pOwnTable->pAE == nullptr)
    return "";
  return source->pOwnTable->pAE->ApplName;
}

std::string TableNameOf(const TableEntry* table) {
  return table != nullptr ? table->TableName : "";
}

}  // namespace

// The table's routines, each forwarding to the double in place.
struct RecordingTable {
  static RecordingRuntime* Current() {
    std::lock_guard<std::mutex> hold(current_lock);
    return current;
  }
  static void Record(const std::string& name, const std::string& detail) {
    if (RecordingRuntime* runtime = Current()) runtime->Record(name, detail);
  }

  static void SendDPlogMessage(DP_Anchor*, int number, const char* text1, const char* text2,
                               const char* text3, const char* text4, SourceEntry*) {
    RecordingRuntime* runtime = Current();
    if (runtime == nullptr) return;
    std::lock_guard<std::mutex> hold(runtime->lock_);
    runtime->log_.push_back({number, {Text(text1), Text(text2), Text(text3), Text(text4)}});
  }

  static void Validation(void*, int number, const char* argument) {
    RecordingRuntime* runtime = Current();
    if (runtime == nullptr) return;
    std::lock_guard<std::mutex> hold(runtime->lock_);
    runtime->validations_.push_back({number, Text(argument)});
  }

  // Registration is answered at once; an unregistration is only recorded.
  static void QueueAndWaitDCHstatus(DP_Anchor*, ProcessEntry*, SourceEntry* source) {
    RecordingRuntime* runtime = Current();
    if (runtime == nullptr || source == nullptr) return;
    if (QAVP_CheckSourceState(source, QAVP_Register)) {
      runtime->Record("Register", ApplicationOf(source));
      QAVP_UpdateSourceEntryState(source, runtime->registration_state_);
    } else {
      runtime->Record(QAVP_SourceStateName(source->SourceState), ApplicationOf(source));
    }
  }

  static int CheckAndStartFileServer(DP_Anchor*, QAVP_TaskRoutine) {
    Record("CheckAndStartFileServer", "");
    return 1;
  }
  static int CheckAndStartScriptServer(DP_Anchor*, QAVP_TaskRoutine) {
    Record("CheckAndStartScriptServer", "");
    return 1;
  }
  static int CheckAndStartODBCserver(DP_Anchor*, QAVP_TaskRoutine) {
    Record("CheckAndStartODBCserver", "");
    return 1;
  }
  // A server routine of the double ends at once, releasing its entry as a task must.
  template <const char* kName>
  static void Server(ProcessEntry* entry) {
    Record(kName, "");
    QAVP_ReleaseProcessResources(entry->pDPAB, entry);
  }

  static SummaryManagementBlock* CreateSummaryManagementBlock(DP_Anchor*, int interval, int, int,
                                                              int) {
    Record("CreateSummaryManagementBlock", std::to_string(interval));
    return static_cast<SummaryManagementBlock*>(QAV0_GetStorage(16));
  }
  static void CompleteSummaryTableDefinition(DP_Anchor*, TableEntry* table, int, int) {
    Record("CompleteSummaryTableDefinition", TableNameOf(table));
  }
  static void ReleaseSummaryManagementBlock(SummaryManagementBlock* block) {
    Record("ReleaseSummaryManagementBlock", "");
    QAV0_FreeStorage(&block);
  }

  // "<attribute> <current value> <last value kept for the row's key>".
  static void LoadRateAttribute(SourceEntry*, AttributeEntry* attribute, int64_t current, int, int,
                                void*) {
    char last[64] = "none";
    if (attribute->LastAttributeInfo != nullptr)
      snprintf(last, sizeof last, "%.0f", attribute->LastAttributeInfo->LastValue);
    Record("LoadRateAttribute",
           std::string(attribute->AttrName) + " " + std::to_string(current) + " " + last);
  }

  // A file worker of a test waits on an eventfd: a write wakes it, which closing alone
  // would not.
  static int CloseChangeNotification(int handle) {
    Record("CloseChangeNotification", "");
    uint64_t one = 1;
    bool woke = write(handle, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
    close(handle);
    return woke ? 1 : 0;
  }
  static void RemoveTableFromIRB(DP_Anchor*, InternalRoutingBlock* block, TableEntry* table) {
    Record("RemoveTableFromIRB", TableNameOf(table));
    if (block == nullptr || table == nullptr) return;
    BSS1_GetLock(&block->IRBLock);
    if (block->pOutputTable == table) block->pOutputTable = nullptr;
    for (TableEntry** link = &block->pFirstInputTable; *link != nullptr;
         link = &(*link)->pNextRoutedTable) {
      if (*link != table) continue;
      *link = table->pNextRoutedTable;
      --block->InputCount;
      break;
    }
    BSS1_ReleaseLock(&block->IRBLock);
    table->pIRB = nullptr;
    table->pNextRoutedTable = nullptr;
    table->InternalInput = 0;
  }
  // Found by name on the anchor's chain, or made and chained; the double frees its blocks.
  static InternalRoutingBlock* CreateInternalRoutingBlock(DP_Anchor* anchor, const char* name) {
    RecordingRuntime* runtime = Current();
    if (runtime == nullptr || anchor == nullptr || name == nullptr) return nullptr;
    Record("CreateInternalRoutingBlock", name);
    BSS1_GetLock(&anchor->GlobalRoutingLock);
    InternalRoutingBlock* block = anchor->pFirstIRB;
    while (block != nullptr && strcmp(block->pRoutingName, name) != 0) block = block->pNext;
    if (block == nullptr) {
      block = static_cast<InternalRoutingBlock*>(QAV0_GetStorage(sizeof(InternalRoutingBlock)));
      block->pRoutingName =
          static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(strlen(name) + 1)));
      strcpy(block->pRoutingName, name);
      BSS1_InitializeLock(&block->IRBLock);
      block->pNext = anchor->pFirstIRB;
      anchor->pFirstIRB = block;
      std::lock_guard<std::mutex> hold(runtime->lock_);
      runtime->blocks_.push_back(block);
    }
    BSS1_ReleaseLock(&anchor->GlobalRoutingLock);
    return block;
  }

  static void ReleaseIOResources(DP_Anchor* anchor, IOEntry* entry) {
    Record("ReleaseIOResources", std::string(1, entry->IOtype));
    xdpudp::FreeIOEntry(anchor, entry);
  }
  // The file name pattern of the source string as it stands.
  static int InitializeFileSpecControl(SourceEntry* source) {
    RecordingRuntime* runtime = Current();
    if (runtime != nullptr && runtime->file_spec_fails_) return 0;
    auto* block = static_cast<FileSpecControlBlock*>(QAV0_GetStorage(sizeof(FileSpecControlBlock)));
    if (block == nullptr) return 0;
    block->FilePathSpec = static_cast<char*>(
        QAV0_GetStorage(static_cast<int32_t>(strlen(source->pSourceString) + 1)));
    if (block->FilePathSpec != nullptr) strcpy(block->FilePathSpec, source->pSourceString);
    block->CurrentSpecFileName = block->FilePathSpec;
    block->PatternInUse =
        source->UsingFileRegExPattern != 0 || strpbrk(source->pSourceString, "*?") != nullptr;
    source->pFSCB = block;
    return 1;
  }
  static int CheckScriptsDirectory(DP_Anchor*, SourceEntry*, int) { return 0; }

  static void SendSelectInterrupt(DP_Anchor* anchor, int, const char* text) {
    Record("SendSelectInterrupt", Text(text));
  }
  static void ProcessSockRequestByState(DP_Anchor*, ProcessEntry*, IOEntry* io, int, char*) {
    Record("ProcessSockRequestByState",
           io != nullptr && io->pSSE != nullptr ? QAVP_SourceStateName(io->pSSE->SourceState) : "");
  }

  static int CheckSNMPtabularKey(DP_Anchor*, TableEntry* table) {
    Record("CheckSNMPtabularKey", TableNameOf(table));
    return 0;
  }
  static void SNMPapplOnline(DP_Anchor*, ApplicationEntry* application) {
    Record("SNMPapplOnline", application != nullptr ? application->ApplName : "");
  }
  static void SNMPapplOffline(DP_Anchor*, ApplicationEntry* application) {
    Record("SNMPapplOffline", application != nullptr ? application->ApplName : "");
  }
};

namespace {

constexpr char kFileServer[] = "FileServer";
constexpr char kScriptServer[] = "ScriptServer";
constexpr char kODBCserver[] = "ODBCserver";
constexpr char kAPIServer[] = "SOCKpgmAPIServer";
constexpr char kSocketServer[] = "SocketServer";

QAVP_RuntimeServices Table() {
  QAVP_RuntimeServices table{};
  table.SendDPlogMessage = &RecordingTable::SendDPlogMessage;
  table.QueueAndWaitDCHstatus = &RecordingTable::QueueAndWaitDCHstatus;
  table.CheckAndStartFileServer = &RecordingTable::CheckAndStartFileServer;
  table.CheckAndStartScriptServer = &RecordingTable::CheckAndStartScriptServer;
  table.CheckAndStartODBCserver = &RecordingTable::CheckAndStartODBCserver;
  table.FileServer = &RecordingTable::Server<kFileServer>;
  table.ScriptServer = &RecordingTable::Server<kScriptServer>;
  table.ODBCserver = &RecordingTable::Server<kODBCserver>;
  table.SOCKpgmAPIServer = &RecordingTable::Server<kAPIServer>;
  table.SocketServer = &RecordingTable::Server<kSocketServer>;
  table.CreateSummaryManagementBlock = &RecordingTable::CreateSummaryManagementBlock;
  table.CompleteSummaryTableDefinition = &RecordingTable::CompleteSummaryTableDefinition;
  table.ReleaseSummaryManagementBlock = &RecordingTable::ReleaseSummaryManagementBlock;
  table.LoadRateAttribute = &RecordingTable::LoadRateAttribute;
  table.ReleaseIOResources = &RecordingTable::ReleaseIOResources;
  table.CloseChangeNotification = &RecordingTable::CloseChangeNotification;
  table.RemoveTableFromIRB = &RecordingTable::RemoveTableFromIRB;
  table.CreateInternalRoutingBlock = &RecordingTable::CreateInternalRoutingBlock;
  table.InitializeFileSpecControl = &RecordingTable::InitializeFileSpecControl;
  table.CheckScriptsDirectory = &RecordingTable::CheckScriptsDirectory;
  table.SendSelectInterrupt = &RecordingTable::SendSelectInterrupt;
  table.ProcessSockRequestByState = &RecordingTable::ProcessSockRequestByState;
  table.CheckSNMPtabularKey = &RecordingTable::CheckSNMPtabularKey;
  table.SNMPapplOnline = &RecordingTable::SNMPapplOnline;
  table.SNMPapplOffline = &RecordingTable::SNMPapplOffline;
  return table;
}

}  // namespace

RecordingRuntime::RecordingRuntime() {
  {
    std::lock_guard<std::mutex> hold(current_lock);
    current = this;
  }
  QAVP_RuntimeServices table = Table();
  QAVP_RegisterRuntimeServices(&table);
  xdpudp::SetValidationHook(&RecordingTable::Validation, nullptr);
}

RecordingRuntime::~RecordingRuntime() {
  xdpudp::SetValidationHook(nullptr, nullptr);
  QAVP_RegisterRuntimeServices(nullptr);
  {
    std::lock_guard<std::mutex> hold(current_lock);
    current = nullptr;
  }
  for (InternalRoutingBlock* block : blocks_) {
    BSS1_DestroyLock(&block->IRBLock);
    QAV0_FreeStorage(&block->pRoutingName);
    QAV0_FreeStorage(&block);
  }
}

void RecordingRuntime::Record(const std::string& name, const std::string& detail) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back({name, detail});
}

std::vector<LogMessage> RecordingRuntime::LogMessages() {
  std::lock_guard<std::mutex> hold(lock_);
  return log_;
}

std::vector<ValidationMessage> RecordingRuntime::Validations() {
  std::lock_guard<std::mutex> hold(lock_);
  return validations_;
}

std::vector<Call> RecordingRuntime::Calls() {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

int RecordingRuntime::Count(const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  int count = 0;
  for (const Call& call : calls_) count += call.name == name;
  return count;
}

void RecordingRuntime::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  log_.clear();
  validations_.clear();
  calls_.clear();
}

}  // namespace xdpudp::testing
