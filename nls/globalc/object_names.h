// Lookups between ids and names in GlobalC's object tables.
#pragma once

#include <cstdint>

namespace qlc {

// Copies the object's name with its terminator; 0, 40 when the buffer is too
// short, or GlobalC's code.
int getObjectName(uint32_t id, char* buffer, int length, int category);

}  // namespace qlc
