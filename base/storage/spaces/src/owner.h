// Owners: views on a parent space that record every block they took.
#pragma once

#include "space.h"

namespace qbsmem {

struct Owner {
  Space common;
  Links records;  // the ownership records of the blocks it took
};
inline constexpr uint32_t kOwnerControlBytes = (sizeof(Owner) + 15) / 16 * 16;

}  // namespace qbsmem
