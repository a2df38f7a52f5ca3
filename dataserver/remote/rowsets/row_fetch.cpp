// Fetching rows: pending skips, a new buffer from the cursor when this one is used up, and
// the delivery of one row into the caller's SQLDA in the buffer's layout. Every count,
// offset and length is held to the bytes the buffer received and to its row first.
#include <algorithm>
#include <cstring>

#include "column_nls.h"
#include "cursor_calls.h"
#include "qfn/ras1.h"
#include "qlbcore/request.h"
#include "qlbcore/sqlda.h"
#include "rowset.h"

using namespace qlbreq::rowsets;

namespace {

// Delivers one row per call from the rowset's buffer. VRS11_GetRow first works off pending skips,
// then steps the current row, calls Fetch when the buffer holds no further row, and leaves the row
// to a RowDelivery, which picks one of three layouts by the format flags. The row position,
// current row, row count and buffer length in the rowset carry the state from call to call.
// Untranslated values are handed out as pointers into the row buffer, so they hold only until the
// next fetch reuses it; translated ones are written to the area the variable already points at.
RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

constexpr uint32_t kVariableHeader = 16;
constexpr uint32_t kRowCount = 4;
constexpr uint16_t kNlsCharacter = 1014;
constexpr uint16_t kNlsCharacterNullable = 1015;

// The indicators every delivered variable points at; nobody writes through them.
const int16_t kNotNull = 0;
const int16_t kNull = -1;
int16_t* Indicator(const int16_t& value) { return const_cast<int16_t*>(&value); }

// Values in a row can start at odd addresses, so they are copied out rather than read through a
// cast pointer. The bytes are taken in this host's order.
uint16_t Load16(const unsigned char* at) {
  uint16_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
int32_t Load32(const unsigned char* at) {
  int32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

int32_t Refuse(const char* what, const Rowset& rowset, uint32_t at) {
  RAS1_Printf(&trace, __LINE__, "Row refused: %s, row %d at %u of %u bytes", what,
              rowset.currentRow, at, rowset.bufferLength);
  return VRS_BAD_BUFFER;
}

bool Utf8(const ColumnDescriptor& column) { return (column.columnFlags & VRS_COLUMN_UTF8) != 0; }
bool Varying(const ColumnDescriptor& column) {
  return (column.columnFlags & VRS_COLUMN_VARYING) != 0;
}

// One row at the rowset's row position, delivered into the SQLDA or, without one, only
// passed over; the row position then stands at the next row.
class RowDelivery {
 public:
  // Missing columns or a missing SQLDA become counts of 0, so the loops below need no null checks
  // of their own.
  RowDelivery(Rowset& rowset, const ColumnTranslation& translation, SQL1_Sqlda* sqlda)
      : rowset_(rowset),
        translation_(translation),
        sqlda_(sqlda),
        columns_(rowset.columns == nullptr ? 0 : rowset.columnCount),
        variables_(sqlda == nullptr ? 0 : sqlda->header.sqld) {}

  // A position exactly at the buffer's end passes here, and the layout's own check of the
  // remaining bytes decides. The offset-indexed flag counts only together with the variable
  // format.
  int32_t Row() {
    if (rowset_.rowPosition < rowset_.rowBuffer ||
        rowset_.rowPosition > rowset_.rowBuffer + rowset_.bufferLength)
      return Refuse("row position outside the buffer", rowset_, 0);
    if ((rowset_.formatFlags & VRS_VARIABLE_FORMAT) == 0) return LengthPrefixed();
    if ((rowset_.formatFlags & VRS_OFFSET_INDEXED) != 0) return OffsetIndexed();
    return PlainVariable();
  }

 private:
  uint32_t At() const { return static_cast<uint32_t>(rowset_.rowPosition - rowset_.rowBuffer); }
  // Cannot wrap below zero at the start of a row, because Row has already held the position to the
  // buffer.
  uint32_t Remaining() const { return rowset_.bufferLength - At(); }
  SQL1_Sqlvar* Variable(uint32_t i) { return i < variables_ ? &sqlda_->sqlvar[i] : nullptr; }

  // A translated column's value into the variable's area; its status is the row's
  // latest translation problem.
  void Translate(const ColumnDescriptor& column, const unsigned char* value, int32_t length,
                 SQL1_Sqlvar& var, int32_t* outputLength) {
    const bool varying = Varying(column);
    // A varying column's declared length includes its 2-byte length prefix, so the output capacity
    // is two less: 34 declared leaves 32 for characters.
    const TranslatedValue request{column.name,
                                  32,
                                  column.declaredLength,
                                  column.sqlType,
                                  value,
                                  length,
                                  var.sqldata,
                                  varying ? column.declaredLength - 2 : column.declaredLength,
                                  varying ? 0u : kFixedCharacterOptions};
    const int32_t status = TranslateValue(translation_, request, outputLength);
    // A failed value does not stop the row. The remaining columns are still delivered, and the
    // status is returned at the end.
    if (status != 0) problem_ = status;
    // A varying value gets a closing zero only when there is room: 10 bytes in a capacity of 32
    // put it at index 10, while 32 bytes leave none.
    if (varying && status == 0 && *outputLength < request.capacity) var.sqldata[*outputLength] = 0;
  }

  bool Translated(const ColumnDescriptor& column) const {
    return translation_.applies && Utf8(column);
  }

  int32_t OffsetIndexed() {
    // A row opens with one 16-bit offset per column, counted from the row's start, and then its
    // own length. Three columns make a table of 8 bytes with the row length at byte 6.
    const uint32_t table = (columns_ + 1) * 2;
    if (table > Remaining()) return Refuse("offsets past the end", rowset_, At());
    unsigned char* row = rowset_.rowPosition;
    const uint32_t rowLength = Load16(row + 2 * columns_);
    // A row must at least hold its own table, which also guarantees that the position moves
    // forward.
    if (rowLength < table || rowLength > Remaining())
      return Refuse("row length past the end", rowset_, At());
    for (uint32_t i = 0; i < columns_; ++i) {
      ColumnDescriptor& column = rowset_.columns[i];
      uint32_t offset = Load16(row + 2 * i);
      int32_t length = column.currentLength;
      if (Varying(column)) {
        // The offset is tested before the subtraction, which would otherwise wrap. In a row of 20
        // bytes, offset 19 leaves one byte, too few for the length prefix.
        if (offset > rowLength || rowLength - offset < 2)
          return Refuse("varying length past the row", rowset_, At() + offset);
        length = static_cast<int16_t>(Load16(row + offset));
        offset += 2;
      }
      const uint32_t bytes = length < 0 ? 0 : static_cast<uint32_t>(length);
      if (offset > rowLength || bytes > rowLength - offset)
        return Refuse("value past the row", rowset_, At() + offset);
      column.value = row + offset;
      // Only varying columns take a new length from the row. A fixed column's length is not in the
      // row, so the descriptor must keep it for the rows that follow.
      if (Varying(column)) column.currentLength = length;
      SQL1_Sqlvar* var = Variable(i);
      if (var == nullptr) continue;
      if (Translated(column)) {
        int32_t out = 0;
        Translate(column, row + offset, static_cast<int32_t>(bytes), *var, &out);
        var->sqllen = static_cast<uint16_t>(Varying(column) ? out : column.declaredLength);
        if (Varying(column)) column.currentLength = out;
      } else {
        var->sqldata = row + offset;
        // For a fixed column sqllen stays as the caller set it.
        if (Varying(column)) var->sqllen = static_cast<uint16_t>(bytes);
      }
      var->sqlind = Indicator(kNotNull);
    }
    // Moved only after every column has passed, so a refused row leaves the position at its start.
    rowset_.rowPosition = row + rowLength;
    return problem_;
  }

  int32_t PlainVariable() {
    // In this layout all rows share one length, kept in the buffer's header. The loop goes by the
    // SQLDA's variables and their own offsets, not by the column descriptors, so without an SQLDA
    // only the position moves.
    const uint32_t rowLength = Load16(rowset_.rowBuffer + 8);
    // A length of zero is refused because the position would never leave the row.
    if (rowLength == 0 || rowLength > Remaining()) return Refuse("row past the end", rowset_, At());
    unsigned char* row = rowset_.rowPosition;
    for (uint32_t i = 0; i < variables_; ++i) {
      SQL1_Sqlvar& var = sqlda_->sqlvar[i];
      const uint32_t offset = var.columnOffset;
      if (offset > rowLength || var.sqllen > rowLength - offset)
        return Refuse("variable past the row", rowset_, At() + offset);
      if (translation_.applies &&
          (var.sqltype == kNlsCharacter || var.sqltype == kNlsCharacterNullable)) {
        const TranslatedValue request{
            var.name,   30,          var.sqllen,       var.sqltype,           row + offset,
            var.sqllen, var.sqldata, var.columnLength, kFixedCharacterOptions};
        int32_t out = 0;
        if (const int32_t status = TranslateValue(translation_, request, &out); status != 0)
          problem_ = status;
      } else {
        var.sqldata = row + offset;
      }
      var.sqlind = Indicator(kNotNull);
    }
    rowset_.rowPosition = row + rowLength;
    return problem_;
  }

  int32_t LengthPrefixed() {
    unsigned char* at = rowset_.rowPosition;
    const unsigned char* end = rowset_.rowBuffer + rowset_.bufferLength;
    // The row has no total length, so every column must be walked to find the next row, even those
    // without a variable. Lengths 4, -1 and 2 take 8 + 4 + 6 = 18 bytes.
    for (uint32_t i = 0; i < columns_; ++i) {
      if (end - at < 4) return Refuse("value length past the end", rowset_, At());
      const int32_t length = Load32(at);
      at += 4;
      const uint32_t bytes = length < 0 ? 0 : static_cast<uint32_t>(length);
      if (bytes > static_cast<uint32_t>(end - at))
        return Refuse("value past the end", rowset_, At());
      ColumnDescriptor& column = rowset_.columns[i];
      column.value = at;
      // The stored length is kept with its sign, although a negative one occupies no bytes in the
      // row.
      column.currentLength = length;
      if (SQL1_Sqlvar* var = Variable(i)) Deliver(column, at, length, *var);
      at += bytes;
    }
    rowset_.rowPosition = at;
    return problem_;
  }

  void Deliver(const ColumnDescriptor& column, unsigned char* value, int32_t length,
               SQL1_Sqlvar& var) {
    // A length of zero or less is delivered as null. A translated variable keeps its sqldata,
    // since that is the output area later rows are written to.
    if (length < 1) {
      var.sqllen = 0;
      var.sqlind = Indicator(kNull);
      if (!Translated(column)) var.sqldata = nullptr;
      return;
    }
    var.sqlind = Indicator(kNotNull);
    if (!Translated(column)) {
      var.sqldata = value;
      var.sqllen = static_cast<uint16_t>(length);
      return;
    }
    // The stored length of a fixed column may pass the area it was translated into.
    int32_t out = 0;
    Translate(column, value, length, var, &out);
    // A fixed column stored with 40 bytes and declared with 32 reports 32, whatever length the
    // translation gave.
    var.sqllen = static_cast<uint16_t>(
        Varying(column) ? out : std::max(0, std::min<int32_t>(length, column.declaredLength)));
  }

  Rowset& rowset_;
  const ColumnTranslation& translation_;
  SQL1_Sqlda* sqlda_;
  uint32_t columns_;
  uint32_t variables_;
  int32_t problem_ = 0;
};

// A new buffer from the cursor; the row position then stands at its first row.
int32_t Fetch(Rowset& rowset) {
  if (rowset.rowBuffer == nullptr) {
    RAS1_Printf(&trace, __LINE__, "Rowset fetched before it was made ready");
    return VRS_BAD_BUFFER;
  }
  uint32_t length = rowset.bufferCapacity;
  // Cleared before the call, so a status found afterwards belongs to this buffer.
  rowset.bufferStatus = 0;
  const int32_t status = CursorSendBuffer(rowset, rowset.rowsetAlias, rowset.rowBuffer, &length);
  // Kept beyond this call: 510 still brings rows, and it tells later calls not to ask the cursor
  // again once they are used up.
  rowset.lastSendStatus = status;
  rowset.buffersReceived += 1;
  // The reported length is held to the storage really taken, since all later bounds checks rest on
  // it.
  rowset.bufferLength = std::min(length, rowset.rowBufferRoom);
  // Set to zero before the tests below, so a failed fetch leaves no rows to deliver.
  rowset.rowsInBuffer = 0;
  if (status != 0 && status != VRS_LAST_BUFFER) return status;
  if (rowset.bufferStatus != 0) return rowset.bufferStatus;
  // Read after the call, because translating a buffer can set the flag.
  const bool variable = (rowset.formatFlags & VRS_VARIABLE_FORMAT) != 0;
  const uint32_t first = variable ? kVariableHeader : kRowCount;
  // Fewer than four bytes count as a buffer of no rows.
  const int32_t rows = rowset.bufferLength < kRowCount ? 0 : Load32(rowset.rowBuffer);
  if (rows < 0 || (rows > 0 && rowset.bufferLength < first))
    return Refuse("row count without its header", rowset, 0);
  rowset.rowsInBuffer = rows;
  if (rows == 0) return rowset.retrieval[1] == 0 ? VRS_NO_MORE_ROWS : VRS_EMPTY_BUFFER;
  rowset.currentRow = 1;
  rowset.rowPosition = rowset.rowBuffer + first;
  return 0;
}

int32_t SkipPending(Rowset& rowset, const ColumnTranslation& translation) {
  // The current row is the last one delivered. At row 3 of 10, skipping 5 gives -2 and stays in
  // this buffer; skipping 12 gives 5, the rows the cursor must pass over after the 7 left here.
  // The sum is 64 bits wide so that a large skip cannot overflow.
  const int64_t beyond =
      int64_t{rowset.currentRow} + rowset.pendingSkip - int64_t{rowset.rowsInBuffer};
  if (beyond > 0) {
    if (rowset.lastSendStatus == VRS_LAST_BUFFER) return VRS_NO_MORE_ROWS;
    if (const int32_t status = CursorSkip(rowset, static_cast<int32_t>(beyond)); status != 0)
      return status;
    if (const int32_t status = Fetch(rowset); status != 0) return status;
    // Fetch leaves the current row at 1, but the caller adds one before delivering, so it goes
    // back to 0.
    rowset.currentRow = 0;
    rowset.pendingSkip = 0;
    return 0;
  }
  for (; rowset.pendingSkip > 0; --rowset.pendingSkip) {
    // Without an SQLDA nothing is translated or handed out; the row is only measured and passed.
    // The count drops row by row, so a refusal leaves the rows still to be skipped.
    RowDelivery pass(rowset, translation, nullptr);
    if (const int32_t status = pass.Row(); status == VRS_BAD_BUFFER) return status;
    rowset.currentRow += 1;
  }
  return 0;
}

}  // namespace

extern "C" int32_t VRS11_GetRow(SQL1_HANDLE*, Rowset* rowset, SQL1_Request* request,
                                SQL1_Sqlda* sqlda) {
  const ColumnTranslation translation = ColumnTranslation::Of(*rowset, request);
  if (rowset->pendingSkip > 0)
    if (const int32_t status = SkipPending(*rowset, translation); status != 0) return status;
  rowset->currentRow += 1;
  // The step comes before the test: after row 10 of 10 the current row is 11, which calls for a
  // new buffer, and Fetch then sets it to 1.
  if (rowset->currentRow > rowset->rowsInBuffer) {
    if (rowset->lastSendStatus == VRS_LAST_BUFFER) return VRS_NO_MORE_ROWS;
    if (const int32_t status = Fetch(*rowset); status != 0) return status;
  }
  RowDelivery delivery(*rowset, translation, sqlda);
  // A translation problem comes back only after the whole row is delivered, with the position
  // already at the next row.
  return delivery.Row();
}
