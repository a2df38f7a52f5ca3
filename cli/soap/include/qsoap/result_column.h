// The situation results a hub returns in a RESULTS column, expanded into nested tables:
// an optional predicate part, then rows separated by "~" of entries TABLE.COLUMN=value;
// each known table becomes a TABLE element with its rows, each known column an element
// named after its attribute.
#pragma once

#include <cstddef>
#include <string>

class WSQL_Catalog;

namespace wsql {

// Appends the expansion of the text (its first length characters; the last of them is
// not part of the results) to out. 0, or 6 at the first malformed entry: what was
// written stays and an open table is closed.
int WriteResultColumn(const char* text, size_t length, const WSQL_Catalog& catalog,
                      std::string* out);

}  // namespace wsql
