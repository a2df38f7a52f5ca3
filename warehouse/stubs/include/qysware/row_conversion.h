// The rows of a send buffer from a sender of another representation, converted column by
// column into ours by each column's data type: integers reversed, characters translated,
// counted strings both, floating-point values by their width, everything else copied.
// Every column keeps its length, so the rows of any sender equal those of a native one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qys/base.h"

struct QYSColumnType {
  uint16_t dsDType = 0;
  uint16_t datalen = 0;
};

// Converts one column value of length bytes from source to *output, which then lies
// length bytes further on. 0, or 19 (JQX_InvalidDataType) for a type that is only copied.
JQXCode translate_input_output(uint32_t drep, uint16_t type, const uint8_t* source, uint16_t length,
                               uint8_t** output);

// Converts rowCount rows of rowSize bytes. 45 (JQX_SchemaFormatError) when the columns do
// not lie inside a row, 22 (JQX_ParmDataLengthError) when the bytes are not whole rows or do
// not fit the output; then nothing is written. Otherwise 0, or 19 when a column's type was
// only copied.
JQXCode QYSConvertRows(uint32_t drep, const std::vector<QYSColumnType>& columns, uint32_t rowSize,
                       uint32_t rowCount, const uint8_t* input, size_t inputLength, uint8_t* output,
                       size_t outputLength);
