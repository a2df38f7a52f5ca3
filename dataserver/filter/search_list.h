// Search lists: checking one that arrived in the pool, and building one from
// the file that its first value names.
#pragma once

#include <cstdint>
#include <vector>

#include "filter.h"

namespace qlbsieve {

// True when every search entry of the list lies inside its capacity bytes;
// entries receives where they start.
bool checkSearchList(uint8_t* list, int32_t capacity, std::vector<uint8_t*>* entries);

// When the first value names a file ("@name"), replaces the element's list
// by one built from the file's lines: 0 installed, 5 the file gave nothing.
int32_t FLT1_BuildAlternateSearch(Filter& filter, Element& e);

}  // namespace qlbsieve
