// A variable-length column: a two-byte length prefix, then the data.
#pragma once

#include <cstdint>

#include "filter.h"
#include "qfn/bytes.h"

namespace qlbsieve {

// Reads the column's prefix into the element's scratch fields and gives the
// data and its length. A prefix longer than the column is not believed: the
// whole column, prefix included, is then the data (overhead 0).
inline const uint8_t* varData(Element& e, const uint8_t* col, int32_t& len) {
  auto& s = e.scratch;
  s.varLen1 = qfn::LoadNative<uint16_t>(col);
  if (s.varLen1 > e.colLen - 2) {
    s.overhead = 0;
    len = e.colLen;
  } else {
    s.overhead = 2;
    len = s.varLen1;
  }
  s.varLen1Used = len;
  return col + s.overhead;
}

}  // namespace qlbsieve
