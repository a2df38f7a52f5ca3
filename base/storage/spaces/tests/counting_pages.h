// Page routines for a store under test that count what they hand out and take back.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include "qbsmem/gmm1.h"

namespace qbsmem_test {

struct CountingPages {
  std::mutex mutex;
  std::set<std::pair<void*, uint32_t>> live;
  std::atomic<uint64_t> bytesOut{0};
  uint32_t lastRequest = 0;

  static int32_t Get(void* context, uint32_t size, void** address) {
    auto* self = static_cast<CountingPages*>(context);
    *address = std::calloc(1, size);
    if (!*address) return 1;
    std::lock_guard<std::mutex> hold(self->mutex);
    self->live.insert({*address, size});
    self->bytesOut += size;
    self->lastRequest = size;
    return 0;
  }
  static int32_t Free(void* context, uint32_t size, void* address) {
    auto* self = static_cast<CountingPages*>(context);
    {
      std::lock_guard<std::mutex> hold(self->mutex);
      if (self->live.erase({address, size}) != 1) return 9;  // not a page we handed out
      self->bytesOut -= size;
    }
    std::free(address);
    return 0;
  }
  // Frees what is still out (blocks a removed store leaves to its callers).
  ~CountingPages() {
    for (auto& [address, size] : live) std::free(address);
  }
};

inline GMM1_Handle DefineCountingStore(CountingPages* pages, uint32_t sizeLimit,
                                       const char* name = "TEST") {
  GMM1_Handle store{};
  int32_t reason = -1;
  GMM1_DefineStore(pages, CountingPages::Get, CountingPages::Free, name, 0, sizeLimit, &store,
                   &reason);
  return store;
}

inline int32_t ReasonOf(GMM1_Handle handle) {
  int32_t reason = -1;
  GMM1_DiagnoseSpace(handle, &reason);
  return reason;
}

inline uint32_t Allocated(GMM1_Handle handle) {
  uint32_t total = 0xFFFFFFFF;
  GMM1_QueryAllocated(handle, &total);
  return total;
}

inline uint32_t FreeBytes(GMM1_Handle handle) {
  uint32_t total = 0xFFFFFFFF;
  GMM1_QueryFree(handle, &total);
  return total;
}

}  // namespace qbsmem_test
