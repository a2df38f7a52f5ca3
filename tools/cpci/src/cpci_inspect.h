// What the library holds, for its tests.
#pragma once

#include <cstdint>

namespace cpci {

// The capacity of the response being built for a pending data request; -1 when the id is
// not pending.
int32_t PendingResponseCapacity(const char* id);
int ConnectionState();

}  // namespace cpci
