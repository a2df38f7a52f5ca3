// The request step of socket sources: begin input, the records of the partner's stream
// (rows, row prefixes and in-band records) and end of input, and the renaming of a
// source by its partner's "//SETSOURCENAME=" record.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "partner_names.h"
#include "socket_server_state.h"
#include "socket_support.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/api_provider.h"
#include "xdpudp/codepage.h"
#include "xdpudp/files.h"
#include "xdpudp/io_buffers.h"
#include "xdpudp/lookups.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/socket_provider.h"
#include "xdpudp/socket_records.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB requests_trace = {"socket_requests", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

using namespace xdpudp::sock;

constexpr std::string_view kApplPrefix = "<ApplName=";
constexpr std::string_view kTablePrefix = "<AttrGroup=";
constexpr auto kOnlineRetry = std::chrono::milliseconds(1000);
constexpr int kMinimumBuffer = 1600;
constexpr size_t kNameCompare = 32;

bool Stopping(DP_Anchor* anchor, ProcessEntry* entry) {
  return anchor->ShutdownInProgress != 0 ||
         (entry != nullptr && entry->ThreadControl == QAVP_SHUTDOWN_PROCESS);
}

// Hands the source to the link and waits: on the serving task's entry, or (called from
// outside a provider task) on the anchor's own entry.
void Queue(DP_Anchor* anchor, ProcessEntry* entry, SourceEntry* source) {
  if (entry != nullptr) {
    QAVP_QueueAndWaitDCHstatus(anchor, entry, source);
    return;
  }
  LockHold hold(&anchor->GlobalStatPELock);
  QAVP_QueueAndWaitDCHstatus(anchor, anchor->pStatPE, source);
}

SourceEntry* Current(IOEntry* io) {
  return io->pCurrentSource != nullptr ? io->pCurrentSource : io->pSSE;
}

// One row to the collector; a row it does not take brings the source online again until
// it is Active or the server stops.
void SendRow(DP_Anchor* anchor, ProcessEntry* entry, SourceEntry* source) {
  QAVP_UpdateSourceEntryState(source, QAVP_Output);
  Queue(anchor, entry, source);
  while (!QAVP_CheckSourceState(source, QAVP_Active) && !Stopping(anchor, entry)) {
    SOCK_ERROR(requests_trace, "*** dp_data failed for %s\n",
               source->pSourceNodeName != nullptr ? source->pSourceNodeName : "");
    for (auto waited = std::chrono::milliseconds(0);
         waited < kOnlineRetry && !Stopping(anchor, entry);
         waited += std::chrono::milliseconds(100))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (Stopping(anchor, entry)) break;
    QAVP_UpdateSourceEntryState(source, QAVP_Ready);
    Queue(anchor, entry, source);
  }
  QAVP_UpdateSourceEntryState(source, QAVP_Input);
}

// The record through the source's attributes and, when it makes a row, to the collector.
// A partner's rows are paced by the socket server, which hands each sender a share of
// records per pass and lets it wait between full shares.
void DeliverRecord(DP_Anchor* anchor, ProcessEntry* entry, SourceEntry* source, const char* record,
                   int length) {
  IOEntry* io = source->pIOEntry;
  if (io == nullptr) return;
  if (io->DataBufferSize < kMinimumBuffer) io->DataBufferSize = kMinimumBuffer;
  BufferHeader* buffer = QAVP_GetNextFreeBuffer(io);
  if (buffer == nullptr) return;
  int room = QAVP_BufferDataSize(buffer) - 1;
  int kept = length < room ? length : room;
  memcpy(QAVP_BufferData(buffer), record, static_cast<size_t>(kept));
  QAVP_BufferData(buffer)[kept] = '\0';
  buffer->DataLength = kept;
  buffer->BuffState = QAVP_BUFF_VALID_DATA;
  const QAVP_RowHooks& rows = QAVP_RowHooksTable();
  if (rows.MoveDataFromBufferToAttr == nullptr) {
    SOCK_ERROR(requests_trace, "*** the row path is not available; record dropped\n");
    buffer->BuffState = QAVP_BUFF_NOT_IN_USE;
    return;
  }
  if (rows.MoveDataFromBufferToAttr(anchor, io, buffer) == 0) return;
  // A summarised row waits in its interval's array until the interval ends.
  if (rows.SummaryRowDue != nullptr && rows.SummaryRowDue(source) == 0) return;
  TableEntry* table = source->pOwnTable;
  if (table != nullptr && table->TableName[0] == '~') return;
  SendRow(anchor, entry, source);
}

