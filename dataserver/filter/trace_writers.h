// The trace writers that describe one evaluation of an element in one line.
// Traced members call them after the plain member; plain members call them
// (without a name) when they meet bad row data.
#pragma once

#include <cstdint>

#include "filter.h"

namespace qlbsieve {

enum class Writer {
  Fix1,
  Fix2,
  Fix4,
  Var1,
  Var2,
  FxStr1,
  VrStr1,
  Num,
  ChgNum,
  LongColLit,
  LongColResult,
  LongResultResult,
  LongResultLit,
  ShortColLit,
  ShortColResult,
  ShortResultResult,
  ShortResultLit,
  FloatColLit,
  FloatColResult,
  FloatResultResult,
};

// Writes the line when detail or error tracing is on; returns status unchanged.
int32_t writeTrace(Writer writer, Element& e, const uint8_t* row, int32_t status, const char* name);

// A plain member reporting bad data: the writer's default name and the eyecatcher.
inline int32_t report(Writer writer, Element& e, const uint8_t* row, int32_t status) {
  return writeTrace(writer, e, row, status, nullptr);
}

// The outcome label of a status in trace lines.
const char* outcomeLabel(int32_t status);

}  // namespace qlbsieve
