// A remote cursor: one per rowset of a remote request, and the notify retrieval record
// that rows arrived with a notification leave on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qlbcore/sql1.h"
#include "qrp/qrp.h"
#include "remote_objects.h"

extern "C" {

// The rows of a notification, kept on the client.
// Built by the version-130 manager and attached to the request's first
// cursor; attached, read and freed under the request's lock (requests/remote_request.h).
struct NotifyRetrieval {
  uint32_t columnCount;     // column descriptors at the head of the received data
  uint32_t information[5];  // words 1 and 2: cursor attributes 3 and 4
  uint32_t retrievalCount;
  uint32_t bufferCount;
  // A count word, bufferCount lengths, then the buffers back to back; dataLength bytes.
  uint8_t* dataCopy;
  size_t dataLength;
  const uint8_t* readPosition;
  const uint8_t* currentLength;  // into the length table; null before the first read
  uint32_t bufferNumber;         // from 1
};

struct RemoteCursor {
  RemoteObjectCommon common;  // "RPCS"; alias number: 1-based position; owner: the request
  uint32_t remoteRowsetId;
  SQL1_HANDLE rowsetHandle;  // the local rowset's {alias, object}
  handle_t binding;
  uint32_t columnCount;  // set by vdm1ngcc
  uint32_t unused;
  NotifyRetrieval* retrieval;  // under the request's lock
};

// Statuses of the cursor handlers.
inline constexpr int32_t kStatusLastBuffer = 510;
inline constexpr int32_t kStatusNoMoreBuffers = 514;
inline constexpr int32_t kStatusBufferTooSmall = 216;
inline constexpr int32_t kStatusBadRowsetAttribute = 304;

// The cursor table (18 slots) and its descriptor. Slots 6, 7 and 8 (retrieval and columns)
// are the request's handlers (requests/remote_request.h).
extern const RemoteCursorTable RemoteCursorHandlers;
extern const RemoteOpsDescriptor RemoteCursorTableDescriptor;

int32_t vdm1nsb(SQL1_HANDLE* handle, RemoteCursor* cursor, uint32_t tag, unsigned char* buffer,
                uint32_t* length);
int32_t vdm1ngca(SQL1_HANDLE* handle, RemoteCursor* cursor, SQL1_AttributeList* list,
                 uint32_t* length, void* values);
int32_t vdm1nsca(SQL1_HANDLE* handle, RemoteCursor* cursor, SQL1_AttributeList* list,
                 uint32_t length, void* values);
int32_t vdm1nrc(SQL1_HANDLE* handle, RemoteCursor* cursor);
int32_t vdm1nsr(SQL1_HANDLE* handle, RemoteCursor* cursor, int32_t count);

}  // extern "C"
