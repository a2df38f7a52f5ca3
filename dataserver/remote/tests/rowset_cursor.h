// A remote cursor for rowset tests: its handler table serves column lists, retrievals and
// row buffers scripted by the test, the buffers placed through the row-buffer conversion
// as from a server of the given representation, and it counts every call.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "qlbreq/transmit.h"
#include "remote_objects.h"
#include "rowset.h"
#include "wire_records.h"

// Plays the remote cursor that a rowset calls through a handler table. The rowset reaches the
// functions below by way of common.ops; they get the cursor as an untyped pointer, and Of turns it
// back into the ScriptedCursor whose fields hold the answers. A test fills in columns, buffers and
// statuses, then makes the rowset and fetches, and Send moves nextBuffer on by one with each
// buffer it places. The rowset keeps the cursor's address, so the cursor has to outlive it.
struct ScriptedCursor {
  RemoteObjectCommon common{};
  uint32_t drep = QRP_LOCAL_DREP;
  std::vector<ColumnDescriptor> columns;
  // Begin hands over these five words, with a 0 in the first replaced by the number of columns.
  // The second decides what an empty buffer means to the fetch: 514 with 0, 516 with 1.
  uint32_t retrieval[5] = {0, 1, 0, 0, 0};
  uint32_t bufferSize = 4096;
  std::vector<std::vector<uint8_t>> buffers;  // in the sender's representation
  size_t nextBuffer = 0;
  int32_t skipStatus = 105;
  int32_t skipped = 0;
  int32_t attributeStatus = 0;
  // Indexed by the slot numbers themselves, which start at 1, hence the extra element.
  int calls[kCursorTableSlots + 1] = {};

  ScriptedCursor();
  // Makes the rowset of this cursor (alias number 1) with the retrieval options.
  SQL1_HANDLE MakeRowset(uint32_t options);
};

