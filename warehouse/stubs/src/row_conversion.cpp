/*
 * Turns rows sent in another data representation into ours without moving any column.
 * QYSConvertRows checks the layout and both buffer sizes first, then walks each row and hands
 * every column to translate_input_output, which converts by type and moves the output position on.
 * Input and output therefore advance in step, and an unknown type costs only a result code, not
 * the rest of the rows.
 */
#include "qysware/row_conversion.h"

#include <cstring>

#include "qrp/qrp.h"
#include "qrp/stub_body.h"

namespace {

// The runtime's conversion types.
constexpr uint32_t kCharacters = 2, kShort = 5, kLong = 7, kShortFloat = 11, kLongFloat = 12;

// Compares only the integer bits of the two representations; differences in characters or floating
// point do not count here.
bool SwapsIntegers(uint32_t drep) {
  return (drep & qrp::kDrepIntegerMask) != (QRP_LOCAL_DREP & qrp::kDrepIntegerMask);
}

// count values of width bytes through the runtime, the rest of length copied.
void Convert(uint32_t drep, uint32_t type, size_t width, const uint8_t* source, uint16_t length,
             uint8_t* output) {
  // A length of 7 with width 4 gives one converted value and 3 bytes copied unchanged.
  size_t count = length / width;
  if (count > 0) QRPR1_ConvertArray(drep, type, source, output, static_cast<uint32_t>(count));
  std::memcpy(output + count * width, source + count * width, length - count * width);
}

}  // namespace

JQXCode translate_input_output(uint32_t drep, uint16_t type, const uint8_t* source, uint16_t length,
                               uint8_t** output) {
  // The position moves on before the switch, so each return leaves it behind the column, also for
  // a type that is only copied.
  uint8_t* out = *output;
  *output = out + length;
  switch (type) {
    case 2:
    case 500:
    case 501:
      Convert(drep, kShort, 2, source, length, out);
      return 0;
    case 4:
    case 456:
    case 457:
    case 496:
    case 497:
      Convert(drep, kLong, 4, source, length, out);
      return 0;
    case 448:
    case 449:
    case 452:
    case 453:
      QRPR1_ConvertArray(drep, kCharacters, source, out, length);
      return 0;
    case 460:
    case 461: {
      // The length word in our order, then its characters translated, all inside the
      // column: a length past the column takes only what the column holds.
      if (length < 2) {
        // Too short for a length word, so the 0 or 1 bytes are copied.
        std::memcpy(out, source, length);
        return 0;
      }
      uint16_t text = SwapsIntegers(drep) ? static_cast<uint16_t>(source[0] << 8 | source[1])
                                          : static_cast<uint16_t>(source[1] << 8 | source[0]);
      std::memcpy(out, &text, 2);
      QRPR1_ConvertArray(drep, kCharacters, source + 2, out + 2, static_cast<uint32_t>(length - 2));
      return 0;
    }
    case 480:
    case 481:
      // By the column's width: 4-byte values as 4-byte, 8-byte values as 8-byte.
      if (length % 8 == 0)
        Convert(drep, kLongFloat, 8, source, length, out);
      else
        Convert(drep, kShortFloat, 4, source, length, out);
      return 0;
    case 0:
    case 3:
    case 1008:
    case 1018:
    case 1019:
    case 1022:
    case 1023:
      std::memcpy(out, source, length);
      return 0;
    default:
      std::memcpy(out, source, length);
      return JQX_InvalidDataType;
  }
}

JQXCode QYSConvertRows(uint32_t drep, const std::vector<QYSColumnType>& columns, uint32_t rowSize,
                       uint32_t rowCount, const uint8_t* input, size_t inputLength, uint8_t* output,
                       size_t outputLength) {
  size_t used = 0;
  for (const QYSColumnType& c : columns) used += c.datalen;
  // Columns may fill less than the row but not more: lengths 4 and 10 fit a rowSize of 16 and
  // leave 2 bytes over.
  if (columns.empty() || rowSize == 0 || used > rowSize) return JQX_SchemaFormatError;
  // Multiplied in 64 bits: 65536 rows of 65536 bytes would come out as 0 in 32 bits and pass for
  // an empty input.
  uint64_t bytes = static_cast<uint64_t>(rowSize) * rowCount;
  if (bytes != inputLength || bytes > outputLength) return JQX_ParmDataLengthError;
  JQXCode result = 0;
  for (uint32_t row = 0; row < rowCount; ++row) {
    const uint8_t* in = input + static_cast<size_t>(row) * rowSize;
    uint8_t* out = output + static_cast<size_t>(row) * rowSize;
    uint8_t* position = out;
    for (const QYSColumnType& c : columns) {
      // The code is remembered and the loop goes on, so one such column does not keep the others
      // from being converted.
      if (translate_input_output(drep, c.dsDType, in, c.datalen, &position) != 0)
        result = JQX_InvalidDataType;
      in += c.datalen;
    }
    // Bytes behind the last column come as they are.
    std::memcpy(position, in, rowSize - used);
  }
  return result;
}
