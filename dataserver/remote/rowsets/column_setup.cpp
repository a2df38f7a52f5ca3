// The columns of a rowset: from a column list, and which of them lie inside longer ones.
#include <cstring>

#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "qlbcore/qlbds.h"
#include "qrp/qrp.h"
#include "representation.h"
#include "rowset.h"

namespace {

// Builds a rowset's column descriptors from a received column list and marks the columns whose
// bytes lie inside another's. VRS12_PutColumnList checks and converts the list in place, fills the
// descriptors, then hands over to VRS1_ScanforOverlay, which indexes and compares them. The marks
// matter later, when rows in the plain variable format are converted column by column. The
// descriptors are built once: a later list only refreshes the count in the retrieval information.
RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

constexpr uint32_t kInteger32 = 7;
constexpr uint32_t kInteger16 = 5;
constexpr uint32_t kColumnEntry = 16;

// Both ranges are half open, so columns that merely touch do not overlap: offset 0 length 4
// against offset 4 length 4 fails on 4 < 4, while offset 4 length 2 lies within offset 0 length
// 10.
bool Overlap(const ColumnDescriptor& a, const ColumnDescriptor& b) {
  return a.rowOffset < b.rowOffset + b.currentLength && b.rowOffset < a.rowOffset + a.currentLength;
}

}  // namespace

extern "C" {

int32_t VRS1_ScanforOverlay(SQL1_HANDLE*, Rowset* rowset) {
  const int32_t count = static_cast<int32_t>(rowset->columnCount);
  if (rowset->elementIndex == nullptr && count > 0)
    rowset->elementIndex = static_cast<VRS_ElementIndexEntry*>(
        qlbdsmal(static_cast<uint32_t>(count) * sizeof(VRS_ElementIndexEntry), __FILE__, __LINE__));
  for (int32_t i = 0; i < count; ++i) {
    ColumnDescriptor& column = rowset->columns[i];
    // The index keeps pointers into the columns array, so that array must stay where it is while
    // the index is in use. Without storage for the index the marking still goes on.
    if (rowset->elementIndex != nullptr) rowset->elementIndex[i] = {column.columnId, &column};
    column.ops = &VRS_ColumnElement;
    // Comparing with earlier columns only meets each pair once and makes "later" in the tie rule
    // mean the higher index.
    for (int32_t j = 0; j < i; ++j) {
      ColumnDescriptor& earlier = rowset->columns[j];
      if (!Overlap(column, earlier)) continue;
      // The shorter lies inside; of two as long, the later.
      ColumnDescriptor& inner = earlier.currentLength < column.currentLength ? earlier : column;
      ColumnDescriptor& outer = &inner == &column ? earlier : column;
      inner.overlayMark = VRS_OVERLAID;
      if (qfn::RAS1_Level(&trace) & RAS1_FLOW)
        RAS1_Printf(&trace, __LINE__,
                    "Column at offset %d, length %d, Overlays Column at offset %d, length %d",
                    inner.rowOffset, inner.currentLength, outer.rowOffset, outer.currentLength);
    }
  }
  return 0;
}

int32_t VRS12_PutColumnList(unsigned char* list, SQL1_HANDLE* handle, Rowset* rowset, uint32_t drep,
                            uint32_t received, uint32_t* used) {
  if (received < 4) {
    RAS1_Printf(&trace, __LINE__, "Column list of %u bytes has no column count", received);
    return VRS_BAD_BUFFER;
  }
  const bool convert = !qlbreq::SameRepresentation(drep);
  // The count must be in this host's order before it is tested, as both the limit and the list's
  // length follow from it.
  if (convert) QRPR1_ConvertArray(drep, kInteger32, list, list, 1);
  const int32_t count = static_cast<int32_t>(qfn::LoadLE32(list));
  if (count < 0 || count > VRS_LARGEST_COLUMN_COUNT) {
    RAS1_Printf(&trace, __LINE__, "Column list of %d columns refused", count);
    return VRS_TOO_MANY_COLUMNS;
  }
  // Three columns need 4 + 16 * 3 = 52 bytes. The limit of 255 tested above keeps this sum far
  // from overflowing.
  const uint32_t length = 4 + kColumnEntry * static_cast<uint32_t>(count);
  if (length > received) {
    RAS1_Printf(&trace, __LINE__, "Column list of %d columns passes the %u bytes received", count,
                received);
    return VRS_BAD_BUFFER;
  }
  for (int32_t i = 0; i < count && convert; ++i) {
    unsigned char* entry = list + 4 + kColumnEntry * i;
    // An entry is two 32-bit words followed by four 16-bit ones, and each group is converted at
    // its own width.
    QRPR1_ConvertArray(drep, kInteger32, entry, entry, 2);
    QRPR1_ConvertArray(drep, kInteger16, entry + 8, entry + 8, 4);
  }
  *used = length;
  rowset->retrieval[0] = static_cast<uint32_t>(count);
  if (rowset->columns != nullptr || count == 0) return 0;

  const uint32_t room = 2 * static_cast<uint32_t>(count) * sizeof(ColumnDescriptor);
  rowset->columns = static_cast<ColumnDescriptor*>(qlbdsmal(room, __FILE__, __LINE__));
  if (rowset->columns == nullptr) {
    RAS1_Printf(&trace, __LINE__, "Storage allocation for PutColumnList failed - Status = %d",
                VRS_NO_STORAGE);
    return VRS_NO_STORAGE;
  }
  std::memset(rowset->columns, 0, room);
  rowset->columnCount = static_cast<uint32_t>(count);
  for (int32_t i = 0; i < count; ++i) {
    const unsigned char* entry = list + 4 + kColumnEntry * i;
    ColumnDescriptor& column = rowset->columns[i];
    const int32_t columnLength = static_cast<int32_t>(qfn::LoadLE32(entry));
    const uint32_t flags = qfn::LoadLE32(entry + 4);
    column.currentLength = columnLength;
    column.declaredLength = static_cast<int16_t>(columnLength);
    // Without the whole-flags option a flags word of exactly 1 becomes the varying flag and any
    // other value becomes 0, so a UTF-8 flag in the list survives only with that option.
    column.columnFlags = (rowset->options & VRS_WHOLE_COLUMN_FLAGS) != 0 ? flags
                         : flags == 1                                    ? VRS_COLUMN_VARYING
                                                                         : 0;
    column.sqlType = static_cast<int16_t>(qfn::LoadLE16(entry + 8));
    column.rowOffset = static_cast<int16_t>(qfn::LoadLE16(entry + 10));
    column.secondValue = static_cast<int16_t>(qfn::LoadLE16(entry + 12));
    column.columnId = qfn::LoadLE16(entry + 14);
  }
  return VRS1_ScanforOverlay(handle, rowset);
}

}  // extern "C"
