// The client calls: each operation through the dispatch layer inside a fault frame, its
// failures turned into data-server statuses with the operation's DSR text.
#include "dispatch.h"
#include "qfn/pfm1.h"
#include "qlbcore/dsr_messages.h"
#include "qlbcore/qlbds.h"
#include "qlbreq/jqdsip.h"
#include "stub_call.h"

using namespace qlbreq::calls;

namespace {

// The call inside a frame: a raised status goes with the abend text, a nonzero return
// value with the abnormal-call text; else the status the server stored.
template <typename Operation>
uint32_t Guarded(int abnormalCall, int abend, Operation operation) {
  uint32_t result = 0;
  uint32_t returned = 0;
  const uint32_t raised = PFM1_Run([&] { returned = operation(&result); });
  if (raised != 0) return static_cast<uint32_t>(vdm1nem(qlbcore::DsrMessage(abend), raised));
  if (returned != 0)
    return static_cast<uint32_t>(vdm1nem(qlbcore::DsrMessage(abnormalCall), returned));
  return result;
}

constexpr int kFreeHandleFailed = 50;

}  // namespace

extern "C" {

uint32_t JQDSIP_CreatePath(handle_t h, uint32_t first, uint32_t options, const JQDS_Text* text1,
                           const JQDS_Text* text2, const JQDS_Text* text3, const JQDS_Text* text4,
                           const JQDS_Text* text5, const ClientIdentity* client,
                           const JQDS_Text* text6, const JQDS_Text* text7, JQDS_ServerInfo* server,
                           uint32_t* pathId) {
  return Guarded(30, 31, [&](uint32_t* status) {
    return DispatchCreatePath::Call(h, first, options, text1, text2, text3, text4, text5, client,
                                    text6, text7, server, pathId, status);
  });
}

uint32_t JQDSIP_DestroyPath(handle_t h, uint32_t pathId) {
  uint32_t result =
      Guarded(5, 6, [&](uint32_t* status) { return DispatchDestroyPath::Call(h, pathId, status); });
  // The binding is given up whatever the operation gave; a failure to free it is
  // reported only when nothing failed before.
  status__t freed = 0;
  rpc__free_handle(h, &freed);
  if (freed != 0) {
    const auto status =
        static_cast<uint32_t>(vdm1nem(qlbcore::DsrMessage(kFreeHandleFailed), freed));
    if (result == 0) result = status;
  }
  return result;
}

uint32_t JQDSIP_CreateRequest(handle_t h, uint32_t pathId, const JQDS_Text* text1,
                              const JQDS_Text* text2, const JQDS_Text* text3, uint32_t* requestId,
                              uint32_t* rowsetIndex, uint32_t* rowsetIds, uint32_t value1,
                              uint32_t value2, const JQDS_EventRecord* event,
                              const JQDS_Statement* statement, const JQDS_AttributeList* attributes,
                              uint32_t* columnIndex1, JQDS_ColumnEntry* columns1,
                              uint32_t* columnIndex2, JQDS_ColumnEntry* columns2,
                              uint32_t* numberIndex, uint32_t* numbers, uint32_t* output) {
  return Guarded(33, 34, [&](uint32_t* status) {
    return DispatchCreateRequest::Call(h, pathId, text1, text2, text3, requestId, rowsetIndex,
                                       rowsetIds, value1, value2, event, statement, attributes,
                                       columnIndex1, columns1, columnIndex2, columns2, numberIndex,
                                       numbers, output, status);
  });
}

uint32_t JQDSIP_ExecuteTransaction(handle_t h, uint32_t pathId, uint32_t value1, uint32_t value2,
                                   const JQDS_EventRecord* event, const JQDS_Text* text,
                                   const JQDS_AttributeList* attributes, JQDS_ColumnSet* columns,
                                   JQDS_DataBuffer* buffer, uint32_t* output) {
  return Guarded(59, 60, [&](uint32_t* status) {
    return DispatchExecuteTransaction::Call(h, pathId, value1, value2, event, text, attributes,
                                            columns, buffer, output, status);
  });
}

uint32_t JQDSIP_SetAttributes(handle_t h, uint32_t objectId, uint32_t objectKind,
                              const JQDS_AttributeList* attributes, JQDS_DataBuffer* buffer) {
  return Guarded(57, 58, [&](uint32_t* status) {
    return DispatchSetAttributes::Call(h, objectId, objectKind, attributes, buffer, status);
  });
}

uint32_t JQDSIP_GetAttributes(handle_t h, uint32_t objectId, uint32_t objectKind,
                              JQDS_AttributeList* attributes, JQDS_DataBuffer* buffer) {
  return Guarded(55, 56, [&](uint32_t* status) {
    return DispatchGetAttributes::Call(h, objectId, objectKind, attributes, buffer, status);
  });
}

uint32_t JQDSIP_DestroyRequest(handle_t h, uint32_t requestId, uint32_t lastIndex,
                               const uint32_t* rowsetIds) {
  return Guarded(9, 10, [&](uint32_t* status) {
    return DispatchDestroyRequest::Call(h, requestId, lastIndex, rowsetIds, status);
  });
}

uint32_t JQDSIP_TakeSample(handle_t h, uint32_t requestId, uint32_t value1, uint32_t value2,
                           JQDS_DataBuffer* buffer) {
  return Guarded(11, 12, [&](uint32_t* status) {
    return DispatchTakeSample::Call(h, requestId, value1, value2, buffer, status);
  });
}

uint32_t JQDSIP_AccessRowsets(handle_t h, uint32_t requestId) {
  return Guarded(
      13, 14, [&](uint32_t* status) { return DispatchAccessRowsets::Call(h, requestId, status); });
}

uint32_t JQDSIP_ReleaseRowsets(handle_t h, uint32_t requestId) {
  return Guarded(
      16, 17, [&](uint32_t* status) { return DispatchReleaseRowsets::Call(h, requestId, status); });
}

uint32_t JQDSIP_BeginRetrieval(handle_t h, uint32_t rowsetId, uint32_t* information,
                               uint32_t* count) {
  return Guarded(18, 19, [&](uint32_t* status) {
    return DispatchBeginRetrieval::Call(h, rowsetId, information, count, status);
  });
}

uint32_t JQDSIP_GetColumnCount(handle_t h, uint32_t rowsetId, uint32_t* count) {
  return Guarded(20, 21, [&](uint32_t* status) {
    return DispatchGetColumnCount::Call(h, rowsetId, count, status);
  });
}

uint32_t JQDSIP_GetColumnList(handle_t h, uint32_t rowsetId, uint32_t* lastIndex,
                              JQDS_ColumnDescription* columns) {
  return Guarded(22, 23, [&](uint32_t* status) {
    return DispatchGetColumnList::Call(h, rowsetId, lastIndex, columns, status);
  });
}

uint32_t JQDSIP_SendBuffer(handle_t h, uint32_t rowsetId, JQDS_DataBuffer* buffer) {
  return Guarded(24, 25, [&](uint32_t* status) {
    return DispatchSendBuffer::Call(h, rowsetId, buffer, status);
  });
}

uint32_t JQDSIP_ResetCursor(handle_t h, uint32_t rowsetId) {
  return Guarded(26, 27,
                 [&](uint32_t* status) { return DispatchResetCursor::Call(h, rowsetId, status); });
}

uint32_t JQDSIP_SkipRows(handle_t h, uint32_t rowsetId, uint32_t rows) {
  return Guarded(
      28, 29, [&](uint32_t* status) { return DispatchSkipRows::Call(h, rowsetId, rows, status); });
}

uint32_t JQDSIP_ExecuteCommand(handle_t h, const JQDS_Text* command, uint32_t syntax,
                               uint32_t* reason) {
  return Guarded(42, 43, [&](uint32_t* status) {
    return DispatchExecuteCommand::Call(h, command, syntax, reason, status);
  });
}

uint32_t JQDSIP_TimerExpired(handle_t h, uint32_t* output) {
  return Guarded(44, 45,
                 [&](uint32_t* status) { return DispatchTimerExpired::Call(h, output, status); });
}

uint32_t JQDSIP_RemoteShutdown(handle_t h) {
  return Guarded(46, 47, [&](uint32_t*) {
    status__t status = 0;
    const qrp::CallTimeLimit limit(qlbreq::wire::CallLimitSeconds());
    rrpc__shutdown(h, &status);
    return static_cast<uint32_t>(status);
  });
}

}  // extern "C"
