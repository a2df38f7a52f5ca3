// The request that asks the data collector to clear the rows a table's source sent before.
#include <cstring>

#include "qfn/bytes.h"
#include "rows_trace.h"
#include "xdpudp/attribute_filters.h"
#include "xdpudp/collector_messages.h"
#include "xdpudp/collector_requests.h"
#include "xdpudp/data_field.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/model.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB clear_trace = {"clear_prior_data", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// About five seconds of the link's three-second reply periods.
constexpr int kClearWaits = 2;

}  // namespace

void QAVP_ClearPriorData(DCHcomm* comm, SourceEntry* source) {
  if (comm == nullptr || source == nullptr) return;
  TableEntry* table = source->pOwnTable;
  if (table == nullptr) {
    ROWS_ERROR(clear_trace,
               "Error: Unable to perform clear prior data request, TableEntry ptr is NULL for "
               "SourceEntry @%p\n",
               static_cast<void*>(source));
    return;
  }
  ApplicationEntry* application = table->pAE;
  if (application == nullptr) {
    ROWS_ERROR(clear_trace,
               "Error: Unable to perform clear prior data request, ApplicationEntry ptr is NULL "
               "for TableEntry @%p SourceEntry @%p\n",
               static_cast<void*>(table), static_cast<void*>(source));
    return;
  }
  uint8_t* message = comm->SendBuffer;
  const uint8_t* end = message + kDCHsendBufferSize;
  memset(message, 0, kDCHsendBufferSize);
  qfn::StoreBE32(message, 4);
  uint16_t code = QAVP_DP_CLEAR_PRIOR_DATA;
  const char* node = source->pSourceNodeName != nullptr ? source->pSourceNodeName : "";
  bool built =
      QAV0_FormatDataField(message, message + qfn::LoadBE32(message), end, QAVP_FIELD_REQUEST_TYPE,
                           static_cast<const void*>(&code)) >= 0 &&
      QAV0_FormatDataField(message, message + qfn::LoadBE32(message), end, QAVP_FIELD_APPL_NAME,
                           static_cast<const void*>(application->ApplName)) >= 0 &&
      QAV0_FormatDataField(message, message + qfn::LoadBE32(message), end, QAVP_FIELD_TABLE_NAME,
                           static_cast<const void*>(table->TableName)) >= 0 &&
      QAV0_FormatDataField(message, message + qfn::LoadBE32(message), end, QAVP_FIELD_SOURCE_NAME,
                           static_cast<const void*>(node)) >= 0;
  if (!built) {
    ROWS_ERROR(clear_trace, "*** clear prior data request of SEptr @%p does not fit, not sent\n",
               static_cast<void*>(source));
    return;
  }
  for (int sends = 0; sends < xdpudp::kMaxSendAgain; ++sends) {
    QAVP_DCHsendAndReceive(static_cast<int32_t>(qfn::LoadBE32(message)), message, comm, 0,
                           kClearWaits);
    if (comm->status != QAVP_DCH_SEND_AGAIN) return;
  }
  ROWS_ERROR(clear_trace, "*** DCH asked %d times to send clear prior data again, given up\n",
             xdpudp::kMaxSendAgain);
}
