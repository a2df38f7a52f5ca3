// How large a posted request document may be: its nesting depth and its element count,
// checked while the text is read (before the document model holds any of it), so that a
// small body cannot make the engine build a model a thousand times its size.
#pragma once

#include <cstdint>
#include <string>

namespace wsql {

struct DocumentBounds {
  uint32_t maxDepth;     // elements open at once
  uint32_t maxElements;  // elements in the whole document
};

// The engine's bounds, from QOP_MAXDEPTH and QOP_MAXELEMENTS.
DocumentBounds RequestDocumentBounds();

// True when the text stays within bounds (or is not well formed: the document's own parse
// then says why). False with *why set ("line:column: reason", as the parser's errors read)
// at the first element past a bound; the text is not read further.
bool WithinBounds(const char* text, uint32_t length, const DocumentBounds& bounds,
                  std::string* why);

}  // namespace wsql
