// The literal text every match of a regular expression begins with, read from the pattern
// once, so that a search can skip the records that do not hold it and start where it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xdpudp {

// The printable ASCII characters every match of the pattern (compiled with flags) starts
// with, or an empty text when that is not sure: the pattern begins with anything but
// plain characters, has an alternative at its top level, changes its flags or its syntax
// inside, or is compiled case-blind, literal or with comments. Being empty is always
// safe; being wrong never is, so every doubt gives an empty text.
std::string LeadingLiteral(std::u16string_view pattern, uint32_t flags);

}  // namespace xdpudp
