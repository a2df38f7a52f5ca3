// The requester heap's size rule, apart so that it can be shown without making a heap.
#pragma once

#include <cstdint>

namespace qlbcore {

// Bytes for the requester heap: 131072 inside the data-server host, else 65536; the
// QLB_HEAP_SIZE setting (KiB, at least 64) replaces that; a store whose largest
// allocation is smaller gives that largest allocation (and the detail trace says so).
uint32_t RequesterHeapSize(bool insideHost, uint32_t largestAllocation);

// Bytes for the requester heap when the SQL requester's initialisation makes it: 65536,
// or QLB_HEAP_SIZE KiB (at least 64), at most 1048576 (the detail trace says when cut).
uint32_t RequesterHeapSizeAtInitialisation();

}  // namespace qlbcore
