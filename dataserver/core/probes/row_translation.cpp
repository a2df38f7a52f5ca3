// Row translation of PutParm kind 2, column by column through the national-language
// library; nothing is written outside a column of the row buffer.
#include "row_translation.h"

#include <cstring>
#include <vector>

#include "host_calls.h"
#include "qfn/ras1.h"
#include "qlctext/nls2.h"

namespace qlbcore::probes {
namespace {

constexpr int16_t kVaryingUtf8 = 1018;
constexpr int32_t kLongestVaryingValue = 4000;
constexpr uint32_t kFixedOptions = NLS2_STRING_FILL | NLS2_STRING_TRAILING;
constexpr uint32_t kTraceDumps = RAS1_ERROR | RAS1_DETAIL;
constexpr int32_t kLengthField = 2;

int32_t RowLength(const PRB1_RequestContext& context) {
  return (context.flags & PRB1_FLAG_ALTERNATE_ROW) != 0 ? context.alternateRowLength
                                                        : context.rowLength;
}

bool ColumnsFit(const PRB1_ColumnTable* table, int32_t rowLength) {
  if (table == nullptr) return true;
  for (int16_t i = 0; i < table->count; ++i) {
    const PRB1_Column& column = table->column[i];
    if (static_cast<int32_t>(column.offset) + column.length > rowLength) return false;
    if (column.type == kVaryingUtf8 && column.length < kLengthField) return false;
  }
  return true;
}

int32_t Failure(RAS1_EPB* trace, const PRB1_RequestContext& context, int32_t nlsStatus,
                int32_t translated) {
  if (qfn::RAS1_Level(trace) & RAS1_ERROR)
    RAS1_Printf(trace, __LINE__,
                "NLS2_TranslateString error %d %d. codepage %d->%d status %d %.32s %p",
                static_cast<int>(nlsStatus), static_cast<int>(translated),
                static_cast<int>(context.codePage), NLS2_UTF_8, SQL1_NLS_FAILURE,
                TableName(context.sampleKey), static_cast<const void*>(&context));
  return SQL1_NLS_FAILURE;
}

int32_t Truncation(RAS1_EPB* trace, const PRB1_RequestContext& context, const PRB1_Column& column,
                   const unsigned char* in, int32_t inLength, int32_t consumed,
                   const unsigned char* out, int32_t outCapacity, int32_t translated) {
  const uint32_t level = qfn::RAS1_Level(trace);
  if (level & RAS1_ERROR)
    RAS1_Printf(trace, __LINE__,
                "NLS translate data truncation. table %.32s type=%d offset=%d codepage %d->%d "
                "in=%d/%d out=%d/%d status %d. %p",
                TableName(context.sampleKey), static_cast<int>(column.type),
                static_cast<int>(column.offset), static_cast<int>(context.codePage), NLS2_UTF_8,
                static_cast<int>(consumed), static_cast<int>(inLength),
                static_cast<int>(translated), static_cast<int>(outCapacity), SQL1_NLS_TRUNCATED,
                static_cast<const void*>(&context));
  if ((level & kTraceDumps) == kTraceDumps) {
    RAS1_Dump(trace, __LINE__, in, static_cast<size_t>(inLength), "input column");
    RAS1_Dump(trace, __LINE__, out, static_cast<size_t>(translated > 0 ? translated : 0),
              "output column");
  }
  return SQL1_NLS_TRUNCATED;
}

// One column from the row into the same place of the buffer.
int32_t TranslateColumn(RAS1_EPB* trace, const PRB1_RequestContext& context,
                        const PRB1_Column& column, const unsigned char* row) {
  const unsigned char* in = row + column.offset;
  unsigned char* out = context.rowBuffer + column.offset;
  const bool varying = column.type == kVaryingUtf8;
  int32_t status = SQL1_OK;
  int32_t inLength = column.length;
  int32_t capacity = column.length;
  if (varying) {
    uint16_t declared = 0;
    std::memcpy(&declared, in, sizeof declared);
    inLength = declared;
    capacity = column.length - kLengthField;
    if (inLength > kLongestVaryingValue || inLength > capacity) {
      if (qfn::RAS1_Level(trace) & RAS1_ERROR)
        RAS1_Printf(trace, __LINE__,
                    "NLS variable data length %d truncated to column defined length %d for NLS "
                    "conversion.",
                    static_cast<int>(inLength), static_cast<int>(capacity));
      inLength = capacity;
      status = SQL1_NLS_TRUNCATED;
    }
    in += kLengthField;
    out += kLengthField;
  }
  int32_t consumed = 0;
  int32_t nlsStatus = 0;
  int32_t translated = NLS2_TranslateString(NLS2_UTF_8, reinterpret_cast<char*>(out), capacity,
                                            static_cast<uint32_t>(context.codePage),
                                            reinterpret_cast<const char*>(in), inLength, &consumed,
                                            varying ? 0 : kFixedOptions, &nlsStatus);
  if (translated < 0 || translated > capacity) translated = translated < 0 ? 0 : capacity;
  if (varying) {
    const uint16_t length = static_cast<uint16_t>(translated);
    std::memcpy(out - kLengthField, &length, sizeof length);
    std::memset(out + translated, 0, static_cast<size_t>(capacity - translated));
  }
  if (nlsStatus == NLS2_BUFFER_OVERFLOW)
    return Truncation(trace, context, column, in, inLength, consumed, out, capacity, translated);
  if (nlsStatus > 0) return Failure(trace, context, nlsStatus, translated);
  return status;
}

}  // namespace

int32_t TranslateRow(const PRB1_RequestContext& context, const unsigned char* row) {
  static RAS1_EPB block = RAS1_EPB_INIT("QLB");
  RAS1_EPB* trace = &block;
  const int32_t length = RowLength(context);
  if (row == nullptr || context.rowBuffer == nullptr || length < 0 ||
      !ColumnsFit(context.columns, length)) {
    if (qfn::RAS1_Level(trace) & RAS1_ERROR)
      RAS1_Printf(trace, __LINE__, "Column table does not fit the row of %d bytes. table %.32s %p",
                  static_cast<int>(length), TableName(context.sampleKey),
                  static_cast<const void*>(&context));
    return SQL1_NLS_FAILURE;
  }
  // A row given in the buffer itself is translated from a copy.
  std::vector<unsigned char> copy;
  const unsigned char* source = row;
  if (row < context.rowBuffer + length && context.rowBuffer < row + length) {
    copy.assign(row, row + length);
    source = copy.data();
  }
  std::memmove(context.rowBuffer, source, static_cast<size_t>(length));
  if (context.columns == nullptr) return SQL1_OK;
  for (int16_t i = 0; i < context.columns->count; ++i) {
    if (int32_t status = TranslateColumn(trace, context, context.columns->column[i], source))
      return status;
  }
  return SQL1_OK;
}

}  // namespace qlbcore::probes
