// Row buffers from a server of another representation, translated in place column by
// column through the request base's value conversion. Every count, offset and length is
// held to the buffer and to its row before it is used.
#include <cstring>

#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "qlbcore/sqlda.h"
#include "qrp/qrp.h"
#include "representation.h"
#include "rowset.h"

namespace {

// Turns a received row buffer into this host's representation, in place, so that row fetching can
// read its counts, offsets and lengths directly. VRS11_TranslateBuffer settles the format first; a
// buffer from a like host needs at most its header noted, and any other goes through a
// RowTranslation. That walks the rows in order, converting each count, offset or length before
// using it to find the next bytes. A buffer must pass through once only, since a second pass would
// convert values already converted.
RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

constexpr uint32_t kInteger32 = 7;
constexpr uint32_t kInteger16 = 5;
constexpr int32_t kSmallIntegerType = 500;
constexpr uint32_t kHeader = 16;
constexpr uint16_t kOffsetIndexedBit = 0x8000;

int32_t Refuse(const char* what, uint32_t row, uint32_t at, uint32_t length) {
  RAS1_Printf(&trace, __LINE__, "Row buffer refused: %s, row %u at %u of %u bytes", what, row, at,
              length);
  return VRS_BAD_BUFFER;
}

// UTF-8 columns keep their bytes as sent; they are translated into the request's code page only
// when a row is delivered.
bool Converted(const ColumnDescriptor& column) {
  return (column.columnFlags & VRS_COLUMN_UTF8) == 0;
}

class RowTranslation {
 public:
  RowTranslation(Rowset* rowset, uint32_t drep, unsigned char* buffer, uint32_t length)
      : rowset_(*rowset),
        drep_(drep),
        buffer_(buffer),
        length_(length),
        columns_(rowset->columns == nullptr ? 0 : rowset->columnCount) {}

  int32_t Variable() {
    if (length_ < kHeader) return Refuse("no header", 0, 0, length_);
    // Converts the flags, the row count and the row length, three 16-bit words from byte 4. This
    // has to precede NoteHeader, which reads the first two in this host's order.
    QRPR1_ConvertArray(drep_, kInteger16, buffer_ + 4, buffer_ + 4, 3);
    const int32_t rows = NoteHeader();
    const uint32_t rowLength = qfn::LoadLE16(buffer_ + 8);
    if (rows < 0) return Refuse("negative row count", 0, 0, length_);
    // With no columns known, the header is converted and the rows stay as they came.
    if (columns_ == 0) return 0;
    uint32_t at = kHeader;
    for (int32_t row = 0; row < rows; ++row) {
      // Each row function moves the position on by the row's length, but only when the whole row
      // was good.
      const int32_t status = (rowset_.formatFlags & VRS_OFFSET_INDEXED) != 0
                                 ? OffsetIndexedRow(row, &at)
                                 : PlainRow(row, rowLength, &at);
      if (status != 0) return status;
    }
    return 0;
  }

  int32_t LengthPrefixed() {
    if (length_ < 4) return Refuse("no row count", 0, 0, length_);
    QRPR1_ConvertArray(drep_, kInteger32, buffer_, buffer_, 1);
    const int32_t rows = static_cast<int32_t>(qfn::LoadLE32(buffer_));
    if (rows < 0) return Refuse("negative row count", 0, 0, length_);
    if (columns_ == 0) return 0;
    uint32_t at = 4;
    for (int32_t row = 0; row < rows; ++row) {
      for (uint32_t i = 0; i < columns_; ++i) {
        if (length_ - at < 4) return Refuse("value length past the end", row, at, length_);
        // The length must be converted before it is read, as it decides where the next value
        // starts.
        QRPR1_ConvertArray(drep_, kInteger32, buffer_ + at, buffer_ + at, 1);
        const int32_t n = static_cast<int32_t>(qfn::LoadLE32(buffer_ + at));
        at += 4;
        // A negative length has no value bytes behind it, so the next column's length follows at
        // once.
        const uint32_t bytes = n < 0 ? 0 : static_cast<uint32_t>(n);
        if (bytes > length_ - at) return Refuse("value past the end", row, at, length_);
        const ColumnDescriptor& column = rowset_.columns[i];
        if (Converted(column) && bytes > 0) qlbconv(drep_, column.sqlType, buffer_ + at, bytes);
        at += bytes;
      }
    }
    return 0;
  }

  // The header of a variable-format buffer in this host's representation: its row count
  // becomes the first word, its flag the rowset's.
  int32_t NoteHeader() {
    if ((qfn::LoadLE16(buffer_ + 4) & kOffsetIndexedBit) != 0)
      rowset_.formatFlags |= VRS_OFFSET_INDEXED;
    // The count is a signed 16-bit number widened to 32 bits: 0xFFFF becomes -1, which the callers
    // of this format treat as a bad count.
    const int32_t rows = static_cast<int16_t>(qfn::LoadLE16(buffer_ + 6));
    // Overwrites the -1 mark, so that fetching finds a 32-bit row count at the buffer's start in
    // both formats.
    std::memcpy(buffer_, &rows, 4);
    return rows;
  }