// The text of a prefix field after its marker, up to ">" (at most max characters).
bool PrefixField(const char* at, const char* end, size_t max, std::string* value,
                 const char** after) {
  const char* close = static_cast<const char*>(memchr(at, '>', static_cast<size_t>(end - at)));
  if (close == nullptr) {
    size_t available = static_cast<size_t>(end - at);
    if (available >= max && memchr(at, '<', max) == nullptr) {
      value->assign(at, max);
      *after = at + max;
      return true;
    }
    return false;
  }
  size_t length = static_cast<size_t>(close - at);
  if (length > max) length = max;
  value->assign(at, length);
  *after = close + 1;
  return true;
}

// The name a source of another table is known by to its partner.
std::string ComparedName(DP_Anchor* anchor, SourceEntry* current, SourceEntry* other) {
  std::string name = other->pSourceNodeName != nullptr ? other->pSourceNodeName : "";
  std::string instance = anchor->InstanceName;
  if (instance.empty() || current->SockSetSource != 0 ||
      name.compare(0, instance.size(), instance) == 0)
    return name;
  std::string prefixed = instance + "_" + name;
  return prefixed.substr(0, kNameCompare);
}

// A row prefix switches the partner to the source of the named table that stands for it.
// The row's data (after the prefix), or null when the record is plain data.
const char* SwitchByRowPrefix(DP_Anchor* anchor, ProcessEntry* entry, IOEntry* io,
                              const char* record, int length) {
  const char* end = record + length;
  std::string applName, tableName;
  const char* after = nullptr;
  if (!PrefixField(record + kApplPrefix.size(), end, QAVP_APPL_NAME_SIZE - 1, &applName, &after))
    return nullptr;
  const char* group = strstr(after, kTablePrefix.data());
  if (group == nullptr || group >= end) return nullptr;
  const char* data = nullptr;
  if (!PrefixField(group + kTablePrefix.size(), end, QAVP_TABLE_NAME_SIZE - 1, &tableName, &data))
    return nullptr;
  SourceEntry* current = Current(io);
  ApplicationEntry* application =
      QAVP_LocateApplicationByName(anchor, applName.c_str(), static_cast<int>(applName.size()));
  if (application == nullptr || tableName.empty()) return data;
  std::string currentName = current->pSourceNodeName != nullptr ? current->pSourceNodeName : "";
  std::string partnerText = AddressText(io->sourceAddr);
  SourceEntry* match = nullptr;
  {
    LockHold hold(&application->ApplTableLock);
    for (TableEntry* table = application->pTE; table != nullptr && match == nullptr;
         table = table->pNext) {
      if (strcasecmp(table->TableName, tableName.c_str()) != 0) continue;
      for (SourceEntry* s = table->pSE; s != nullptr; s = s->pNext) {
        IOEntry* other = s->pIOEntry;
        if (other == nullptr || other->IOtype != QAVP_SOURCE_SOCK) continue;
        if (s != current) {
          std::string name = ComparedName(anchor, current, s);
          size_t n = std::min(currentName.size(), kNameCompare);
          bool named = !currentName.empty() && name.size() >= n &&
                       strncasecmp(name.c_str(), currentName.c_str(), n) == 0;
          if (!named && name != partnerText) continue;
        }
        bool samePartner = other == io || (other->sourceAddr.sin6_family != 0 &&
                                           AddressText(other->sourceAddr) == partnerText);
        if (!samePartner && Current(other)->pSourceString != nullptr &&
            current->pSourceString != nullptr)
          samePartner = strcasecmp(Current(other)->pSourceString, current->pSourceString) == 0;
        if (!samePartner) continue;
        if (other->SourcePortSpec != 0 && other->SourcePortSpec != io->sourceAddr.sin6_port)
          continue;
        match = s;
        LockHold name(&s->EntryLock);
        s->CodeTransRequired = current->CodeTransRequired;
        if (!currentName.empty() &&
            (s->pSourceNodeName == nullptr || currentName != s->pSourceNodeName)) {
          char* copy = CopyText(currentName);
          if (copy != nullptr) {
            QAV0_FreeStorage(&s->pSourceNodeName);
            s->pSourceNodeName = copy;
            s->SourceStringSize = static_cast<int32_t>(currentName.size());
          }
        }
        break;
      }
    }
  }
  if (match == nullptr || match->pIOEntry == io) return data;
  if (match->pOwnTask == nullptr) match->pOwnTask = entry;
  if (QAVP_CheckSourceState(match, QAVP_Ready)) {
    Queue(anchor, entry, match);
    if (!QAVP_CheckSourceState(match, QAVP_Active)) {
      SOCK_ERROR(requests_trace, "*** dp_online failed for %s\n", currentName.c_str());
      return data;
    }
    QAVP_UpdateSourceEntryState(match, QAVP_Input);
  }
  io->pCurrentSource = match;
  for (SharedSocketSourceEntry* s = io->pSharedSources; s != nullptr; s = s->pNext)
    if (s->pSE == match) return data;
  auto* node =
      static_cast<SharedSocketSourceEntry*>(QAV0_GetStorage(sizeof(SharedSocketSourceEntry)));
  if (node != nullptr) {
    node->pSE = match;
    node->pNext = io->pSharedSources;
    io->pSharedSources = node;
  }
  return data;
}

