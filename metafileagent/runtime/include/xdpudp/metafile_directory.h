// Where a stand-alone provider looks for its metafiles when no directory is set.
#pragma once

#include <string>

namespace xdpudp {

// The working directory, or the BinPath of the instance's configuration key (instance
// null or empty: the primary instance) when the working directory is empty or lies in the
// system directory; followed by "\metafiles". Empty when the working directory cannot be
// had.
std::string DefaultMetafileDirectory(const char* instance);

}  // namespace xdpudp
