// The request step of API sources: a partner's begin input, its rows and samples, its
// action requests and results, its end of input, and the reply to every request.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "socket_server_state.h"
#include "socket_support.h"
#include "xdpudp/anchor.h"
#include "xdpudp/api_protocol.h"
#include "xdpudp/api_provider.h"
#include "xdpudp/attribute_order.h"
#include "xdpudp/codepage.h"
#include "xdpudp/copies.h"
#include "xdpudp/io_buffers.h"
#include "xdpudp/lookups.h"
#include "xdpudp/model.h"
#include "xdpudp/partner_exchange.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/release.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB api_trace = {"api_requests", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

using xdpudp::sock::LockHold;
namespace api = xdpudp::api;

constexpr int kMinimumBuffer = 1600;
constexpr uint16_t kMaxRejected = 65534;
constexpr uint16_t kResetAfterRejected = 100;
constexpr int kDefaultReplyWait = 60;
constexpr int16_t kNoResultExpected = -1;

enum SampleMarker : int16_t {
  kInSample = 0,
  kSampleBegun = 1,
  kSampleEndAsked = 16,
  kSampleEnded = 17,
};

SourceEntry* Current(IOEntry* io) {
  return io->pCurrentSource != nullptr ? io->pCurrentSource : io->pSSE;
}

const char* NameOf(const SourceEntry* source) {
  return source->pSourceNodeName != nullptr ? source->pSourceNodeName : "";
}

// The request being served: its bytes, the partner's entry and what is replied.
struct Request {
  DP_Anchor* anchor;
  ProcessEntry* entry;
  IOEntry* io;
  char* data;
  int length;
  int call;
  int status = api::kAccepted;
  std::string reply;
  bool hasReplyData = false;
  bool redrive = false;
  bool deliveredActionText = false;
};

api::Delimiters DelimitersOf(const SourceEntry* source) {
  api::Delimiters d;
  if (source->pAttrDelimiterBegin != nullptr && source->AttrDelimiterBeginSize > 0)
    d.begin = std::string_view(source->pAttrDelimiterBegin,
                               static_cast<size_t>(source->AttrDelimiterBeginSize));
  if (source->pAttrDelimiterEnd != nullptr && source->AttrDelimiterEndSize > 0)
    d.end = std::string_view(source->pAttrDelimiterEnd,
                             static_cast<size_t>(source->AttrDelimiterEndSize));
  return d;
}

// Hands the source to the link and waits, on the entry given or the source's own.
void Queue(Request& r, SourceEntry* source, ProcessEntry* entry = nullptr) {
  ProcessEntry* on = entry != nullptr ? entry : r.entry;
  if (on == nullptr) on = source->pOwnTask;
  if (on == nullptr) {
    LockHold hold(&r.anchor->GlobalStatPELock);
    QAVP_QueueAndWaitDCHstatus(r.anchor, r.anchor->pStatPE, source);
    return;
  }
  QAVP_QueueAndWaitDCHstatus(r.anchor, on, source);
}

ProcessEntry* OwnTask(Request& r, SourceEntry* source) {
  return source->pOwnTask != nullptr ? static_cast<ProcessEntry*>(source->pOwnTask) : r.entry;
}

// Provider log messages 33 to 35: application, table and the partner's host name.
void LogApi(Request& r, int number, SourceEntry* source) {
  TableEntry* table = source->pOwnTable;
  if (table == nullptr || table->pAE == nullptr) return;
  std::optional<std::string> host = xdpudp::sock::PartnerHostName(r.anchor, r.io->sourceAddr);
  if (!host) return;
  QAVP_SendDPlogMessage(r.anchor, number, table->pAE->ApplName, table->TableName, host->c_str(),
                        nullptr, nullptr);
}

// A request with a wrong tag or out of turn raises the partner's count; a partner that
// keeps sending bad tags is reset.
void CountRejected(Request& r, bool mayReset) {
  IOEntry* io = r.io;
  io->RequestCount = io->RequestCount >= kMaxRejected ? 1 : io->RequestCount + 1;
  if (!mayReset || io->RequestCount <= kResetAfterRejected || io->RequestCount % 20 == 0) return;
  SOCK_ERROR(api_trace, "*** partner of %s reset after %d rejected requests\n", NameOf(Current(io)),
             io->RequestCount);
  io->CurrentAPIcall = 0;
  io->FlowEnable = 0;
  io->InitialSockInput = 1;
  if (io->TCPconnection != 0 && io->sock != 0) {
    // The server notices the closed connection in its next pass.
    shutdown(static_cast<int>(io->sock), SHUT_RDWR);
  }
  io->RequestCount = 0;
}