// "//END-DP-INPUT" inside the stream: the session ends here.
void EndSessionByRecord(DP_Anchor* anchor, IOEntry* io, SourceEntry* source) {
  LogPartnerMessage(anchor, 24, io->TCPconnection != 0 ? "TCP" : "UDP", source, io->sourceAddr,
                    false);
  io->FlowEnable = 0;
  io->InitialSockInput = 1;
  io->CurrentAPIcall = 0;
  if (io->TCPconnection != 0 && io->sock != 0) close(static_cast<int>(io->sock));
  io->TCPconnection = 0;
  io->sock = 0;
  if (io->SourcePortSpec == 0) io->sourceAddr.sin6_port = 0;
  TableEntry* table = source->pOwnTable;
  bool invisibleAlone = table != nullptr && table->TableName[0] == '~' && table->pIRB == nullptr;
  if (!invisibleAlone) QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
}

void ClearPriorData(DP_Anchor* anchor, ProcessEntry* entry, SourceEntry* source) {
  int saved = source->SourceState;
  QAVP_UpdateSourceEntryState(source, QAVP_ClearPriorDataState);
  Queue(anchor, source->pOwnTask != nullptr ? source->pOwnTask : entry, source);
  QAVP_UpdateSourceEntryState(source, saved);
}

