// The global lookup stub's result array. A sender may ask for up to 65,535
// results (about 14 MB of entry records) with a 200-byte request, whatever
// the database holds. Small arrays come from the heap; a large one is an
// address range whose pages are backed only once the manager writes an entry
// there, and is unmapped when the call ends: a call holds memory for the
// results it carries, not for the maximum it was asked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qrp/lb.h"

namespace qrp::lbstub {

class ResultArray {
 public:
  // Raises QRP1_STC_CANT_MALLOC when no room is left; no array for 0 slots.
  explicit ResultArray(uint32_t slots);
  ~ResultArray();
  ResultArray(const ResultArray&) = delete;
  ResultArray& operator=(const ResultArray&) = delete;

  lb__entry_t* data() const { return entries_; }
  // Whether the slots are mapped on demand rather than taken from the heap.
  bool OnDemand() const { return mapped_bytes_ != 0; }

  // Arrays up to this many bytes come from the heap.
  static constexpr size_t kHeapBytes = 64 * 1024;

 private:
  lb__entry_t* entries_ = nullptr;
  size_t mapped_bytes_ = 0;
};

}  // namespace qrp::lbstub