bool IsCall(Request& r, const char* code, char** parameters = nullptr) {
  char* unused = nullptr;
  return QAVP_ValidateAPIrequest(r.anchor, code, r.data, r.length,
                                 parameters != nullptr ? parameters : &unused);
}

// The source joins the table of its begin input and takes the table's attributes.
void JoinTable(Request& r, SourceEntry* source, TableEntry* table) {
  if (source->pOwnTable == nullptr) {
    source->pOwnTable = table;
    LockHold hold(&table->TableSourceLock);
    SourceEntry** tail = &table->pSE;
    while (*tail != nullptr && *tail != source) tail = &(*tail)->pNext;
    if (*tail == nullptr) {
      *tail = source;
      source->pNext = nullptr;
      LockHold counters(&table->EntryLock);
      ++table->SourceCount;
    }
  }
  if (source->pOwnTask == nullptr) source->pOwnTask = r.entry;
  if (source->pATR != nullptr) return;
  SourceEntry* model = nullptr;
  {
    LockHold hold(&table->TableSourceLock);
    for (SourceEntry* s = table->pSE; s != nullptr && model == nullptr; s = s->pNext)
      if (s != source && s->pATR != nullptr) model = s;
  }
  if (model != nullptr) {
    QAVP_CheckCopySourceAttributes(table, model);
    QAVP_CompleteSummaryTableDefinition(r.anchor, table, 0, 0);
    QAVP_ConstructAttributeOrderLinkList(nullptr, table, 0);
  }
  QAVP_UpdateSourceEntryState(source, QAVP_Ready);
}

void ConnectedStep(Request& r, SourceEntry* source) {
  if (!QAVP_ValidateAPIversion(r.data, r.length)) {
    r.status = api::kWrongVersion;
    CountRejected(r, true);
    return;
  }
  switch (r.call) {
    case api::kBeginInput: {
      api::BeginInput begin = api::ParseBeginInput(api::Parameters(r.data, r.length));
      ApplicationEntry* application =
          begin.application.empty()
              ? nullptr
              : QAVP_LocateApplicationByName(r.anchor, begin.application.c_str(),
                                             static_cast<int>(begin.application.size()));
      if (application == nullptr) {
        r.status = api::kUnknownApplication;
        return;
      }
      TableEntry* table = begin.table.empty()
                              ? nullptr
                              : QAVP_LocateTableByName(application, begin.table.c_str(),
                                                       static_cast<int>(begin.table.size()));
      if (table == nullptr) {
        r.status = api::kUnknownTable;
        return;
      }
      JoinTable(r, source, table);
      r.status = api::kAccepted;
      return;
    }
    case api::kAcceptRequest:
      QAVP_SetAcceptRequestOptions(r.anchor, source, r.data, r.length);
      return;
    case api::kSetSource:
      r.status = QAVP_SaveAPIsourceName(r.anchor, source, r.data, r.length) ? api::kAccepted
                                                                            : api::kSetSourceFailed;
      return;
    default:
      r.status = api::kSequenceError;
      CountRejected(r, false);
      return;
  }
}

// Ready: the source goes online; the reply teaches the partner the end delimiter.
void ReadyStep(Request& r, SourceEntry* source) {
  switch (r.call) {
    case api::kBeginInput:
    case api::kSendData:
      break;
    case api::kAcceptRequest:
      QAVP_SetAcceptRequestOptions(r.anchor, source, r.data, r.length);
      break;
    case api::kSetSource:
      r.status = QAVP_SaveAPIsourceName(r.anchor, source, r.data, r.length) ? api::kAccepted
                                                                            : api::kSetSourceFailed;
      return;
    default:
      r.status = api::kSequenceError;
      return;
  }
  if (r.io->DataBufferSize < kMinimumBuffer) r.io->DataBufferSize = kMinimumBuffer;
  if (source->pOwnTask == nullptr) source->pOwnTask = r.entry;
  Queue(r, source);
  if (!QAVP_CheckSourceState(source, QAVP_Active)) {
    r.io->FlowEnable = 0;
    r.io->InitialSockInput = 1;
    r.status = api::kBeginInputFailed;
    SOCK_ERROR(api_trace, "*** dp_online failed for %s\n", NameOf(source));
    LogApi(r, 34, source);
    return;
  }
  QAVP_UpdateSourceEntryState(source, QAVP_Input);
  r.io->FlowEnable = 1;
  r.status = api::kAccepted;
  api::Delimiters delimiters = DelimitersOf(source);
  r.reply.assign(delimiters.end);
  r.hasReplyData = !r.reply.empty();
  LogApi(r, 33, source);
}

