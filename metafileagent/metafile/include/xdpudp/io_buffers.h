// The record buffers of an I/O entry: a header followed by its data area, in one block.
#pragma once

#include <cstdint>

#include "xdpudp/model.h"

enum {
  QAVP_BUFF_NO_STATUS = 0,
  QAVP_BUFF_NOT_IN_USE = 1,
  QAVP_BUFF_ALLOCATED = 2,
  QAVP_BUFF_VALID_DATA = 3,
};

struct BufferHeader {
  BufferHeader* pNext;
  int32_t DataLength;
  int32_t BuffSize;  // of the whole block, header included
  int16_t BuffState;
  int16_t BuffSeq;  // 1 for the entry's first buffer, then one more each
};

inline char* QAVP_BufferData(BufferHeader* buffer) {
  return reinterpret_cast<char*>(buffer) + sizeof(BufferHeader);
}
inline int32_t QAVP_BufferDataSize(const BufferHeader* buffer) {
  return buffer->BuffSize - static_cast<int32_t>(sizeof(BufferHeader));
}
// "NoStatus", "NotInUse", "Allocated", "ValidData".
const char* QAVP_BufferStateName(int state);

// Appends a free buffer whose data area holds the entry's DataBufferSize (the whole block
// at least 1024 bytes); 1, or 0 without storage.
int QAVP_AllocateIObuffer(IOEntry* entry);
// The first free buffer large enough for DataBufferSize (one is appended when none is),
// now Allocated with that much of its data area cleared; null without storage.
BufferHeader* QAVP_GetNextFreeBuffer(IOEntry* entry);
