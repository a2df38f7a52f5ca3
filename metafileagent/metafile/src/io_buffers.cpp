// Record buffers of I/O entries. No lock: the buffers of one entry belong to the one
// provider worker that serves its source.
#include "xdpudp/io_buffers.h"

#include <cstdint>
#include <cstring>

#include "model_support.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB buffer_trace = {"io_buffers", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int32_t kSmallestBuffer = 1024;

}  // namespace

const char* QAVP_BufferStateName(int state) {
  switch (state) {
    case QAVP_BUFF_NO_STATUS:
      return "NoStatus";
    case QAVP_BUFF_NOT_IN_USE:
      return "NotInUse";
    case QAVP_BUFF_ALLOCATED:
      return "Allocated";
    case QAVP_BUFF_VALID_DATA:
      return "ValidData";
  }
  return "Unknown";
}

// Adds one unused buffer at the end of the entry's chain. Returns 0, with the chain unchanged, for
// a null entry, a negative or too large size, or lack of storage.
int QAVP_AllocateIObuffer(IOEntry* entry) {
  if (entry == nullptr || entry->DataBufferSize < 0) return 0;
  // Added up in 64 bits, so a data size close to INT32_MAX is caught by the check below instead of
  // wrapping.
  int64_t wanted = static_cast<int64_t>(entry->DataBufferSize) + sizeof(BufferHeader);
  if (wanted > INT32_MAX) return 0;
  int32_t size = wanted <= kSmallestBuffer ? kSmallestBuffer : static_cast<int32_t>(wanted);
  auto* buffer = static_cast<BufferHeader*>(QAV0_GetStorage(size));
  if (buffer == nullptr) {
    MODEL_ERROR(buffer_trace,
                "****Error: unable to allocate BHptr with length %d for IOEntry @%p\n", size,
                static_cast<void*>(entry));
    return 0;
  }
  buffer->BuffSize = size;
  buffer->BuffState = QAVP_BUFF_NOT_IN_USE;
  buffer->BuffSeq = 1;
  BufferHeader** tail = &entry->pFirstBH;
  BufferHeader* last = nullptr;
  while (*tail != nullptr) {
    last = *tail;
    tail = &(*tail)->pNext;
  }
  if (last != nullptr) buffer->BuffSeq = static_cast<int16_t>(last->BuffSeq + 1);
  *tail = buffer;
  return 1;
}

// Searches the chain, and if nothing fits allocates a buffer and searches once more. The buffer
// comes back marked as allocated, so later calls pass over it until its state is set back to not
// in use.
BufferHeader* QAVP_GetNextFreeBuffer(IOEntry* entry) {
  if (entry == nullptr || entry->DataBufferSize < 0) return nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (BufferHeader* buffer = entry->pFirstBH; buffer != nullptr; buffer = buffer->pNext) {
      // Buffers made while DataBufferSize was smaller may be too short now; they are passed over
      // but stay in the chain.
      if (buffer->BuffState == QAVP_BUFF_NOT_IN_USE &&
          QAVP_BufferDataSize(buffer) >= entry->DataBufferSize) {
        buffer->BuffState = QAVP_BUFF_ALLOCATED;
        // Clears just the bytes the entry asks for, not the rest of a larger buffer.
        memset(QAVP_BufferData(buffer), 0, static_cast<size_t>(entry->DataBufferSize));
        return buffer;
      }
    }
    if (attempt == 0 && QAVP_AllocateIObuffer(entry) == 0) return nullptr;
  }
  return nullptr;
}
