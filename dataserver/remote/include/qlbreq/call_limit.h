// The requester's call limit, for callers that bound their own waits by it.
#pragma once

#include <cstdint>

namespace qlbreq {

// The seconds one call to a data server may take in all (QLB_CALL_TIMEOUT, 1 to 86400,
// default 300, read once per process): the longest any one call of the requester holds
// its caller, whatever the server answers meanwhile.
uint32_t CallLimitSeconds();

}  // namespace qlbreq
