// What the rowset layer reads of the remote requester's objects: the leading fields every
// remote object shares, the handler table its ops field leads to, and the fields of a
// remote request that lead from a notification to its first rowset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qlbcore/sql1.h"

// A handler table: a count, then that many handlers; slot k (from 1) is entries[k - 1].
template <uint32_t Slots>
struct RemoteOpsTable {
  uint32_t count;
  SQL1_Entry entries[Slots];
};

// What an object's ops field points at: {1, the table}.
struct RemoteOpsDescriptor {
  uint32_t version;
  const void* table;
};

struct RemoteObjectCommon {
  char eyeCatcher[4];
  uint16_t aliasNumber;
  uint16_t objectType;
  const RemoteOpsDescriptor* ops;
  void* owner;
  void* self;
  uint32_t reserved;
  uint32_t unused;
  // The word the request base reads after its object header: for a request, not 0 once
  // its owner was answered from rows a notification brought.
  uint32_t dataManagerWord;
  void* next;
  void* prev;
};
static_assert(offsetof(RemoteObjectCommon, dataManagerWord) == sizeof(SQL1_ObjectHeader));

struct RemoteListHead {
  void* first;
  void* last;
  void* end;
};

// A rowset handle as a request keeps it: the rowset's alias and the rowset.
struct VRS_RowsetHandle {
  uint32_t alias;
  void* rowset;
};

// The leading fields of a remote request ("RPXR").
struct RemoteRequestHead {
  RemoteObjectCommon common;
  RemoteListHead cursorList;
  uint32_t remoteRequestId;
  void* binding;  // handle_t
  VRS_RowsetHandle* rowsetHandles;
  uint32_t blockSize;
  uint32_t cursorCount;
  uint32_t aliasToken;
};

// The cursor table's slots the rowset calls.
enum RemoteCursorSlot : uint32_t {
  kCursorBeginRetrieval = 6,
  kCursorColumnCount = 7,
  kCursorColumnList = 8,
  kCursorReset = 14,
  kCursorSkip = 15,
  kCursorSendBuffer = 16,
  kCursorGetAttributes = 17,
  kCursorSetAttributes = 18,
};
inline constexpr uint32_t kCursorTableSlots = 18;
using RemoteCursorTable = RemoteOpsTable<kCursorTableSlots>;
