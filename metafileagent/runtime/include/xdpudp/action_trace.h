// What the trace may show of an action's parameters from the data collector.
#pragma once

#include <string>
#include <string_view>

namespace xdpudp {

// The parameters with the value of every PASSWORD=, PSWD=, LOGONID= and COMMUNITY= (in any
// case) replaced by the suite's secret mask; a value runs to the next blank. In an
// AGENTINFO= list the words after each braced item's name ("{host community}") are masked.
std::string MaskActionParameters(std::string_view parameters);

}  // namespace xdpudp