 private:
  int32_t OffsetIndexedRow(int32_t row, uint32_t* at) {
    const uint32_t start = *at;
    const uint32_t table = (columns_ + 1) * 2;
    if (table > length_ - start) return Refuse("offsets past the end", row, start, length_);
    unsigned char* offsets = buffer_ + start;
    // The whole table, one word more than there are columns, is converted first, because the row's
    // length is its last word.
    for (uint32_t i = 0; i <= columns_; ++i) qlbconv(drep_, kSmallIntegerType, offsets + 2 * i, 2);
    const uint32_t rowLength = qfn::LoadLE16(offsets + 2 * columns_);
    if (rowLength < table || rowLength > length_ - start)
      return Refuse("row length past the end", row, start, length_);
    for (uint32_t i = 0; i < columns_; ++i) {
      const ColumnDescriptor& column = rowset_.columns[i];
      uint32_t offset = qfn::LoadLE16(offsets + 2 * i);
      // A fixed column takes its length from the descriptor; a varying one replaces it below with
      // the length stored ahead of its value.
      uint32_t bytes = column.currentLength < 0 ? 0 : static_cast<uint32_t>(column.currentLength);
      if ((column.columnFlags & VRS_COLUMN_VARYING) != 0) {
        if (offset > rowLength || rowLength - offset < 2)
          return Refuse("varying length past the row", row, start + offset, length_);
        // The prefix is converted here by itself, and the value conversion below starts two bytes
        // later and leaves it alone.
        QRPR1_ConvertArray(drep_, kInteger16, offsets + offset, offsets + offset, 1);
        const int16_t n = static_cast<int16_t>(qfn::LoadLE16(offsets + offset));
        bytes = n < 0 ? 0 : static_cast<uint32_t>(n);
        offset += 2;
      }
      if (offset > rowLength || bytes > rowLength - offset)
        return Refuse("value past the row", row, start + offset, length_);
      if (Converted(column) && bytes > 0) qlbconv(drep_, column.sqlType, offsets + offset, bytes);
    }
    *at = start + rowLength;
    return 0;
  }

  int32_t PlainRow(int32_t row, uint32_t rowLength, uint32_t* at) {
    const uint32_t start = *at;
    if (rowLength == 0 || rowLength > length_ - start)
      return Refuse("row past the end", row, start, length_);
    for (uint32_t i = 0; i < columns_; ++i) {
      const ColumnDescriptor& column = rowset_.columns[i];
      // An overlaid column's bytes belong to a longer column too, and converting both would
      // convert the shared bytes twice.
      if (column.overlayMark == VRS_OVERLAID || !Converted(column)) continue;
      const int64_t offset = column.rowOffset;
      const int64_t bytes = column.currentLength;
      // The sum is formed in 64 bits, so a large length cannot wrap past the test. Offset 12 with
      // length 8 just fits a row of 20 bytes.
      if (offset < 0 || bytes < 0 || offset + bytes > rowLength)
        return Refuse("column past the row", row, start, length_);
      if (bytes > 0)
        qlbconv(drep_, column.sqlType, buffer_ + start + offset, static_cast<uint32_t>(bytes));
    }
    *at = start + rowLength;
    return 0;
  }

  Rowset& rowset_;
  uint32_t drep_;
  unsigned char* buffer_;
  uint32_t length_;
  uint32_t columns_;
};

}  // namespace

extern "C" int32_t VRS11_TranslateBuffer(SQL1_HANDLE*, Rowset* rowset, uint32_t drep,
                                         unsigned char* buffer, uint32_t length) {
  RowTranslation translation(rowset, drep, buffer, length);
  // -1 reads the same in either byte order: the sender's mark of the variable format.
  if (length >= 4 && static_cast<int32_t>(qfn::LoadLE32(buffer)) == -1)
    rowset->formatFlags |= VRS_VARIABLE_FORMAT;
  // Goes by the rowset's flag rather than this buffer's mark, so once one buffer was in the
  // variable format, later ones are read that way too.
  const bool variable = (rowset->formatFlags & VRS_VARIABLE_FORMAT) != 0;
  if (qlbreq::SameRepresentation(drep)) {
    // Between like hosts a length-prefixed buffer is ready as it stands. The variable format still
    // needs its row count moved to the front and its offset flag noted.
    if (!variable) return 0;
    if (length < kHeader) return Refuse("no header", 0, 0, length);
    translation.NoteHeader();
    return 0;
  }
  return variable ? translation.Variable() : translation.LengthPrefixed();
}
