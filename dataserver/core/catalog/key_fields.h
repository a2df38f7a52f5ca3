// The key fields of each record letter: where each part of a dotted key text stands in
// the record and how wide its field is. Shared by the key texts and the compact form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qlbcore::catalog {

struct KeyPart {
  uint8_t offset;  // record offset; the file key position is one less
  uint8_t width;
};

struct KeyShape {
  const KeyPart* parts;
  size_t count;
  // The last part is a timestamp taken as it stands (install records), not cut at a blank.
  bool rawLast;
};

// The key shape of a letter; count 0 for a letter without key fields.
KeyShape KeyShapeOf(char letter);

}  // namespace qlbcore::catalog
