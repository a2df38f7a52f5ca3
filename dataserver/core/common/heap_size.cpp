// Size rule of the requester heap.
#include "heap_size.h"

#include "qfn/ras1.h"
#include "qfn/settings.h"

namespace qlbcore {
namespace {

// These three are in bytes, while the setting is in KiB.
constexpr uint32_t kOutsideHost = 65536;
constexpr uint32_t kInsideHost = 131072;
constexpr uint32_t kSmallest = 65536;

// 0 means unset. The top of the range keeps the size in bytes within 32 bits.
constexpr qfn::IntSetting kHeapSize{"QLB_HEAP_SIZE", 0, 0, 4194303,
                                    "size of the requester heap JQDSHEAP in KiB"};

}  // namespace

// Takes the default or the setting, raises a setting that is too small, and applies the allocation
// limit last, so the result can be below kSmallest.
uint32_t RequesterHeapSize(bool insideHost, uint32_t largestAllocation) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  uint32_t size = insideHost ? kInsideHost : kOutsideHost;
  if (const int64_t kib = qfn::ReadSetting(kHeapSize); kib > 0) {
    // The largest setting gives 4194303 * 1024 = 4294966272, which still fits. A setting of 32
    // gives 32768 and is raised to 65536.
    size = static_cast<uint32_t>(kib * 1024);
    if (size < kSmallest) size = kSmallest;
  }
  if (largestAllocation < size) {
    size = largestAllocation;
    if (qfn::RAS1_Level(&trace) & RAS1_FLOW)
      RAS1_Printf(&trace, __LINE__, "Heap size reduced to maximum allocation size of %d",
                  static_cast<int>(size));
  }
  return size;
}

// Uses the same setting, but does not distinguish host from outside and has a fixed upper limit:
// 2048 KiB is 2097152 bytes and is cut to 1048576.
uint32_t RequesterHeapSizeAtInitialisation() {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  constexpr uint32_t kLargest = 1048576;
  uint32_t size = kOutsideHost;
  if (const int64_t kib = qfn::ReadSetting(kHeapSize); kib > 0) {
    const int64_t bytes = kib * 1024;
    // Both bounds are applied in 64 bits, before the cast could drop high bits.
    size = bytes < kSmallest ? kSmallest
                             : static_cast<uint32_t>(bytes > UINT32_MAX ? UINT32_MAX : bytes);
  }
  if (size > kLargest) {
    if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__,
                  "JQDSHEAP Heap size %d reduced to maximum allocation size of 1048576",
                  static_cast<int>(size));
    size = kLargest;
  }
  return size;
}

}  // namespace qlbcore
