// A remote request: one prepared statement on a remote path, with one remote cursor per
// rowset, all in one block, and what the notify server uses of it: the live request a
// notification names, found under the registry's lock, and the retrieval record of its
// cursor, attached, read and freed under the request's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "qfn/bss1.h"
#include "qlbreq/jqds.h"
#include "qrp/qrp.h"
#include "remote_cursor.h"
#include "remote_objects.h"

struct RemotePath;
struct ColumnDescriptor;
extern "C" {
struct SQL1_BufferDescriptor;
struct SQL1_VariableSet;
}

extern "C" {

inline constexpr size_t kNotifyRecordSize = 120;
// Places in a notification record (the request base's).
inline constexpr size_t kNotifyKind = 0;         // u32
inline constexpr size_t kNotifyAliasNumber = 8;  // u16: the request's alias_number
inline constexpr size_t kNotifyEyeCatcher = 10;  // "RPXR"
inline constexpr size_t kNotifyTarget = 16;      // routine or post block, 16 bytes
inline constexpr size_t kNotifyParameter = 32;   // 16 bytes
inline constexpr size_t kNotifyText = 84;        // 33 characters
inline constexpr int32_t kNotifyKindNone = 1;

inline constexpr char kRequestEyeCatcher[4] = {'R', 'P', 'X', 'R'};
inline constexpr char kCursorEyeCatcher[4] = {'R', 'P', 'C', 'S'};

// The block: this record, then cursorCount remote rowset ids (u32), then cursorCount
// RemoteCursor objects. Taken with BSS1_GetMem and cleared.
struct RemoteRequest {
  RemoteObjectCommon common;  // "RPXR"; owner: the RemotePath; next/prev: its requestList
  RemoteListHead cursorList;  // newest first: first is the cursor of the last rowset
  uint32_t remoteRequestId;
  handle_t binding;                 // the path's binding at creation
  VRS_RowsetHandle* rowsetHandles;  // cursorCount handles, requester heap
  uint32_t blockSize;
  uint32_t cursorCount;
  uint32_t aliasToken;  // the alias service's reservation (the notification's alias)
  unsigned char notifyRecord[kNotifyRecordSize];
  // The event record sent with the creation: its word and its two byte fields (a random
  // token in their first four bytes each) are what a version-90 notification names.
  JQDS_EventRecord sentEvent;
  // Guards every cursor's retrieval pointer and the record it points at. Made in the
  // cleared block when the request is set up, destroyed before the block is freed.
  std::mutex lock;
  uint32_t* remoteRowsetIds;  // into the block, behind this record
  RemoteCursor* cursors;      // into the block, behind the ids; cursors[i] has alias i + 1
};
static_assert(offsetof(RemoteRequest, cursorList) == offsetof(RemoteRequestHead, cursorList));
static_assert(offsetof(RemoteRequest, rowsetHandles) == offsetof(RemoteRequestHead, rowsetHandles));
static_assert(offsetof(RemoteRequest, cursorCount) == offsetof(RemoteRequestHead, cursorCount));
static_assert(offsetof(RemoteRequest, aliasToken) == offsetof(RemoteRequestHead, aliasToken));

// The request table, in the request base's vector form since the request base calls it
// (12 slots; slot 2 vdm1ndr, 3 vdm1nars, 4 vdm1nrrs, 5 vdm1nts, 11 and 12 the attributes;
// the others 105), and its descriptor.
inline constexpr uint32_t kRequestTableSlots = 12;
extern const SQL1_Vector RemoteRequestTable;
extern const RemoteOpsDescriptor RemoteRequestTableDescriptor;

// Path slot 5, with the request base's SQL1_CreateRequestEntry (qlbcore/cursor.h): the
// thirty words of the server's creation travel in its records (statement: {counted text, size A,
// size B}; set: the column record; rest: unused).
int32_t vdm1ncr(uint32_t alias, RemotePath* path, SQL1_HANDLE* request, uint32_t count,
                SQL1_HANDLE* rowsets, uint32_t value1, uint32_t value2, unsigned char* notification,
                uint32_t unused, SQL1_BufferDescriptor* statement, SQL1_VariableSet* columns,
                SQL1_BufferDescriptor* rest, SQL1_AttributeList* attributes, uint32_t* output);
// Request slot 2.
int32_t vdm1ndr(uint32_t alias, RemoteRequest* request);
// Request slots 3, 4, 5, 11, 12.
int32_t vdm1nars(uint32_t alias, RemoteRequest* request);
int32_t vdm1nrrs(uint32_t alias, RemoteRequest* request);
int32_t vdm1nts(uint32_t alias, RemoteRequest* request, uint32_t a, uint32_t b, void* sample,
                void* unused, uint32_t size);
int32_t vdm1nrgpa(uint32_t alias, RemoteRequest* request, SQL1_AttributeList* attributes,
                  uint32_t* size, void* buffer);
int32_t vdm1nrspa(uint32_t alias, RemoteRequest* request, SQL1_AttributeList* attributes,
                  uint32_t length, void* data);
// Cursor slots 6, 7, 8.
int32_t vdm1nbr(SQL1_HANDLE* handle, RemoteCursor* cursor, uint32_t* information, uint32_t* count);
int32_t vdm1ngcc(SQL1_HANDLE* handle, RemoteCursor* cursor, uint32_t* count);
int32_t vdm1ngcl(SQL1_HANDLE* handle, RemoteCursor* cursor, ColumnDescriptor* columns);

}  // extern "C"

