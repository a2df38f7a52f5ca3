// Engine storage: zero-filled heap blocks, with an optional record of every block handed
// out while the allocator's trace level asks for it (a diagnostic mode).
#include "xdpudp/storage.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB storage_trace = {"storage", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr uint32_t kTrackingBit = 0x10;

// One record per tracked block; records come in chunks linked in order.
struct TrackRecord {
  TrackRecord* next;
  void* block;
  int32_t size;
};
constexpr int kRecordsPerChunk = 341;

// The size of which a request is to fail (0: none) and how many pass before it; set
// only by tests.
struct PlannedFailure {
  std::mutex lock;
  std::atomic<int32_t> size{0};  // read without the lock on every request
  int32_t passing = 0;
};
PlannedFailure planned_failure;

bool FailsByPlan(int32_t size) {
  if (planned_failure.size.load(std::memory_order_relaxed) != size) return false;
  std::lock_guard<std::mutex> hold(planned_failure.lock);
  if (planned_failure.size != size) return false;
  if (planned_failure.passing-- > 0) return false;
  planned_failure.size = 0;
  return true;
}

struct Tracking {
  BSS1_Lock lock{};
  TrackRecord* head = nullptr;
  double total = 0;
};

Tracking& TrackingState() {
  static Tracking* state = [] {
    auto* s = new Tracking;  // kept to process end: blocks may be freed at any time
    BSS1_InitializeLock(&s->lock);
    return s;
  }();
  return *state;
}

TrackRecord* NewChunk() {
  auto* chunk = static_cast<TrackRecord*>(calloc(kRecordsPerChunk, sizeof(TrackRecord)));
  if (chunk == nullptr) return nullptr;
  for (int i = 0; i + 1 < kRecordsPerChunk; ++i) chunk[i].next = &chunk[i + 1];
  return chunk;
}

void Track(void* block, int32_t size) {
  Tracking& state = TrackingState();
  BSS1_GetLock(&state.lock);
  int position = 0;
  TrackRecord* last = nullptr;
  TrackRecord* record = state.head;
  while (record != nullptr && record->block != nullptr) {
    ++position;
    last = record;
    record = record->next;
  }
  if (record == nullptr) {
    record = NewChunk();
    if (record != nullptr) {
      if (last == nullptr) state.head = record;
      else last->next = record;
    }
  }
  if (record != nullptr) {
    record->block = block;
    record->size = size;
    state.total += size;
    RAS1_Printf(&storage_trace, __LINE__,
                "After allocation, Total Working Storage Size %.2fK, WSB %d\n",
                state.total / 1024, position);
  }
  BSS1_ReleaseLock(&state.lock);
}

}  // namespace

void* QAV0_GetStorage(int32_t size) {
  bool tracking = (RAS1_Sync(&storage_trace) & kTrackingBit) != 0;
  if (size <= 0) {
    RAS1_Printf(&storage_trace, __LINE__, "*****Invalid get storage size %d\n", size);
    return nullptr;
  }
  void* block = FailsByPlan(size) ? nullptr : calloc(1, static_cast<size_t>(size));
  if (block == nullptr) {
    RAS1_Printf(&storage_trace, __LINE__, "*****Unable to obtain storage, size %d\n", size);
    return nullptr;
  }
  if (tracking) Track(block, size);
  return block;
}

void QAV0_FailStorageOfSize(int32_t size, int32_t passing) {
  std::lock_guard<std::mutex> hold(planned_failure.lock);
  planned_failure.size = size;
  planned_failure.passing = passing;
}

void QAV0_FreeStorage(void** block) {
  if (block == nullptr) return;
  free(*block);
  *block = nullptr;
}
