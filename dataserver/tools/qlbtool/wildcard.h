// The member-name matcher: "?" one character, "*" any run; a pattern matches every name
// whose beginning it matches.
#pragma once

#include <string>

namespace qlbtool {

// Both texts upper-cased by the caller. The pattern is a copy: the matcher rewrites a "?"
// after a "*" in it.
bool MatchMemberName(std::string pattern, const std::string& name);

}  // namespace qlbtool
