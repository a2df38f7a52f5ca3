// The link's action and report messages to the data collector.
#include "xdpudp/action_replies.h"

#include <cstdlib>
#include <cstring>

#include "qfn/bytes.h"
#include "runtime_trace.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/collector_messages.h"
#include "xdpudp/collector_requests.h"
#include "xdpudp/data_field.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB replies_trace = {"action_replies", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int32_t kStatusBufferSize = 64;
constexpr int32_t kResultOverhead = 64;
constexpr int kStatusWaits = 10;
constexpr int kResultWaits = 5;
constexpr int kReportWaits = 5;
constexpr int kReportExpirationIndex = 49;  // REPORT_REQUEST_EXPIRATION

// A message built field by field into a buffer of known size; a field that does not fit
// fails the whole message.
class Message {
 public:
  Message(uint8_t* buffer, int32_t size) : buffer_(buffer), end_(buffer + size) {
    memset(buffer, 0, static_cast<size_t>(size));
    qfn::StoreBE32(buffer, 4);
  }
  void Short(int id, uint16_t value) { Add(id, &value); }
  void Long(int id, uint32_t value) { Add(id, &value); }
  void Text(int id, const char* text) { Add(id, text != nullptr ? text : ""); }
  int32_t Length() const { return static_cast<int32_t>(qfn::LoadBE32(buffer_)); }
  bool ok() const { return ok_; }

 private:
  void Add(int id, const void* value) {
    if (ok_ && QAV0_FormatDataField(buffer_, buffer_ + Length(), end_, id, value) < 0) ok_ = false;
  }
  uint8_t* buffer_;
  uint8_t* end_;
  bool ok_ = true;
};

// Sends the message and sends it again while the collector answers "send again", within
// the link's bound.
void SendWhileAskedAgain(DCHcomm* comm, Message& message, uint8_t* bytes, int noWait, int maxWaits,
                         const char* what) {
  if (!message.ok()) {
    RUNTIME_ERROR(replies_trace, "*** %s request does not fit its buffer, not sent\n", what);
    comm->status = QAVP_DCH_SEND_FAILED;
    return;
  }
  for (int sends = 0; sends < xdpudp::kMaxSendAgain; ++sends) {
    comm->TransSeqNumb = xdpudp::NextDCHrequestNumber();
    QAVP_DCHsendAndReceive(message.Length(), bytes, comm, noWait, maxWaits);
    if (noWait != 0 || comm->status != QAVP_DCH_SEND_AGAIN) return;
  }
  comm->status = QAVP_DCH_SEND_FAILED;
}

}  // namespace

void QAVP_SendProvideActionStatus(DCHcomm* comm, int32_t* actionID, int32_t* status, int noWait) {
  if (comm == nullptr || actionID == nullptr || status == nullptr) return;
  if (*actionID == 0) {
    RUNTIME_ERROR(replies_trace,
                  "****Error: ActionID is zero, cannot process ActionStatus request");
    return;
  }
  uint8_t buffer[kStatusBufferSize];
  Message message(buffer, kStatusBufferSize);
  message.Short(QAVP_FIELD_REQUEST_TYPE, QAVP_DP_PROVIDE_ACTION_RESULT);
  message.Long(QAVP_FIELD_ACTION_ID, static_cast<uint32_t>(*actionID));
  message.Long(QAVP_FIELD_STATUS, static_cast<uint32_t>(*status));
  SendWhileAskedAgain(comm, message, buffer, noWait, kStatusWaits, "dp_provideActionStatus");
}

