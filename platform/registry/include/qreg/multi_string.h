// Multi-string values (QREG_MULTI_SZ): names, each ended by a NUL, then a final NUL.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qreg {

// The names of a stored value: up to the first empty name or the end of the data; a last
// name without its NUL still counts. At most maxNames are read.
std::vector<std::string> ReadMultiString(std::string_view data, size_t maxNames = 4096);

// The value's data for the names; nothing when a name is empty or holds a NUL, as it could
// not be read back.
std::optional<std::string> MakeMultiString(const std::vector<std::string>& names);

}  // namespace qreg