void TriggerRedrive(Request& r, SourceEntry* source) {
  if (source->APIredrive != 0) r.redrive = true;
}

// One row to the collector; true when it took it.
bool DeliverRow(Request& r, SourceEntry* source) {
  QAVP_UpdateSourceEntryState(source, QAVP_Output);
  Queue(r, source);
  if (QAVP_CheckSourceState(source, QAVP_Active)) {
    QAVP_UpdateSourceEntryState(source, QAVP_Input);
    return true;
  }
  SOCK_ERROR(api_trace, "*** dp_data failed for %s\n", NameOf(source));
  if (QAVP_CheckSourceState(source, QAVP_Output)) QAVP_UpdateSourceEntryState(source, QAVP_Input);
  return false;
}

// The segment through the source's attributes; false when the row path refused it.
bool LoadRow(Request& r, SourceEntry* source, std::string_view segment, bool* notReady) {
  *notReady = false;
  IOEntry* io = r.io;
  if (io->DataBufferSize < kMinimumBuffer) io->DataBufferSize = kMinimumBuffer;
  BufferHeader* buffer = QAVP_GetNextFreeBuffer(io);
  if (buffer == nullptr) return false;
  int room = QAVP_BufferDataSize(buffer) - 1;
  int kept = static_cast<int>(segment.size());
  if (kept > room) {
    SOCK_ERROR(api_trace, "*** row of %d bytes for %s cut to the data buffer's %d\n", kept,
               NameOf(source), room);
    kept = room > 0 ? room : 0;
  }
  memcpy(QAVP_BufferData(buffer), segment.data(), static_cast<size_t>(kept));
  QAVP_BufferData(buffer)[kept] = '\0';
  buffer->DataLength = kept;
  buffer->BuffState = QAVP_BUFF_VALID_DATA;
  const QAVP_RowHooks& rows = QAVP_RowHooksTable();
  if (rows.MoveDataFromBufferToAttr == nullptr) {
    SOCK_ERROR(api_trace, "*** the row path is not available; row dropped\n");
    buffer->BuffState = QAVP_BUFF_NOT_IN_USE;
    return false;
  }
  if (rows.MoveDataFromBufferToAttr(r.anchor, io, buffer) == 0) return false;
  *notReady = rows.SummaryRowDue != nullptr && rows.SummaryRowDue(source) == 0;
  return true;
}

// The rows of a request, with the sample's markers: within a sample a row waits until
// the next arrives, so that the last one can close the sample.
void RowLoop(Request& r, SourceEntry* source, const std::vector<std::string_view>& segments) {
  size_t next = 0;
  for (bool first = true;; first = false) {
    bool hasSegment = next < segments.size();
    if (!hasSegment && !first) return;
    int16_t marker = source->SampleSetControl;
    if (source->DataPending != 0 && (marker == kInSample || marker == kSampleEndAsked)) {
      bool taken = DeliverRow(r, source);
      source->DataPending = 0;
      if (!taken) {
        source->SampleSetControl = kSampleEnded;
        r.status = api::kRowNotDelivered;
        return;
      }
      if (marker == kSampleEndAsked) {
        source->SampleSetControl = kSampleEnded;
        r.status = api::kAccepted;
        return;
      }
    }
    if (!hasSegment) {
      if (source->SampleSetControl == kSampleEndAsked) source->SampleSetControl = kSampleEnded;
      return;
    }
    std::string_view segment = segments[next++];
    if (!api::TrimRowSegment(&segment)) return;  // "no data"
    bool notReady = false;
    bool loaded = LoadRow(r, source, segment, &notReady);
    marker = source->SampleSetControl;
    if (marker != kInSample) {
      if (loaded && !notReady) {
        if (DeliverRow(r, source)) {
          TriggerRedrive(r, source);
          r.status = api::kAccepted;
        } else {
          source->SampleSetControl = kSampleEnded;
          source->DataPending = 0;
          r.status = api::kRowNotDelivered;
          return;
        }
      }
      if (marker == kSampleBegun) source->SampleSetControl = kInSample;
      if (marker == kSampleEndAsked) {
        source->SampleSetControl = kSampleEnded;
        source->DataPending = 0;
      }
    } else if (loaded && !notReady) {
      source->DataPending = 1;
      r.status = api::kAccepted;
    }
  }
}

