// The process-wide pointer to the operation table, set once.
#include "dispatch.h"

#include "qfn/bss1.h"

namespace qlbreq::calls {

namespace {

const JQDS_Stub* operationTable = nullptr;
int32_t operationTableGate = 0;

void TakeOperationTable(void*) { operationTable = JQDS_OperationTable; }

}  // namespace

const JQDS_Stub* OperationTable() {
  BSS1_InitializeOnce(&operationTableGate, TakeOperationTable, nullptr, "qlbn121i", __LINE__);
  return operationTable;
}

}  // namespace qlbreq::calls
