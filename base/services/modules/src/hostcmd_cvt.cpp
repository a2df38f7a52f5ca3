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
  void* block = g_cvt_descriptor.address;
  if (!block) block = BSS1_ResolveProcess(&g_cvt_descriptor, "qbshclc", __LINE__);
  *cvt = block;
}
