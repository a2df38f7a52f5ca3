// Entries into private readers of the library, for its fuzz target.
#pragma once

#include <cstdio>

namespace xdpudp::internal {
bool ReadProductSpecStream(FILE* stream, const char* instance_name);
}  // namespace xdpudp::internal