// The records of a buffer for a source in Input. False when the session ended inside it
// (the source is then to go offline).
bool SocketInput(DP_Anchor* anchor, ProcessEntry* entry, IOEntry* io, char* data, int length) {
  if (length >= 1 && (data[length - 1] == '\n' || data[length - 1] == '\r')) {
    io->UsingNewlineTerminator = 1;
    char last = data[--length];
    data[length] = '\0';
    if (length >= 1 && (data[length - 1] == '\n' || data[length - 1] == '\r') &&
        data[length - 1] != last)
      data[--length] = '\0';
  }
  SourceEntry* original = Current(io);
  int position = 0;
  bool ended = false;
  while (position < length && !ended) {
    char* record = data + position;
    int rest = length - position;
    const char* lf = static_cast<const char*>(memchr(record, '\n', static_cast<size_t>(rest)));
    const char* cr = static_cast<const char*>(memchr(record, '\r', static_cast<size_t>(rest)));
    int at = lf != nullptr   ? static_cast<int>(lf - record)
             : cr != nullptr ? static_cast<int>(cr - record)
                             : -1;
    int recordLength = rest;
    int next = length;
    if (at >= 0) {
      io->UsingNewlineTerminator = 1;
      char terminator = record[at];
      recordLength = at;
      next = position + at + 1;
      if (terminator == '\n' && at > 0 && record[at - 1] == '\r')
        recordLength = at - 1;  // CR LF
      else if (at + 1 < rest && (record[at + 1] == '\n' || record[at + 1] == '\r') &&
               record[at + 1] != terminator)
        ++next;  // LF CR
      record[recordLength] = '\0';
    }
    position = next;
    if (recordLength == 0) continue;
    SourceEntry* source = Current(io);
    if (!StartsWith(record, recordLength, "//")) {
      io->InitialSockInput = 0;
      const char* row = record;
      int rowLength = recordLength;
      if (StartsWith(record, recordLength, kApplPrefix) && strstr(record, kTablePrefix.data()) &&
          recordLength > static_cast<int>(kApplPrefix.size() + kTablePrefix.size())) {
        const char* switched = SwitchByRowPrefix(anchor, entry, io, record, recordLength);
        if (switched != nullptr) {
          rowLength -= static_cast<int>(switched - record);
          row = switched;
        }
        source = Current(io);
      } else if (io->pSharedSources != nullptr) {
        SOCK_DETAIL(requests_trace, "Note: record without row prefix dropped <%s>\n", record);
        continue;
      }
      DeliverRecord(anchor, entry, source, row, rowLength);
      if (source != original && length - position < 2) io->pCurrentSource = original;
      continue;
    }
    if (io->InitialSockInput != 0) {
      io->InitialSockInput = 0;
      if (!xdpudp::IsInBandRecord(record, recordLength, true))
        SOCK_DETAIL(requests_trace, "Association record <%s> of a known partner noted\n", record);
      continue;
    }
    if (StartsWith(record, recordLength, xdpudp::kCommandEnabledRecord) && recordLength >= 26) {
      QAVP_SetSocketCommandEnabled(record, io);
    } else if (StartsWith(record, recordLength, xdpudp::kClearPriorDataRecord)) {
      ClearPriorData(anchor, entry, source);
    } else if (StartsWith(record, recordLength, xdpudp::kEndInputRecord)) {
      EndSessionByRecord(anchor, io, source);
      ended = QAVP_CheckSourceState(source, QAVP_Inactive) != 0;
    } else {
      SOCK_DETAIL(requests_trace, "Directive <%s> ignored\n", record);
    }
  }
  io->pCurrentSource = original;
  return !ended;
}

// Ready: the source goes online; the data after a name record is input. True when the
// data is to be processed as input.
bool BeginInput(DP_Anchor* anchor, ProcessEntry* entry, IOEntry* io, char** data, int* length) {
  SourceEntry* source = Current(io);
  if (io->DataBufferSize < kMinimumBuffer) io->DataBufferSize = kMinimumBuffer;
  while (source->SockSetSource != 0 && *length > 16 &&
         StartsWith(*data, *length, xdpudp::kSetSourceNameRecord)) {
    int offset = QAVP_SetSocketSourceName(anchor, *data, *length, io);
    if (offset <= 0) {
      *length = 0;
      break;
    }
    *data += offset;
    *length -= offset;
  }
  if (source->pOwnTask == nullptr) source->pOwnTask = entry;
  Queue(anchor, entry, source);
  if (!QAVP_CheckSourceState(source, QAVP_Active)) {
    io->FlowEnable = 0;
    io->InitialSockInput = 1;
    SOCK_ERROR(requests_trace, "*** dp_online failed for %s\n",
               source->pSourceNodeName != nullptr ? source->pSourceNodeName : "");
    return false;
  }
  QAVP_UpdateSourceEntryState(source, QAVP_Input);
  io->FlowEnable = 1;
  StartRouting(anchor, source, false);
  // The rest of the buffer is input, an association record in front of rows included.
  return *length > 0;
}

// The sources routed from the source follow it offline.
void CheckRedirect(DP_Anchor* anchor, SourceEntry* source, TableEntry* table) {
  const auto check = QAVP_RowHooksTable().CheckRedirectSourceOffline;
  if (table != nullptr && table->pIRB != nullptr && check != nullptr)
    check(anchor, source, table->pIRB);
}

