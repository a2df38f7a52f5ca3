// The configuration program's report: KEY=value lines ending in carriage return and line
// feed ("#" comments, a "[Prompts]" header). A last line without its line end is not read.
#pragma once

#include <string>

#include "qpl/hash_maps.h"

namespace QPL::detail {

// Adds the pairs to map; with filter only the 25 monitoring-server connection keys.
void ReadProgramOutput(const std::string& text, StrStrMap& map, bool filter);

}  // namespace QPL::detail