namespace scripted_cursor {

inline ScriptedCursor& Of(void* cursor) { return *static_cast<ScriptedCursor*>(cursor); }

inline int32_t Begin(SQL1_HANDLE*, void* c, uint32_t* information, uint32_t* size) {
  ScriptedCursor& cursor = Of(c);
  cursor.calls[kCursorBeginRetrieval]++;
  std::memcpy(information, cursor.retrieval, sizeof cursor.retrieval);
  if (information[0] == 0) information[0] = static_cast<uint32_t>(cursor.columns.size());
  *size = cursor.bufferSize;
  return 0;
}
inline int32_t Count(SQL1_HANDLE*, void* c, uint32_t* count) {
  ScriptedCursor& cursor = Of(c);
  cursor.calls[kCursorColumnCount]++;
  *count = static_cast<uint32_t>(cursor.columns.size());
  return 0;
}
inline int32_t List(SQL1_HANDLE*, void* c, ColumnDescriptor* columns) {
  ScriptedCursor& cursor = Of(c);
  cursor.calls[kCursorColumnList]++;
  std::memcpy(columns, cursor.columns.data(), cursor.columns.size() * sizeof(ColumnDescriptor));
  return 0;
}
inline int32_t Reset(SQL1_HANDLE*, void* c) {
  Of(c).calls[kCursorReset]++;
  return 0;
}
inline int32_t Skip(SQL1_HANDLE*, void* c, int32_t count) {
  ScriptedCursor& cursor = Of(c);
  cursor.calls[kCursorSkip]++;
  cursor.skipped = count;
  return cursor.skipStatus;
}
// Places the next buffer as the send-buffer handler does; the last one comes with 510.
inline int32_t Send(SQL1_HANDLE*, void* c, uint32_t tag, unsigned char* area, uint32_t* length) {
  ScriptedCursor& cursor = Of(c);
  cursor.calls[kCursorSendBuffer]++;
  if (cursor.nextBuffer >= cursor.buffers.size()) return 105;
  const std::vector<uint8_t>& bytes = cursor.buffers[cursor.nextBuffer++];
  Flexible<JQDS_Buffer> x(bytes.size());
  x->word = tag;
  // Lengths and capacities are held here as the last index, one less than the byte count: 84 bytes
  // give 83, an empty buffer gives -1.
  x->length = static_cast<int32_t>(bytes.size()) - 1;
  x->capacityIndex = static_cast<int32_t>(*length) - 1;
  std::memcpy(x->data, bytes.data(), bytes.size());
  JQDS_DataBuffer buffer{tag, -1, static_cast<int32_t>(*length) - 1, area};
  RowBuffer_from_xmit(cursor.drep, x.get(), &buffer);
  *length = static_cast<uint32_t>(buffer.length + 1);
  return cursor.nextBuffer == cursor.buffers.size() ? 510 : 0;
}
inline int32_t GetAttributes(SQL1_HANDLE*, void* c, SQL1_AttributeList* list, uint32_t*, void*) {
  ScriptedCursor& cursor = Of(c);
  cursor.calls[kCursorGetAttributes]++;
  // The values are filled in even when attributeStatus is a failure.
  for (int32_t i = 0; i < list->count; ++i) list->pairs[i].value = 40 + i;
  return cursor.attributeStatus;
}
inline int32_t SetAttributes(SQL1_HANDLE*, void* c, SQL1_AttributeList*, uint32_t, void*) {
  Of(c).calls[kCursorSetAttributes]++;
  return 0;
}

template <typename Handler>
SQL1_Entry E(Handler h) {
  // The cast drops the signature, so the compiler cannot check a handler against the way the
  // rowset calls it; the parameters have to be kept in agreement by hand.
  return reinterpret_cast<SQL1_Entry>(h);
}

inline const RemoteCursorTable& Table() {
  static const RemoteCursorTable table = [] {
    // Slot n stands at entries[n - 1]. Slots not set below stay null, so a rowset call through
    // another slot needs a handler here first.
    RemoteCursorTable t{kCursorTableSlots, {}};
    t.entries[kCursorBeginRetrieval - 1] = E(Begin);
    t.entries[kCursorColumnCount - 1] = E(Count);
    t.entries[kCursorColumnList - 1] = E(List);
    t.entries[kCursorReset - 1] = E(Reset);
    t.entries[kCursorSkip - 1] = E(Skip);
    t.entries[kCursorSendBuffer - 1] = E(Send);
    t.entries[kCursorGetAttributes - 1] = E(GetAttributes);
    t.entries[kCursorSetAttributes - 1] = E(SetAttributes);
    return t;
  }();
  return table;
}

inline const RemoteOpsDescriptor kDescriptor = {1, &Table()};

}  // namespace scripted_cursor

inline ScriptedCursor::ScriptedCursor() {
  std::memcpy(common.eyeCatcher, "RPCS", 4);
  // The number and the type agree with the handle that MakeRowset passes; changing the number
  // afterwards makes the cursor stale for its rowset.
  common.aliasNumber = 1;
  common.objectType = 336;
  common.ops = &scripted_cursor::kDescriptor;
}

inline SQL1_HANDLE ScriptedCursor::MakeRowset(uint32_t options) {
  SQL1_HANDLE handle{};
  VRS11_CreateRowset(nullptr, &options, SQL1_HANDLE{1, 336, nullptr}, this, &handle);
  return handle;
}

// A column as the cursor's column list gives it.
inline ColumnDescriptor Column(int16_t sqlType, int32_t length, uint32_t flags = 0,
                               int16_t rowOffset = 0, const char* name = "C") {
  // declaredLength stays 0, so readying the rowset derives it from currentLength.
  ColumnDescriptor column{};
  column.sqlType = sqlType;
  column.currentLength = length;
  column.columnFlags = flags;
  column.rowOffset = rowOffset;
  std::strncpy(column.name, name, sizeof column.name);
  return column;
}
