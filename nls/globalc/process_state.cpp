/*
 * Starts GlobalC once for the process and keeps one locale object for each thread, both in blocks
 * that BSS1 creates through descriptors. The process block has to come first, because a thread's
 * set-up reads the start-up code from it. The flag tells other code whether GlobalC is usable.
 */
#include "process_state.h"

#include <atomic>
#include <cstdint>

#include "globalc/globalc.h"
#include "qfn/bss1.h"
#include "trace.h"

namespace qlc {
namespace {

std::atomic<int> gProcessFlag{0};

struct ProcessBlock {
  int32_t lastCode;  // last return code of GlobalC's start-up
};

struct ThreadBlock {
  GCLocale* locale;
};

void InitProcess(void* block) {
  NLS1_TRACE_FUNCTION();
  auto* state = static_cast<ProcessBlock*>(block);
  const char* dir = BSS1_GetEnv("NLS1_LOCALEDIR", nullptr);
  if (dir == nullptr)
    NLS1_TRACE(kTraceStart, "Unable to determine location of locale definitions\n");
  int rc = GCInit(dir, nullptr, nullptr, 0, 0);
  // GlobalC already running counts as success.
  if (rc != GC_OK && rc != GC_ALREADY_INITIALIZED) {
    gProcessFlag = -1;
    NLS1_TRACE(kTraceStart, "Unable to initialize Global C, rc = %d", rc);
    state->lastCode = rc;
    return;
  }
  // Set before the locale is: if GCSetLocale fails, the flag stays 1 and locales can still be
  // requested, but lastCode keeps new threads from getting a default one.
  gProcessFlag = 1;
  rc = GCSetLocale(nullptr, GC_LC_COLLATE | GC_LC_CTYPE);
  if (rc != GC_OK) NLS1_TRACE(kTraceStart, "Unable to set global locale, rc = %d", rc);
  state->lastCode = rc;
}

void TermProcess(void*) { GCTerm(0); }

BSS1_Descriptor processDescriptor = {sizeof(ProcessBlock), InitProcess, TermProcess, 0, nullptr};

ProcessBlock* processBlock() {
  return static_cast<ProcessBlock*>(BSS1_ResolveProcess(&processDescriptor, __FILE__, __LINE__));
}

void InitThread(void* block) {
  NLS1_TRACE_FUNCTION();
  auto* state = static_cast<ThreadBlock*>(block);
  state->locale = nullptr;
  if (processBlock()->lastCode != 0) return;
  int rc = 0;
  state->locale = GCGetLocale(nullptr, GC_LC_COLLATE | GC_LC_CTYPE, &rc);
  if (state->locale == nullptr) NLS1_TRACE(kTraceError, "Unable to set thread locale, rc = %d", rc);
}

void TermThread(void* block) {
  auto* state = static_cast<ThreadBlock*>(block);
  if (state->locale != nullptr) GCReleaseLocale(state->locale, 0);
  state->locale = nullptr;
}

BSS1_Descriptor threadDescriptor = {sizeof(ThreadBlock), InitThread, TermThread, 0, nullptr};

ThreadBlock* threadBlock() {
  ensureProcessState();
  return static_cast<ThreadBlock*>(BSS1_ResolveThread(&threadDescriptor, __FILE__, __LINE__));
}

}  // namespace

void ensureProcessState() { processBlock(); }

int processFlag() {
  ensureProcessState();
  return gProcessFlag.load();
}

// The slot keeps ownership, so callers must not release the result. It may be null.
GCLocale* threadLocale() { return threadBlock()->locale; }

void replaceThreadLocale(GCLocale* locale) {
  ThreadBlock* block = threadBlock();
  // The old object goes first, so the new one must not be the object already in the slot.
  if (block->locale != nullptr) GCReleaseLocale(block->locale, 0);
  block->locale = locale;
}

}  // namespace qlc

extern "C" {

void NLS1_PrivateFunction_GetProcessLocale(void) { qlc::ensureProcessState(); }

GCLocale* NLS1_PrivateFunction_GetThreadLocale(void) { return qlc::threadLocale(); }

}  // extern "C"