void ClearPriorData(Request& r, SourceEntry* source) {
  int saved = source->SourceState;
  QAVP_UpdateSourceEntryState(source, QAVP_ClearPriorDataState);
  Queue(r, source, OwnTask(r, source));
  QAVP_UpdateSourceEntryState(source, saved);
}

void ApiInput(Request& r, SourceEntry* source) {
  std::string_view parameters = api::Parameters(r.data, r.length);
  switch (r.call) {
    case api::kAcceptRequest:
      QAVP_SetAcceptRequestOptions(r.anchor, source, r.data, r.length);
      r.status = api::kAccepted;
      return;
    case api::kReceiveRequest: {
      char* text = QAVP_CheckOutstandingActionRequest(source);
      if (text != nullptr) {
        r.reply = text;
        r.hasReplyData = !r.reply.empty();
        r.deliveredActionText = true;
      }
      r.status = api::kAccepted;
      return;
    }
    case api::kRequestResult: {
      if (!IsCall(r, "RESULT")) {
        r.status = api::kInvalidParameters;
        return;
      }
      api::ActionResult result = api::ParseRequestResult(parameters, DelimitersOf(source));
      r.status = QAVP_PostActionRequestCompletion(r.anchor, source, result.id, result.text.c_str());
      return;
    }
    case api::kBeginRow:
      source->SampleSetControl = kSampleBegun;
      r.status = api::kAccepted;
      return;
    case api::kEndRow:
      source->SampleSetControl = kSampleEndAsked;
      RowLoop(r, source, {});
      return;
    case api::kSendData:
      RowLoop(r, source, api::SplitRows(parameters));
      return;
    case api::kReturnData: {
      if (!IsCall(r, "RTNDTA")) {
        r.status = api::kInvalidParameters;
        return;
      }
      api::ReturnData data = api::ParseReturnData(parameters);
      source->RedriveActionID = data.id;
      std::string whole(data.rows);
      r.status = QAVP_PostActionRequestCompletion(r.anchor, source, data.id, whole.c_str());
      std::vector<std::string_view> rows = api::SplitRows(data.rows);
      if (!data.hasRows || rows.empty()) {
        SOCK_DETAIL(api_trace, "Note: returned data of action %d holds no row\n", data.id);
        r.status = api::kInvalidParameters;
        return;
      }
      int posted = r.status;
      RowLoop(r, source, rows);
      if (r.status == api::kAccepted) r.status = posted;
      return;
    }
    case api::kCancelRequest: {
      if (!IsCall(r, "CNCREQ")) {
        r.status = api::kInvalidParameters;
        return;
      }
      api::ActionResult cancel = api::ParseRequestResult(parameters, DelimitersOf(source));
      source->RedriveActionID = cancel.id;
      r.status = QAVP_PostActionRequestCompletion(r.anchor, source, cancel.id, nullptr);
      TriggerRedrive(r, source);
      int posted = r.status;
      RowLoop(r, source, {});
      if (r.status == api::kAccepted) r.status = posted;
      return;
    }
    case api::kClearPriorData: {
      if (!IsCall(r, "CLRPRD")) {
        r.status = api::kInvalidParameters;
        return;
      }
      ClearPriorData(r, source);
      RowLoop(r, source, {});
      return;
    }
    default:
      r.status = api::kSequenceError;
      return;
  }
}

// A source offline and the sources routed from it after it; false when the collector
// refused.
bool Offline(Request& r, SourceEntry* source) {
  if (!QAVP_CheckSourceState(source, QAVP_Ready)) {
    QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
    Queue(r, source, OwnTask(r, source));
  }
  if (!QAVP_CheckSourceState(source, QAVP_Ready)) {
    QAVP_UpdateSourceEntryState(source, QAVP_Ready);
    return false;
  }
  TableEntry* table = source->pOwnTable;
  const auto check = QAVP_RowHooksTable().CheckRedirectSourceOffline;
  if (table != nullptr && table->pIRB != nullptr && check != nullptr)
    check(r.anchor, source, table->pIRB);
  return true;
}

