// Once-gates and epilogs.
//
// Gate word: 0 not run, 1 running, 2 running with waiters, -1 done.
#include <atomic>
#include <utility>
#include <vector>

#include "internal.h"
#include "qfn/bss1.h"
#include "qfn/futex.h"

namespace qfn::detail {
namespace {

// Initialisations in progress on this thread, and the epilogs they registered.
thread_local int initialization_depth = 0;
thread_local std::vector<std::pair<void (*)(void*), void*>>* pending_epilogs = nullptr;

void RunPendingEpilogs() {
  while (pending_epilogs && !pending_epilogs->empty()) {
    auto next = pending_epilogs->front();
    pending_epilogs->erase(pending_epilogs->begin());
    next.first(next.second);
  }
  delete pending_epilogs;
  pending_epilogs = nullptr;
}

}  // namespace

void EnterInitialization() { ++initialization_depth; }

void LeaveInitialization() {
  if (--initialization_depth == 0) RunPendingEpilogs();
}

// A failed initialisation unwinds without running epilogs; they run with the next
// outermost initialisation that ends normally.
void AbandonInitialization() { --initialization_depth; }

}  // namespace qfn::detail

using namespace qfn::detail;

extern "C" int BSS1_InitializeOnce(int32_t* gate, void (*routine)(void*), void* argument,
                                   const char* file, int line) {
  std::atomic_ref<int32_t> word(*gate);
  while (true) {
    int32_t state = word.load(std::memory_order_acquire);
    if (state < 0) return 0;
    if (state == 0) {
      if (!word.compare_exchange_strong(state, 1, std::memory_order_acquire)) continue;
      EnterInitialization();
      try {
        if (routine) routine(argument);
      } catch (...) {
        // Give the gate back so that a later caller may try again.
        if (word.exchange(0, std::memory_order_release) == 2)
          qfn::FutexWake(gate, qfn::kFutexWakeAll);
        AbandonInitialization();
        throw;
      }
      if (word.exchange(-1, std::memory_order_release) == 2)
        qfn::FutexWake(gate, qfn::kFutexWakeAll);
      LeaveInitialization();
      return 0;
    }
    // Running elsewhere: say that someone waits, then sleep until it changes.
    if (state == 1 && !word.compare_exchange_strong(state, 2, std::memory_order_relaxed)) continue;
    qfn::FutexWait(gate, 2);
  }
}

extern "C" void BSS1_InitializeEpilog(void (*routine)(void*), void* argument) {
  if (!routine) return;
  if (initialization_depth == 0) {
    routine(argument);
    return;
  }
  if (!pending_epilogs) pending_epilogs = new std::vector<std::pair<void (*)(void*), void*>>;
  pending_epilogs->emplace_back(routine, argument);
}