namespace qlbreq::requests {

// What a version-121 or -130 notification names: the alias, the alias number
// (generation) and the eye-catcher of its event record, and the token its two byte fields
// carry back (the alias and its number are small counts another process can guess; the
// token is not).
struct RequestIdentity {
  uint32_t alias;
  int16_t generation;
  char eyeCatcher[4];
  uint8_t target[16];
  uint8_t parameter[16];
};
// What a version-90 notification names: its type, routine or post block and parameter,
// compared with the word, routine and parameter of a live request's sentEvent.
struct RequestTokens {
  uint32_t kind;
  uint8_t target[16];
  uint8_t parameter[16];
};

// Called with a live request of this process, its lock held: the request cannot be
// destroyed or its retrieval records read or freed while it runs. It must not call the
// request's handlers, take the lock again, or deliver (sql1lnr): copy out what it needs
// (notifyRecord, the path's address) and deliver after the visit returns.
using RequestVisitor = void (*)(RemoteRequest& request, void* context);

enum class VisitOutcome {
  kVisited,           // visit ran under the request's lock
  kAliasFailed,       // the alias converts to no object ("Event Object ConvertAlias failed")
  kValidationFailed,  // not a live request of this process, or another generation or
                      // eye-catcher ("Event Object validation failed")
};

// Runs visit on the live request the identity names: the alias converts (ANC1_ConvertAlias)
// to a request registered as live whose alias_number (as a signed 16-bit number) and
// eye-catcher equal the identity's, that asked for notifications (its sentEvent carries a
// token) and whose sentEvent's two byte fields equal the identity's. aliasStatus (may be
// null) receives the conversion's status.
VisitOutcome VisitLiveRequest(const RequestIdentity& identity, RequestVisitor visit, void* context,
                              int32_t* aliasStatus = nullptr);
// The same for the live request that asked for notifications and whose sentEvent carries
// the tokens: kVisited or kValidationFailed.
VisitOutcome VisitLiveRequestByTokens(const RequestTokens& tokens, RequestVisitor visit,
                                      void* context);

template <typename F>
VisitOutcome VisitLive(const RequestIdentity& identity, F&& f, int32_t* aliasStatus = nullptr) {
  return VisitLiveRequest(
      identity,
      [](RemoteRequest& r, void* c) { (*static_cast<std::remove_reference_t<F>*>(c))(r); },
      static_cast<void*>(&f), aliasStatus);
}
template <typename F>
VisitOutcome VisitLiveByTokens(const RequestTokens& tokens, F&& f) {
  return VisitLiveRequestByTokens(
      tokens, [](RemoteRequest& r, void* c) { (*static_cast<std::remove_reference_t<F>*>(c))(r); },
      static_cast<void*>(&f));
}

// The request's path (its owner) and the path's host text (its net address, the first
// hostLength characters of it), for the source check of a notification.
RemotePath* PathOf(const RemoteRequest& request);

// The cursor a notification's rows are for: that of the request's first rowset, whose
// columns they are translated by (NotifyBuffer_from_xmit); null without cursors.
RemoteCursor* RetrievalCursor(RemoteRequest& request);
// With the request's lock held (inside a visit): attaches the record to RetrievalCursor,
// freeing the record it replaces. A request without cursors frees the record. Takes
// ownership.
void AttachRetrieval(RemoteRequest& request, NotifyRetrieval* record);
// A record from the requester heap, cleared; null when storage is short.
NotifyRetrieval* NewRetrieval();
// Frees a record and its data copy (requester heap); null does nothing.
void FreeRetrieval(NotifyRetrieval* record);

// The owner's side: the lock of the cursor's request (its owner).
std::mutex& RecordLockOf(const RemoteCursor* cursor);

// Number of live (registered) requests of this process; for tests.
size_t LiveRequestCount();

}  // namespace qlbreq::requests