// A source offline, and its routed tables after it; false when the collector refused.
bool Offline(DP_Anchor* anchor, ProcessEntry* entry, SourceEntry* source) {
  if (!QAVP_CheckSourceState(source, QAVP_Ready)) {
    QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
    Queue(anchor, entry, source);
  }
  if (!QAVP_CheckSourceState(source, QAVP_Ready)) {
    QAVP_UpdateSourceEntryState(source, QAVP_Ready);
    return false;
  }
  TableEntry* table = source->pOwnTable;
  CheckRedirect(anchor, source, table);
  return true;
}

void EndInput(DP_Anchor* anchor, ProcessEntry* entry, IOEntry* io) {
  SOCK_DETAIL(requests_trace, "Socket/API server performing dp_offline\n");
  SourceEntry* source = Current(io);
  TableEntry* table = source->pOwnTable;
  if (table != nullptr && table->TableName[0] == '~') {
    TableEntry* visible = NextVisibleTable(table);
    while (visible != nullptr && visible->pSE == nullptr) visible = NextVisibleTable(visible);
    if (visible != nullptr) Offline(anchor, entry, visible->pSE);
    CheckRedirect(anchor, source, table);
    QAVP_UpdateSourceEntryState(source, QAVP_Ready);
  } else {
    for (SharedSocketSourceEntry* s = io->pSharedSources; s != nullptr; s = s->pNext)
      Offline(anchor, entry, s->pSE);
    Offline(anchor, entry, source);
  }
  if (io->TCPconnection == 0) {
    io->FlowEnable = 0;
    io->InitialSockInput = 1;
  }
}

bool IsSocketRequest(const DP_Anchor* anchor, const ProcessEntry* entry, const IOEntry* io) {
  if (entry != nullptr && entry->TaskDPtype >= 0)
    return entry->TaskDPtype == QAVP_DP_SOCK || entry->TaskDPtype == QAVP_DP_ASFS;
  return io->IOtype == QAVP_SOURCE_SOCK || anchor->DPtype == QAVP_DP_SOCK;
}

// The entry of a same-partner source of another table: its I/O entry has the partner's
// address and no other fixed port.
bool SamePartner(const IOEntry* io, const SourceEntry* other) {
  const IOEntry* them = other->pIOEntry;
  if (them == nullptr || them == io || them->IOtype != QAVP_SOURCE_SOCK) return false;
  if (io->SourcePortSpec != 0 && them->SourcePortSpec != io->SourcePortSpec) return false;
  return them->sourceAddr.sin6_family != 0 &&
         AddressText(them->sourceAddr) == AddressText(io->sourceAddr);
}

}  // namespace

