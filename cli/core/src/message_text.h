// A paragraph's text: its variables filled with parameters, its markup for line breaks
// and tabs turned into characters.
#pragma once

#include <string>
#include <string_view>

namespace qcl {

// The text with its variables replaced left to right by the parameters their indexes
// name, while *done (the substitutions made so far in the message) is below count; the
// rest stays as it is. An index that is not made of digits, or names no parameter, gives
// a single blank. Beyond its first word, a variable's content stays after the parameter.
std::string SubstituteVariables(std::string_view text, char** parameters, int count, int* done);

// "<BR/>" and "<br/>" as line feeds, then "<TAB/>" and "<tab/>" as tabs.
std::string WithWhiteSpace(std::string_view text);

}  // namespace qcl
