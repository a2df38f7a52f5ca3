// The event destinations a situation names: the TDST setting of its SITINFO text, a list
// of settings "key=value" separated by ';', TDST's value the ids separated by commas.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qcl::sink {

// The ids of the TDST list: after the first "TDST", the text after the '=' that follows it
// up to the next ';' or '=' or the end, split at commas (empty pieces dropped).
std::vector<std::string> DestinationIds(std::string_view sitinfo);

// The SITINFO text without the destination id, when its TDST list names it: each
// non-empty ';'-separated part followed by ';', the parts holding "TDST" as "TDST=" and the
// other ids (left out when none is left), every other part as it was, of any length. None
// when the list does not name the id.
std::optional<std::string> WithoutDestination(std::string_view sitinfo, std::string_view id);

}  // namespace qcl::sink
