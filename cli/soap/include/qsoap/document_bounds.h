// How large a posted request document may be: its nesting depth, its element count and
// the bytes its model would take (every element, attribute and value counted), checked
// while the text is read (before the document model holds any of it), so that a small
// body cannot make the engine build a model many times its size.
#pragma once

#include <cstdint>
#include <string>

namespace wsql {

struct DocumentBounds {
  uint32_t maxDepth;     // elements open at once
  uint32_t maxElements;  // elements in the whole document
  uint64_t maxBytes;     // what the model of the whole document takes
};

// What the document model takes: for each element, and each attribute, besides its
// names' and value's bytes (as measured on the model).
inline constexpr uint64_t kModelElementBytes = 216;
inline constexpr uint64_t kModelAttributeBytes = 112;

// The engine's bounds, from QOP_MAXDEPTH, QOP_MAXELEMENTS and QOP_MAXMODELBYTES.
DocumentBounds RequestDocumentBounds();

// True when the text stays within bounds (or is not well formed: the document's own parse
// then says why). False with *why set ("line:column: reason", as the parser's errors read)
// at the first element past a bound; the text is not read further.
bool WithinBounds(const char* text, uint32_t length, const DocumentBounds& bounds,
                  std::string* why);

}  // namespace wsql
