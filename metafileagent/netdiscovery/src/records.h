// Discovery records and their arrays come from the utility library's counted storage;
// these place and remove a record there.
#pragma once

#include <new>

#include "xdpudp/storage.h"

namespace qavsnmp {

template <typename T>
T* NewRecord() {
  void* storage = QAV0_GetStorage(static_cast<int32_t>(sizeof(T)));
  return storage == nullptr ? nullptr : new (storage) T();
}

template <typename T>
void DeleteRecord(T* record) {
  if (record == nullptr) return;
  record->~T();
  QAV0_FreeStorage(&record);
}

// A copy of text in counted storage with every ";" turned into "," (texts from outside
// become ";"-delimited row values), at most limit characters; null for null.
char* CopyRowValue(const char* text, size_t limit);

// Dotted text of a network-order IPv4 address.
void DottedAddress(uint32_t address, char* out, size_t size);

}  // namespace qavsnmp
