// Checks, once per compiled element, that every byte its routine will read or
// write lies inside the row, the literal areas and the plan.
#pragma once

#include <cstdint>

#include "filter.h"

namespace qlbsieve {

// 0, or 6 when a length, offset, jump or target does not fit.
int32_t checkElement(const Filter& f, const Element& e);

}  // namespace qlbsieve
