// The names of the modules a PE image imports, read from its import directory: the
// descriptors only where they lie wholly in the directory and in its section's bytes, each
// name only where it ends inside its section. A damaged entry ends the list there.
#pragma once

#include <string>
#include <vector>

namespace svcimage {

class CExecutableImage;

// At most kMaxImports names, in the table's order; image must have passed OpenPE.
std::vector<std::string> ImportNames(const CExecutableImage& image);

constexpr std::size_t kMaxImports = 4096;

}  // namespace svcimage
