#include "hostcmd_cvt.h"

#include "qbs_trace.h"

using qbs::kTraceEntry;

namespace {

BSS1_Descriptor g_cvt_descriptor = {sizeof(QBSHC_cvt_t), construct_cvt, nullptr, 0, nullptr};

}  // namespace

void component_registration(void* block) {
  QBS_TRACE(kTraceEntry, "Entry %p", block);
  QBS_TRACE(kTraceEntry, "Exit");
}

void construct_cvt(void* block) {
  auto* cvt = static_cast<QBSHC_cvt_t*>(block);
  BSS1_InitializeLock(&cvt->lock);
  BSS1_InitializeEpilog(component_registration, cvt);
}

void QBSHC_LocateCVT(void** cvt) {
  // The resolve reads the built block's address atomically: a plain look at it here would
  // race with the thread building it.
  *cvt = BSS1_ResolveProcess(&g_cvt_descriptor, "qbshclc", __LINE__);
}