// The dynamic source leaves its table: its attributes and texts are given back.
void GiveBack(DP_Anchor* /*anchor*/, SourceEntry* source) {
  TableEntry* table = source->pOwnTable;
  {
    LockHold hold(&table->TableSourceLock);
    for (SourceEntry** link = &table->pSE; *link != nullptr; link = &(*link)->pNext)
      if (*link == source) {
        *link = source->pNext;
        LockHold counters(&table->EntryLock);
        if (table->SourceCount > 0) --table->SourceCount;
        break;
      }
  }
  source->pNext = nullptr;
  xdpudp::ReleaseSourceAttributes(source);
  char** texts[] = {
      &source->pAttrDelimiterBegin, &source->pAttrDelimiterEnd, &source->pSourceString,
      &source->pCodepage,           &source->pLocale,           &source->pDecimalSep,
      &source->pThousandsSep,       &source->pOutBuffer};
  for (char** text : texts) QAV0_FreeStorage(text);
  source->AttrDelimiterBeginSize = 0;
  source->AttrDelimiterEndSize = 0;
  source->OutBufferSize = 0;
  source->pOwnTable = nullptr;
}

void EndOfInput(Request& r, SourceEntry* source) {
  SOCK_DETAIL(api_trace, "Socket/API server performing dp_offline\n");
  bool done = true;
  TableEntry* table = source->pOwnTable;
  if (table != nullptr && table->TableName[0] == '~') {
    TableEntry* visible = xdpudp::sock::NextVisibleTable(table);
    while (visible != nullptr && visible->pSE == nullptr)
      visible = xdpudp::sock::NextVisibleTable(visible);
    if (visible != nullptr) done = Offline(r, visible->pSE);
    QAVP_UpdateSourceEntryState(source, QAVP_Ready);
  } else {
    for (SharedSocketSourceEntry* s = r.io->pSharedSources; s != nullptr; s = s->pNext)
      done = Offline(r, s->pSE) && done;
    done = Offline(r, source) && done;
  }
  r.status = done ? api::kAccepted : api::kEndInputFailed;
  LogApi(r, 35, source);
  if (source->APIacceptEnabled == 2) source->APIacceptEnabled = 0;
  source->APIredrive = 0;
  if (source->DynamicSource != 0 && source->pOwnTable != nullptr) GiveBack(r.anchor, source);
  if (source->APInameOverride == 0) {
    LockHold hold(&source->EntryLock);
    QAV0_FreeStorage(&source->pSourceNodeName);
    source->SourceStringSize = 0;
  }
  source->SampleSetControl = kSampleEnded;
  source->DataPending = 0;
  if (r.io->TCPconnection != 0) {
    QAVP_UpdateSourceEntryState(source, QAVP_Connected);
  } else {
    r.io->FlowEnable = 0;
    r.io->InitialSockInput = 1;
  }
}

}  // namespace

void QAVP_SetAcceptRequestOptions(DP_Anchor* anchor, SourceEntry* source, char* request,
                                  int length) {
  if (source == nullptr) return;
  char* parameters = nullptr;
  if (!QAVP_ValidateAPIrequest(anchor, "ACCREQ", request, length, &parameters)) {
    SOCK_ERROR(api_trace, "*****Accept Request API invalid ->[%.*s]\n", length < 64 ? length : 64,
               request != nullptr ? request : "");
    return;
  }
  api::AcceptRequest accept =
      api::ParseAcceptRequest(api::Parameters(request, length), DelimitersOf(source));
  if (accept.given != accept.enable)
    SOCK_ERROR(api_trace,
               "***Received invalid AcceptEnable parm %d, assuming caller does not want to accept "
               "inbound requests\n",
               accept.given);
  int old = source->APIacceptEnabled;
  source->APIacceptEnabled = static_cast<uint16_t>(accept.enable);
  if (old != accept.enable && (old == 2 || accept.enable == 2)) {
    source->APIredrive = accept.enable == 2 ? 1 : 0;
    int saved = source->SourceState;
    QAVP_UpdateSourceEntryState(source, QAVP_DemandReport);
    ProcessEntry* own = source->pOwnTask;
    if (own != nullptr) {
      QAVP_QueueAndWaitDCHstatus(anchor, own, source);
    } else {
      LockHold hold(&anchor->GlobalStatPELock);
      QAVP_QueueAndWaitDCHstatus(anchor, anchor->pStatPE, source);
    }
    QAVP_UpdateSourceEntryState(source, saved);
  }
  if (accept.enable == 0) {
    source->APIreplyWait = kNoResultExpected;
    return;
  }
  int wait = accept.hasWait ? accept.wait : source->APIreplyWait;
  if (wait == 0 || (!accept.hasWait && source->APIreplyWait == 0)) wait = kDefaultReplyWait;
  if (wait < 0) wait = kNoResultExpected;
  if (wait > INT16_MAX) wait = INT16_MAX;
  source->APIreplyWait = static_cast<int16_t>(wait);
}

