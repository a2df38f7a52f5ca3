// The dispatch layer: one entry per operation of the data server's interface, in
// operation-number order, each calling the operation's stub through the operation table
// with the stub's own arguments and returning its return value. The table's address is
// taken once per process behind a once-gate; faults raised in a stub pass through.
#pragma once

#include <cstdint>

#include "qlbreq/jqds.h"

namespace qlbreq::calls {

// The operation table, through the process-wide pointer the once-gate sets.
const JQDS_Stub* OperationTable();

template <uint32_t Operation, typename Stub>
struct Dispatch;

template <uint32_t Operation, typename... Args>
struct Dispatch<Operation, uint32_t (*)(Args...)> {
  static uint32_t Call(Args... args) {
    return reinterpret_cast<uint32_t (*)(Args...)>(OperationTable()[Operation])(args...);
  }
};

using DispatchCreatePath = Dispatch<0, decltype(&JQDS_CreatePath)>;
using DispatchOp1 = Dispatch<1, decltype(&JQDS_Op1)>;
using DispatchDestroyPath = Dispatch<2, decltype(&JQDS_DestroyPath)>;
using DispatchCreateRequest = Dispatch<3, decltype(&JQDS_CreateRequest)>;
using DispatchExecuteTransaction = Dispatch<4, decltype(&JQDS_ExecuteTransaction)>;
using DispatchSetAttributes = Dispatch<5, decltype(&JQDS_SetAttributes)>;
using DispatchGetAttributes = Dispatch<6, decltype(&JQDS_GetAttributes)>;
using DispatchDestroyRequest = Dispatch<7, decltype(&JQDS_DestroyRequest)>;
using DispatchTakeSample = Dispatch<8, decltype(&JQDS_TakeSample)>;
using DispatchAccessRowsets = Dispatch<9, decltype(&JQDS_AccessRowsets)>;
using DispatchReleaseRowsets = Dispatch<10, decltype(&JQDS_ReleaseRowsets)>;
using DispatchBeginRetrieval = Dispatch<11, decltype(&JQDS_BeginRetrieval)>;
using DispatchGetColumnCount = Dispatch<12, decltype(&JQDS_GetColumnCount)>;
using DispatchGetColumnList = Dispatch<13, decltype(&JQDS_GetColumnList)>;
using DispatchSendBuffer = Dispatch<14, decltype(&JQDS_SendBuffer)>;
using DispatchResetCursor = Dispatch<15, decltype(&JQDS_ResetCursor)>;
using DispatchSkipRows = Dispatch<16, decltype(&JQDS_SkipRows)>;
using DispatchOp17 = Dispatch<17, decltype(&JQDS_Op17)>;
using DispatchExecuteCommand = Dispatch<18, decltype(&JQDS_ExecuteCommand)>;
using DispatchTimerExpired = Dispatch<19, decltype(&JQDS_TimerExpired)>;
using DispatchOp20 = Dispatch<20, decltype(&JQDS_Op20)>;
using DispatchNotifyRequestor = Dispatch<21, decltype(&JQDS_NotifyRequestor)>;

}  // namespace qlbreq::calls
