// Reading plan elements and literal entries out of their transferred bytes.
#pragma once

#include <cstdint>

#include "filter.h"

namespace qlbsieve {

// Moves an older-layout function byte and column name into place: the name
// to offset 84 and the function code to the 32-bit field at 80.
int32_t FLT1_FixColumnName(uint8_t* element, char* nameBuffer, uint8_t* functionByte);

// Scans offsets 80 to 84 of an element: the function byte (1 to 31) and the
// offset where the column name starts (0 when none).
void scanFunctionAndName(const uint8_t* element, uint8_t& function, int& nameAt);

// Fills the element's plan fields from its 192 bytes.
void decodeElement(const uint8_t* bytes, Element& e);

// A literal entry of the pool with the room its data really has.
struct PoolEntry {
  uint8_t* header;
  int16_t id;
  int16_t length;
  int16_t areaLength;
  int16_t dataType;
  int16_t dataLength;
  int32_t capacity;  // bytes of data that lie inside both the entry and the pool
};

}  // namespace qlbsieve