bool QAVP_SaveAPIsourceName(DP_Anchor* anchor, SourceEntry* source, char* request, int length) {
  char* parameters = nullptr;
  if (source == nullptr ||
      !QAVP_ValidateAPIrequest(anchor, "SETSRC", request, length, &parameters)) {
    SOCK_ERROR(api_trace, "***** Input API data invalid <%.*s>\n", length < 64 ? length : 64,
               request != nullptr ? request : "");
    return false;
  }
  std::string name = api::ParseSourceName(api::Parameters(request, length));
  if (name.empty()) {
    SOCK_ERROR(api_trace, "***** Input API source name missing\n");
    return false;
  }
  if (!QAV0_IsSourceASCII(name.data(), static_cast<int>(name.size()))) {
    SOCK_ERROR(api_trace,
               "*** Non-ASCII source name <%s> is invalid. API source name not changed.\n",
               name.c_str());
    return false;
  }
  std::string instance = anchor != nullptr ? anchor->InstanceName : "";
  if (!instance.empty() && name.compare(0, instance.size(), instance) != 0)
    name = instance + "_" + name;
  char* copy = xdpudp::sock::CopyText(name);
  if (copy == nullptr) return false;
  LockHold hold(&source->EntryLock);
  QAV0_FreeStorage(&source->pSourceNodeName);
  source->pSourceNodeName = copy;
  source->SourceStringSize = static_cast<int32_t>(name.size());
  return true;
}

void xdpudp::ProcessApiRequestByState(DP_Anchor* anchor, ProcessEntry* entry, IOEntry* io,
                                      int length, char* request) {
  if (io == nullptr) {
    SOCK_ERROR(api_trace, "*** Logic error. Received null I/O object pointer\n");
    return;
  }
  if (anchor == nullptr) return;
  Request r{anchor,
            entry,
            io,
            request,
            request != nullptr && length > 0 ? length : 0,
            io->CurrentAPIcall};
  bool isRequest = r.length > 0;
  SourceEntry* source = Current(io);
  if (source == nullptr) return;
  for (int pass = 0; pass < 2; ++pass) {
    source = Current(io);
    int state = source->SourceState;
    if (!isRequest && state != QAVP_Inactive) return;
    if (state == QAVP_Connected) {
      ConnectedStep(r, source);
      if (r.status != api::kAccepted || !QAVP_CheckSourceState(source, QAVP_Ready)) break;
      continue;
    }
    switch (state) {
      case QAVP_Ready:
        ReadyStep(r, source);
        break;
      case QAVP_Input:
        ApiInput(r, source);
        break;
      case QAVP_Inactive:
        EndOfInput(r, source);
        break;
      case QAVP_ReportReply:
        r.status = api::kAccepted;
        break;
      case QAVP_Active:
        SOCK_ERROR(api_trace, "*** API request for active source %s: status 13\n", NameOf(source));
        r.status = api::kSequenceError;
        break;
      default:
        SOCK_ERROR(api_trace, "*** API request for source %s in state %s: status 94\n",
                   NameOf(source), QAVP_SourceStateName(source->SourceState));
        r.status = api::kLogicError;
        break;
    }
    break;
  }
  if (r.redrive) {
    QAVP_UpdateSourceEntryState(source, QAVP_ReportReply);
    Queue(r, source, OwnTask(r, source));
  }
  if (!isRequest || r.status == api::kWrongVersion) return;
  QAVP_SendAPIreply(anchor, static_cast<int>(io->sock), &io->sourceAddr, r.status,
                    r.hasReplyData ? r.reply.data() : nullptr,
                    r.hasReplyData ? static_cast<int>(r.reply.size()) : 0);
  if (r.deliveredActionText) QAVP_CheckActionRequestCompletion(anchor, source);
}
