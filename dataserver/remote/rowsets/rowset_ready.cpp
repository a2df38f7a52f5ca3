// Readying a rowset (its columns once, a retrieval every time), resetting its cursor and
// its attribute operations, all through the cursor's table.
#include <cstring>

#include "cursor_calls.h"
#include "qfn/ras1.h"
#include "qlbcore/qlbds.h"
#include "rowset.h"

using namespace qlbreq::rowsets;

namespace {

// Prepares a rowset for fetching: the columns are taken first and kept for later calls, then a
// retrieval is begun, the row buffer is sized from what it reports, and the row counters are
// cleared last. A failing step returns its status at once, so fields set by earlier steps keep
// their new values. Resetting and the attribute operations work on the same cursor and leave
// columns and buffer allocated as they are.
RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

constexpr uint32_t kSmallestServerBuffer = 4096;
constexpr uint32_t kDefaultCapacity = 8192;
constexpr uint32_t kNumberAttribute = 3;
constexpr uint32_t kFlagAttribute = 4;

int32_t TakeColumns(Rowset& rowset) {
  uint32_t count = 0;
  if (const int32_t status = CursorColumnCount(rowset, &count); status != 0) return status;
  rowset.retrieval[0] = count;
  // No columns counts as success; rowset.columns stays null, so the next VRS11_RowsetReady asks
  // for the count again.
  if (count == 0) return 0;
  if (count > VRS_LARGEST_COLUMN_COUNT) return VRS_TOO_MANY_COLUMNS;
  // Room for two descriptors per column: 5 columns take 10, all zeroed, while columnCount stays 5.
  // The limit was checked first, so the product is formed from a bounded count.
  const uint32_t room = 2 * count * sizeof(ColumnDescriptor);
  auto* columns = static_cast<ColumnDescriptor*>(qlbdsmal(room, __FILE__, __LINE__));
  if (columns == nullptr) return VRS_NO_STORAGE;
  std::memset(columns, 0, room);
  // A list that does not come leaves the rowset without columns, to be asked again.
  if (const int32_t status = CursorColumnList(rowset, columns); status != 0) {
    qlbdsfre(columns, __FILE__, __LINE__);
    return status;
  }
  rowset.columns = columns;
  rowset.columnCount = count;
  // A declared length of 0 is filled from the low 16 bits of the current length: 0x10014 gives
  // 0x14, which is 20.
  for (uint32_t i = 0; i < count; ++i)
    if (columns[i].declaredLength == 0)
      columns[i].declaredLength = static_cast<int16_t>(columns[i].currentLength & 0xFFFF);
  return 0;
}

// The row buffer holds at least the capacity; a larger one than it was taken with replaces
// it, since the server fills what the retrieval reported.
int32_t TakeRowBuffer(Rowset& rowset) {
  if (rowset.rowBuffer != nullptr && rowset.rowBufferRoom >= rowset.bufferCapacity) return 0;
  // The new buffer is obtained before the old one is freed, so when storage runs out the rowset
  // keeps its old buffer and the matching rowBufferRoom.
  auto* buffer = static_cast<unsigned char*>(qlbdsmal(rowset.bufferCapacity, __FILE__, __LINE__));
  if (buffer == nullptr) return VRS_NO_STORAGE;
  std::memset(buffer, 0, rowset.bufferCapacity);
  if (rowset.rowBuffer != nullptr) qlbdsfre(rowset.rowBuffer, __FILE__, __LINE__);
  rowset.rowBuffer = buffer;
  rowset.rowBufferRoom = rowset.bufferCapacity;
  return 0;
}

}  // namespace

extern "C" {

int32_t VRS11_RowsetReady(SQL1_HANDLE* handle, Rowset* rowset) {
  if (rowset->columns == nullptr) {
    if (const int32_t status = TakeColumns(*rowset); status != 0) return status;
    // Runs only in the call that took the columns, and not when the cursor reported none.
    if (rowset->columns != nullptr) VRS1_ScanforOverlay(handle, rowset);
  }
  rowset->lastSendStatus = 0;
  uint32_t size = 0;
  if (const int32_t status = CursorBeginRetrieval(*rowset, rowset->retrieval, &size); status != 0)
    return status;
  rowset->serverBufferSize = size;
  // A reported size of 1000 gives a capacity of 8192, while 5000 stays 5000; serverBufferSize
  // keeps the reported figure either way.
  rowset->bufferCapacity = size < kSmallestServerBuffer ? kDefaultCapacity : size;
  if (const int32_t status = TakeRowBuffer(*rowset); status != 0) return status;
  rowset->rowsInBuffer = 0;
  rowset->currentRow = 0;
  rowset->buffersReceived = 0;
  rowset->bufferLength = 0;
  return 0;
}

int32_t VRS11_ResetCursor(SQL1_HANDLE*, Rowset* rowset) {
  const int32_t status = CursorReset(*rowset);
  if (status != 0) return status;
  // Moves the position to the end of the buffered rows: with 10 rows held and row 3 current, it
  // becomes 10. A failed reset returns earlier and leaves position and pending skip alone.
  rowset->currentRow = rowset->rowsInBuffer;
  rowset->lastSendStatus = 0;
  rowset->pendingSkip = 0;
  return 0;
}

int32_t VRS11_GetAttributes(SQL1_HANDLE*, Rowset* rowset, SQL1_AttributeList* list,
                            uint32_t* length, void* values) {
  if (list == nullptr || list->count <= 0) {
    if (qfn::RAS1_Level(&trace) & RAS1_FLOW)
      RAS1_Printf(&trace, __LINE__, "No Rowset Attributes. %d", VRS_NO_ATTRIBUTES);
    return VRS_NO_ATTRIBUTES;
  }
  // The whole list is checked before the cursor is called, so one type other than 3 or 4 refuses
  // it with nothing fetched.
  for (int32_t i = 0; i < list->count; ++i) {
    const uint32_t type = static_cast<uint32_t>(list->pairs[i].code);
    if (type == kNumberAttribute || type == kFlagAttribute) continue;
    RAS1_Printf(&trace, __LINE__, "Invalid Rowset Attribute [%d/%d] type %d", i, list->count,
                list->pairs[i].code);
    return VRS_BAD_ATTRIBUTE;
  }
  const int32_t status = CursorGetAttributes(*rowset, list, length, values);
  if (status != 0) {
    RAS1_Printf(&trace, __LINE__, "Get Cursor Attribute error - %d", status);
    return status;
  }
  if (qfn::RAS1_Level(&trace) & RAS1_FLOW)
    for (int32_t i = 0; i < list->count; ++i)
      RAS1_Printf(&trace, __LINE__, "Rowset Attribute[%d/%d] type = %d, value = %d", i, list->count,
                  list->pairs[i].code, list->pairs[i].value);
  return 0;
}

int32_t VRS11_SetAttributes(SQL1_HANDLE*, Rowset* rowset, SQL1_AttributeList* list, uint32_t length,
                            void* values) {
  // The list goes on as given, without a type check here, and the cursor's status comes back
  // unchanged.
  return CursorSetAttributes(*rowset, list, length, values);
}

}  // extern "C"
