#include "qbscore/errors.h"

#include <cstdio>
#include <cstring>

#include "qbs_trace.h"
#include "qfn/bss1.h"
#include "qfn/pfm1.h"

using qbs::kTraceError;

namespace {

// The thread's status block: a reserved word, the last error, the last status
// and the registered first-failure block.
struct ThreadStatus {
  uint32_t reserved;
  uint32_t last_error;
  uint32_t last_status;
  qbser_diag_t* diag;
};

BSS1_Descriptor g_thread_status = {sizeof(ThreadStatus), nullptr, nullptr, 0, nullptr};

ThreadStatus* thread_status() {
  return static_cast<ThreadStatus*>(BSS1_ResolveThread(&g_thread_status, __FILE__, __LINE__));
}

}  // namespace

void qbsercm() {}
void qbserdm() {}

uint32_t* qbserec() { return &thread_status()->last_error; }
uint32_t* qbsersc() { return &thread_status()->last_status; }

void qbserpe() { std::printf("ERR1_PrintError(%lX)\n", static_cast<unsigned long>(*qbserec())); }

namespace {
void RunFirstFailureHandler(void* block) { qbserfdh(static_cast<qbser_diag_t*>(block)); }
}  // namespace

void qbserfdi(const char* name, int32_t id, qbser_diag_t* block, qbser_area_t* areas, qbser_routine_t routine,
              void* word, uint32_t capacity, int32_t fallback_id, void* /*thread_word*/) {
  if (!block) return;
  block->id = id >= 0 ? id : fallback_id;
  std::memset(block->name, ' ', sizeof block->name);
  if (name) std::memcpy(block->name, name, strnlen(name, sizeof block->name));
  block->routine = routine;
  block->word = word;
  block->areas = areas;
  block->capacity = capacity;
  block->used = 0;
  thread_status()->diag = block;
  // The handler runs when a fault is raised on this thread.
  PFM1_SetFirstFailure(RunFirstFailureHandler, block);
}

qbser_diag_t* qbser_current_diag() { return thread_status()->diag; }

void qbserfdh(qbser_diag_t* block) {
  if (!block || !block->routine) return;
  // The diagnostic routine runs in a frame of its own; a failure inside it is
  // not captured again and never leaves the handler.
  ThreadStatus* status = thread_status();
  qbser_diag_t* saved = status->diag;
  status->diag = nullptr;
  PFM1_SetFirstFailure(nullptr, nullptr);
  uint32_t fault = 0;
  try {
    fault = PFM1_Run([block] { block->routine(block); });
  } catch (...) {
    fault = PFM1_STATUS_ZERO;
  }
  if (fault != 0) QBS_TRACE(kTraceError, "Error encountered in Diagnostic Routine");
  status->diag = saved;
  if (saved) PFM1_SetFirstFailure(RunFirstFailureHandler, saved);
}
