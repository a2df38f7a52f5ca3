// Helpers that keep outside text and secrets in their place.
#pragma once

#include <string>
#include <string_view>

namespace qfn {

// The text as one POSIX shell word: single-quoted, an embedded single quote written as '\''.
std::string ShellQuote(std::string_view text);

// What trace and logs show instead of a secret: a fixed mask that tells neither content
// nor length ("" for an empty or missing secret, so that "none given" stays visible).
std::string MaskSecret(std::string_view secret);

}  // namespace qfn
