// A rowset's making and giving up, and the operations that only read or note its state.
#include <cstddef>
#include <cstring>

#include "qlbcore/qlbds.h"
#include "rowset.h"

namespace {

// Builds a rowset as one zeroed block, marked with this eye-catcher and given an alias, which
// VRS_RowsetOfTag later turns back into the rowset. Columns and row buffer are not allocated here:
// their pointers start out null, and destruction accepts them null or filled. Querying, skipping
// and reading an element make no cursor call; they copy, add to or point at what the structures
// already hold.
constexpr char kEyeCatcher[4] = {'R', 'S', 'D', 'S'};

void Free(void* block) {
  if (block != nullptr) qlbdsfre(block, __FILE__, __LINE__);
}

}  // namespace

extern "C" {

int32_t VRS11_CreateRowset(void*, const uint32_t* options, SQL1_HANDLE cursorHandle, void* cursor,
                           SQL1_HANDLE* handle) {
  auto* rowset = static_cast<Rowset*>(qlbdsmal(sizeof(Rowset), __FILE__, __LINE__));
  if (rowset == nullptr) return VRS_NO_STORAGE;
  std::memset(rowset, 0, sizeof *rowset);
  std::memcpy(rowset->eyeCatcher, kEyeCatcher, sizeof kEyeCatcher);
  rowset->aliasNumber = VRS_ALIVE;
  rowset->ops = &VRS_RowsetOps;
  if (options != nullptr) rowset->options = *options;
  rowset->cursorHandle = cursorHandle;
  rowset->cursor = cursor;
  handle->number = static_cast<int16_t>(VRS_ALIVE);
  handle->version = 0;
  handle->object = reinterpret_cast<SQL1_ObjectHeader*>(rowset);
  // On failure the block is freed and the handle's object cleared, so the caller is not left with
  // a pointer to freed storage.
  if (const int32_t status = qlbdsbah(&rowset->rowsetAlias, handle); status != 0) {
    rowset->aliasNumber = VRS_GIVEN_UP;
    Free(rowset);
    handle->object = nullptr;
    return status;
  }
  return 0;
}

int32_t VRS11_DestroyRowset(SQL1_HANDLE*, Rowset* rowset) {
  qlbdsrah(rowset->rowsetAlias);
  rowset->aliasNumber = VRS_GIVEN_UP;
  Free(rowset->rowBuffer);
  Free(rowset->columns);
  Free(rowset->elementIndex);
  Free(rowset);
  return 0;
}

int32_t VRS11_QueryRowset(SQL1_HANDLE*, Rowset* rowset, uint32_t* information) {
  std::memcpy(information, rowset->retrieval, sizeof rowset->retrieval);
  return 0;
}

int32_t VRS11_SkipRows(SQL1_HANDLE*, Rowset* rowset, int32_t count) {
  // Skips add up: 3 and then 2 on a new rowset leave 5 pending, until VRS11_ResetCursor sets the
  // sum back to 0.
  rowset->pendingSkip += count;
  return 0;
}

int32_t VRS11_GetElementValue(SQL1_HANDLE*, ColumnDescriptor* column, unsigned char** value,
                              int32_t* length) {
  *value = column->value;
  *length = column->currentLength;
  return 0;
}

Rowset* VRS_RowsetOfTag(uint32_t tag, SQL1_HANDLE* handle) {
  if (qlbdsbha(tag, handle, kEyeCatcher, offsetof(Rowset, rowsetAlias)) != 0) return nullptr;
  auto* rowset = reinterpret_cast<Rowset*>(handle->object);
  // A tag that resolves is still refused when the handle's number differs from the one the rowset
  // holds.
  return rowset->aliasNumber == static_cast<uint16_t>(handle->number) ? rowset : nullptr;
}

}  // extern "C"
