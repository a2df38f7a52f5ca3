/*
 * Takes the array from the heap or from a private mapping, by size, and releases it the same way.
 */
#include "result_array.h"

#include <sys/mman.h>

#include "qfn/qfn.h"
#include "qrp/qrp.h"

namespace qrp::lbstub {

ResultArray::ResultArray(uint32_t slots) {
  const size_t bytes = static_cast<size_t>(slots) * sizeof(lb__entry_t);
  if (bytes <= kHeapBytes) {
    entries_ = static_cast<lb__entry_t*>(rpc__malloc(bytes));
    return;
  }
  void* range = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (range == MAP_FAILED) PFM1__Raise(QRP1_STC_CANT_MALLOC);
  entries_ = static_cast<lb__entry_t*>(range);
  // Set only for a mapping; the destructor goes by it, and unmapping needs the same size.
  mapped_bytes_ = bytes;
}

ResultArray::~ResultArray() {
  if (mapped_bytes_ != 0)
    munmap(entries_, mapped_bytes_);
  else
    rpc__free(entries_);
}

}  // namespace qrp::lbstub
