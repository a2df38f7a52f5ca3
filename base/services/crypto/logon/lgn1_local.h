// The local road's result mapping.
#pragma once

#include <cstdint>

namespace qbs::logon {

// The status for a result of the basic-services logon (traced with the account).
int32_t local_status(int result, const char* user);

}  // namespace qbs::logon