int QAVP_SetSocketSourceName(DP_Anchor* anchor, char* data, int length, IOEntry* io) {
  if (data == nullptr || io == nullptr ||
      length <= static_cast<int>(xdpudp::kSetSourceNameRecord.size()))
    return 0;
  SourceEntry* source = Current(io);
  int position = static_cast<int>(xdpudp::kSetSourceNameRecord.size());
  while (position < length && data[position] == ' ') ++position;
  int lineEnd = position;
  while (lineEnd < length && data[lineEnd] != '\n') ++lineEnd;
  int next = lineEnd < length ? lineEnd + 1 : 0;
  int valueEnd = lineEnd;
  if (valueEnd > position && data[valueEnd - 1] == '\r') --valueEnd;
  std::string line(data + position, static_cast<size_t>(valueEnd - position));
  if (line.empty()) return next;
  size_t directive = line.find("//");
  if (directive != std::string::npos) {
    int at = position + static_cast<int>(directive);
    std::string_view tail(data + at, static_cast<size_t>(valueEnd - at));
    if (tail.substr(0, xdpudp::kCommandEnabledRecord.size()) == xdpudp::kCommandEnabledRecord) {
      std::string record(tail);
      QAVP_SetSocketCommandEnabled(record.c_str(), io);
      next = at + 26 < length ? at + 26 : 0;
    } else if (tail.substr(0, xdpudp::kEndInputRecord.size()) == xdpudp::kEndInputRecord) {
      SOCK_DETAIL(requests_trace, "//END-DP-INPUT on the source name line ignored\n");
    } else {
      next = at + 2;
      io->InitialSockInput = 0;
    }
    line.resize(directive);
  }
  size_t blank = line.find_first_of(" \t");
  if (blank != std::string::npos) {
    if (next == 0) next = position + static_cast<int>(blank) + 1;
    line.resize(blank);
  }
  if (line.empty()) return next;
  if (!QAV0_IsSourceASCII(line.data(), static_cast<int>(line.size()))) {
    SOCK_ERROR(requests_trace,
               "*** Non-ASCII source name <%s> is invalid. Socket source name value not changed.\n",
               line.c_str());
    return next;
  }
  std::string original;
  {
    LockHold hold(&source->EntryLock);
    if (source->pOriginalSourceNodeName == nullptr) {
      std::string present =
          source->pSourceNodeName != nullptr ? source->pSourceNodeName : line.c_str();
      source->pOriginalSourceNodeName = CopyText(present.substr(0, kNameCompare));
    }
    original = source->pOriginalSourceNodeName != nullptr ? source->pOriginalSourceNodeName : "";
    char* copy = CopyText(line);
    if (copy != nullptr) {
      QAV0_FreeStorage(&source->pSourceNodeName);
      source->pSourceNodeName = copy;
      source->SourceStringSize = static_cast<int32_t>(line.size());
    }
  }
  // The partner's sources of the application's other tables take the name too; a source
  // of another partner keeps its own.
  TableEntry* own = source->pOwnTable;
  ApplicationEntry* application = own != nullptr ? own->pAE : nullptr;
  if (application == nullptr) return next;
  LockHold hold(&application->ApplTableLock);
  for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
    if (table == own) continue;
    for (SourceEntry* other = table->pSE; other != nullptr; other = other->pNext) {
      if (!SamePartner(io, other)) continue;
      LockHold name(&other->EntryLock);
      if (other->pOriginalSourceNodeName == nullptr)
        other->pOriginalSourceNodeName =
            CopyText(other->pSourceNodeName != nullptr ? other->pSourceNodeName : line);
      char* copy = CopyText(line);
      if (copy != nullptr) {
        QAV0_FreeStorage(&other->pSourceNodeName);
        other->pSourceNodeName = copy;
        other->SourceStringSize = static_cast<int32_t>(line.size());
      }
      break;
    }
  }
  (void)anchor;
  return next;
}

void xdpudp::ProcessSockRequestByState(DP_Anchor* anchor, ProcessEntry* entry, IOEntry* io,
                                       int length, char* request) {
  if (io == nullptr) {
    SOCK_ERROR(requests_trace, "*** Logic error. Received null I/O object pointer\n");
    return;
  }
  if (anchor == nullptr) return;
  if (!IsSocketRequest(anchor, entry, io)) {
    xdpudp::ProcessApiRequestByState(anchor, entry, io, length, request);
    return;
  }
  char* data = request;
  if (data == nullptr) length = 0;
  for (int pass = 0; pass < 4; ++pass) {
    SourceEntry* source = Current(io);
    if (source == nullptr) return;
    switch (source->SourceState) {
      case QAVP_Ready:
        if (!BeginInput(anchor, entry, io, &data, &length)) return;
        continue;
      case QAVP_Input:
        if (length <= 0) return;
        if (SocketInput(anchor, entry, io, data, length)) return;
        length = 0;
        continue;
      case QAVP_Inactive:
        EndInput(anchor, entry, io);
        return;
      case QAVP_ReportReply:
        return;
      case QAVP_Active:
        SOCK_ERROR(requests_trace, "*** request for active source %s: status 13\n",
                   source->pSourceNodeName != nullptr ? source->pSourceNodeName : "");
        return;
      default:
        SOCK_ERROR(requests_trace, "*** request for source %s in state %s: status 94\n",
                   source->pSourceNodeName != nullptr ? source->pSourceNodeName : "",
                   QAVP_SourceStateName(source->SourceState));
        return;
    }
  }
}
