// Texts of the directory road: templates filled with escaped user ids.
#pragma once

#include <cstddef>
#include <string>

namespace qbs::logon {

enum class Escape { kFilter, kDistinguishedName };

// The template with "%v" replaced by the value (escaped as the kind asks; RFC
// 4515 for filters, RFC 4514 for distinguished names) and "%a" by the
// attribute text as it is.
std::string fill_template(const std::string& text, const char* attribute, const char* value, Escape kind);

}  // namespace qbs::logon