void QAVP_SendProvideActionResult(DCHcomm* comm, ActionEntry* entry) {
  if (comm == nullptr || entry == nullptr) return;
  if (comm->pDPAB == nullptr || comm->pDPAB->ShutdownInProgress != 0) {
    RUNTIME_ERROR(replies_trace,
                  "Note: Skipping action result for ActionEntry @%p, DP shutdown in progress\n",
                  static_cast<void*>(entry));
    return;
  }
  if (entry->ActionID == 0) {
    RUNTIME_ERROR(replies_trace, "****Error: ActionID is zero for ActionEntry @%p\n",
                  static_cast<void*>(entry));
    return;
  }
  BSS1_GetLock(&entry->EntryLock);
  int32_t resultLength =
      entry->ActionResult != nullptr ? static_cast<int32_t>(strlen(entry->ActionResult)) : 0;
  int32_t size = resultLength + kResultOverhead;
  auto* buffer = static_cast<uint8_t*>(QAV0_GetStorage(size));
  if (buffer == nullptr) {
    BSS1_ReleaseLock(&entry->EntryLock);
    RUNTIME_ERROR(replies_trace, "***** Unable to allocate %d bytes for action result\n", size);
    return;
  }
  Message message(buffer, size);
  message.Short(QAVP_FIELD_REQUEST_TYPE, QAVP_DP_PROVIDE_ACTION_RESULT);
  message.Long(QAVP_FIELD_ACTION_ID, static_cast<uint32_t>(entry->ActionID));
  message.Long(QAVP_FIELD_STATUS, static_cast<uint32_t>(entry->ActionStatus));
  if (entry->ActionResult != nullptr) message.Text(QAVP_FIELD_ACTION_RESULT, entry->ActionResult);
  BSS1_ReleaseLock(&entry->EntryLock);
  SendWhileAskedAgain(comm, message, buffer, 0, kResultWaits, "dp_provideActionResult");
  BSS1_GetLock(&entry->EntryLock);
  QAV0_FreeStorage(&entry->ActionResult);
  entry->ActionResultLength = 0;
  BSS1_ReleaseLock(&entry->EntryLock);
  QAV0_FreeStorage(&buffer);
}

void QAVP_RedriveReportRequest(DCHcomm* comm, SourceEntry* source, int32_t actionID) {
  if (comm == nullptr || source == nullptr) return;
  Message message(comm->SendBuffer, kDCHsendBufferSize);
  message.Short(QAVP_FIELD_REQUEST_TYPE, QAVP_DP_REDRIVE_REPORT);
  message.Long(QAVP_FIELD_HANDLE, source->Handle);
  message.Long(QAVP_FIELD_ACTION_ID, static_cast<uint32_t>(actionID));
  SendWhileAskedAgain(comm, message, comm->SendBuffer, 0, kReportWaits, "dp_redriveReport");
}

void QAVP_SetDemandReportOption(DCHcomm* comm, SourceEntry* source) {
  if (comm == nullptr || source == nullptr) return;
  TableEntry* table = source->pOwnTable;
  if (table == nullptr) {
    RUNTIME_ERROR(replies_trace,
                  "Error: Unable to set demand report request value <%d>, TableEntry ptr is "
                  "NULL for SourceEntry @%p\n",
                  source->demandReportOption, static_cast<void*>(source));
    return;
  }
  ApplicationEntry* application = table->pAE;
  if (application == nullptr) {
    RUNTIME_ERROR(replies_trace,
                  "Error: Unable to set demand report request value <%d>, ApplicationEntry ptr "
                  "is NULL for TableEntry @%p\n",
                  source->demandReportOption, static_cast<void*>(table));
    return;
  }
  Message message(comm->SendBuffer, kDCHsendBufferSize);
  message.Short(QAVP_FIELD_REQUEST_TYPE, QAVP_DP_SET_DEMAND_REPORT_OPTION);
  message.Short(QAVP_FIELD_CONTROL, source->demandReportOption);
  message.Text(QAVP_FIELD_APPL_NAME, application->ApplName);
  message.Text(QAVP_FIELD_TABLE_NAME, table->TableName);
  message.Text(QAVP_FIELD_SOURCE_NAME, source->pSourceNodeName);
  SendWhileAskedAgain(comm, message, comm->SendBuffer, 0, kReportWaits, "dp_setDemandReportOption");
  if (comm->status != QAVP_DCH_OK) {
    RUNTIME_ERROR(replies_trace, "*** dp_setDemandReportOption failed, status %d\n", comm->status);
    return;
  }
  const int32_t seconds =
      xdpudp::ProductReportExpiration(QAV0_QueryProductSpec(kReportExpirationIndex));
  if (source->ODBCmonitorEntry != nullptr)
    source->ODBCmonitorEntry->ReportRequestExpiration = seconds;
  if (source->ScriptMonitorEntry != nullptr)
    source->ScriptMonitorEntry->ReportRequestExpiration = seconds;
  QAVP_UpdateSourceEntryState(source, QAVP_DemandReportResult);
}
