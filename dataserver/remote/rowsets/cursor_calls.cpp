// Calls through the remote cursor's handler table, each behind the alias check.
#include "cursor_calls.h"

#include "remote_objects.h"

namespace qlbreq::rowsets {

namespace {

// The cursor's handler in the slot, or null when the cursor is gone or the slot is empty.
template <typename Handler>
Handler Slot(Rowset& rowset, uint32_t slot) {
  const auto* cursor = static_cast<const RemoteObjectCommon*>(rowset.cursor);
  // The handle's number is cut to 16 bits to match the width of the alias kept in the cursor.
  if (cursor == nullptr || cursor->aliasNumber != static_cast<uint16_t>(rowset.cursorHandle.number))
    return nullptr;
  if (cursor->ops == nullptr || cursor->ops->table == nullptr) return nullptr;
  const auto* table = static_cast<const RemoteCursorTable*>(cursor->ops->table);
  // The table's own count may be smaller than the 18 entries declared here, so both bound the
  // slot: with a count of 14, slot 16 gives null, and with 18 it reads entries[15].
  if (slot == 0 || slot > table->count || slot > kCursorTableSlots) return nullptr;
  return reinterpret_cast<Handler>(table->entries[slot - 1]);
}

// The handler's type is built from the argument types passed in, after the handle and the cursor.
// The cast in Slot hides any mismatch from the compiler, so a wrapper's parameter types must be
// exactly those of the handler. A stale alias, a missing table and an empty slot all give the same
// status.
template <typename... Args>
int32_t Call(Rowset& rowset, uint32_t slot, Args... args) {
  using Handler = int32_t (*)(SQL1_HANDLE*, void*, Args...);
  Handler handler = Slot<Handler>(rowset, slot);
  if (handler == nullptr) return kStaleCursor;
  return handler(&rowset.cursorHandle, rowset.cursor, args...);
}

}  // namespace

int32_t CursorBeginRetrieval(Rowset& rowset, uint32_t* information, uint32_t* bufferSize) {
  return Call(rowset, kCursorBeginRetrieval, information, bufferSize);
}
int32_t CursorColumnCount(Rowset& rowset, uint32_t* count) {
  return Call(rowset, kCursorColumnCount, count);
}
int32_t CursorColumnList(Rowset& rowset, ColumnDescriptor* columns) {
  return Call(rowset, kCursorColumnList, columns);
}
int32_t CursorReset(Rowset& rowset) { return Call(rowset, kCursorReset); }
int32_t CursorSkip(Rowset& rowset, int32_t count) { return Call(rowset, kCursorSkip, count); }
// The handler gets the caller's length pointer itself, so what it stores there reaches the caller
// directly.
int32_t CursorSendBuffer(Rowset& rowset, uint32_t tag, unsigned char* buffer, uint32_t* length) {
  return Call(rowset, kCursorSendBuffer, tag, buffer, length);
}
int32_t CursorGetAttributes(Rowset& rowset, SQL1_AttributeList* list, uint32_t* length,
                            void* values) {
  return Call(rowset, kCursorGetAttributes, list, length, values);
}
// Here length goes by value, while the reading call passes a pointer; the deduced handler type
// differs accordingly.
int32_t CursorSetAttributes(Rowset& rowset, SQL1_AttributeList* list, uint32_t length,
                            void* values) {
  return Call(rowset, kCursorSetAttributes, list, length, values);
}

}  // namespace qlbreq::rowsets
