// Creating and destroying a remote request: the server's request, and on this side one
// block holding the request, the server's rowset ids and one cursor per rowset, each
// cursor owning a local rowset.
#include <cstring>
#include <new>

#include "qfn/anc1.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qlbcore/access_plan.h"
#include "qlbcore/dsr_messages.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/request.h"
#include "remote_path.h"
#include "request_registry.h"
#include "rowset.h"
#include "wire_builders.h"

using namespace qlbreq::paths;
using namespace qlbreq::requests;
using qlbcore::DsrMessage;

namespace {

// Builds and tears down the local side of a remote request around the matching server calls.
// Creation takes one cleared block, reserves an alias, has the server make its request, then makes
// a local rowset per cursor, and only after that puts the request in the live registry and on the
// path's list. A failure undoes the steps in layers: the rowsets first, then the server's request,
// the alias and finally the block. Destruction unregisters first, so no visit can meet a
// half-destroyed request, and frees the block last, because the cursors and list links lie inside
// it. The path's lock guards its request list and request counter.
RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

// A status raised inside a frame.
struct Raised {
  // Carries a status from BuildLocal or CreateAtServer up to vdm1ncr, through catch blocks that
  // undo their own step and throw it on.
  int32_t status;
};

// Rounds up to a multiple of 8, so 12 becomes 16 and 16 stays 16.
constexpr size_t Aligned(size_t size) { return (size + 7) & ~size_t{7}; }

// Must add up the same parts, with the same rounding, as the pointers TakeBlock sets. For 3
// rowsets the ids take 12 bytes, so the cursors begin 16 bytes after the ids do.
size_t BlockSize(uint32_t count) {
  return Aligned(sizeof(RemoteRequest)) + Aligned(sizeof(uint32_t) * count) +
         sizeof(RemoteCursor) * count;
}

// The request's storage: cleared, its lock made, its arrays pointed into the block.
RemoteRequest* TakeBlock(uint32_t count, int32_t* status) {
  const size_t size = BlockSize(count);
  void* storage = nullptr;
  int32_t reason = 0;
  *status = BSS1_GetMem(size, &storage, &reason);
  // A zero status with no storage becomes SQL1_NO_STORAGE, so a null return comes with a failure
  // for vdm1ncr to hand on.
  if (*status != 0 || storage == nullptr) {
    if (*status == 0) *status = static_cast<int32_t>(SQL1_NO_STORAGE);
    return nullptr;
  }
  std::memset(storage, 0, size);
  auto* request = static_cast<RemoteRequest*>(storage);
  // The block is raw memory, so the mutex has to be constructed in place, and after the clearing,
  // which would otherwise overwrite it.
  new (&request->lock) std::mutex;
  auto* bytes = static_cast<unsigned char*>(storage);
  request->remoteRowsetIds = reinterpret_cast<uint32_t*>(bytes + Aligned(sizeof(RemoteRequest)));
  request->cursors = reinterpret_cast<RemoteCursor*>(bytes + Aligned(sizeof(RemoteRequest)) +
                                                     Aligned(sizeof(uint32_t) * count));
  // FreeBlock has only the request to go by and takes the size from here.
  request->blockSize = static_cast<uint32_t>(size);
  request->cursorCount = count;
  return request;
}

void FreeBlock(RemoteRequest* request) {
  // The size lies in the block itself and must be read before the block is cleared. The mutex is
  // likewise destroyed while its bytes are still intact.
  const size_t size = request->blockSize;
  request->lock.~mutex();
  std::memset(static_cast<void*>(request), 0, size);
  int32_t reason = 0;
  BSS1_FreeMem(request, size, &reason);
}

// Puts the object in front, so a walk from first meets the newest one first. In an empty list the
// object becomes last as well. The caller holds whatever lock the list needs.
void InsertHead(RemoteListHead& list, RemoteObjectCommon* object) {
  object->prev = nullptr;
  object->next = list.first;
  if (list.first != nullptr)
    static_cast<RemoteObjectCommon*>(list.first)->prev = object;
  else
    list.last = object;
  list.first = object;
}

// A missing neighbour means the object stood at that end, so the list's own first or last pointer
// is moved instead. Removing the sole object leaves both null.
void Unlink(RemoteListHead& list, RemoteObjectCommon* object) {
  auto* next = static_cast<RemoteObjectCommon*>(object->next);
  auto* prev = static_cast<RemoteObjectCommon*>(object->prev);
  (prev != nullptr ? prev->next : list.first) = next;
  (next != nullptr ? next->prev : list.last) = prev;
  object->next = object->prev = nullptr;
}

void SetCommon(RemoteObjectCommon& common, const char (&eyeCatcher)[4], uint16_t aliasNumber,
               const RemoteOpsDescriptor* ops, void* owner) {
  std::memcpy(common.eyeCatcher, eyeCatcher, 4);
  common.aliasNumber = aliasNumber;
  common.objectType = kRemoteObjectType;
  common.ops = ops;
  // The owner is the path for a request and the request for a cursor, which is how a cursor's
  // handlers find their path.
  common.owner = owner;
}

// The rowset layer's destroy (rowset slot 5) through the rowset's own table.
int32_t DestroyRowset(SQL1_HANDLE& handle) {
  auto* rowset = reinterpret_cast<Rowset*>(handle.object);
  // An empty handle counts as already destroyed, so cursors whose rowset was never made need no
  // special case.
  if (rowset == nullptr) return 0;
  // A handle whose number differs from the rowset's alias number is refused with 2 and left as it
  // was.
  if (rowset->aliasNumber != static_cast<uint16_t>(handle.number)) return 2;
  const auto* table = static_cast<const VRS_RowsetTable*>(
      static_cast<const VRS_OpsDescriptor*>(rowset->ops)->table);
  // Slots are counted from 1 and the array from 0, so slot 5 is entry 4.
  auto destroy = reinterpret_cast<decltype(&VRS11_DestroyRowset)>(table->entries[5 - 1]);
  const int32_t status = destroy(&handle, rowset);
  // Cleared whatever the status, so a second call on the same handle does nothing and returns 0.
  handle.object = nullptr;
  return status;
}

// Destroys the rowsets made so far, newest first; the first failure is kept.
int32_t DestroyRowsets(RemoteRequest* request, uint32_t made) {
  int32_t failure = 0;
  // The test comes before the decrement, which lets an unsigned index reach 0 without wrapping:
  // made = 2 visits 1, then 0, and made = 0 visits nothing.
  for (uint32_t i = made; i-- > 0;) {
    const int32_t status = DestroyRowset(request->cursors[i].rowsetHandle);
    if (status != 0) {
      vdm1em(DsrMessage(7));
      failure = status;
    }
  }
  return failure;
}

struct Creation {
  RemotePath* path;
  uint32_t count;
  SQL1_HANDLE* rowsets;
  uint32_t value1;
  uint32_t value2;
  const unsigned char* notification;
  SQL1_BufferDescriptor* statement;
  SQL1_VariableSet* columns;
  SQL1_AttributeList* attributes;
  uint32_t* output;
};

// Everything after the server made its request; raises on a failure, having destroyed
// the rowsets it made.
void BuildLocal(const Creation& c, RemoteRequest* request, uint32_t firstIndex,
                const uint32_t* numbers) {
  // The server reports last indexes, not counts: 4 means 5 columns, and 0xFFFFFFFF wraps to 0,
  // meaning none.
  c.columns->inputCount = firstIndex + 1;
  // Element 0 of numbers is not used here; rowset k's figure is in element k and goes to
  // outputCounts[k - 1].
  for (uint32_t k = 1; k <= c.count; ++k) c.columns->outputCounts[k - 1] = numbers[k] + 1;
  // This array is allocated apart from the request's block, so FreeBlock does not release it and
  // each teardown path must.
  request->rowsetHandles = static_cast<VRS_RowsetHandle*>(
      qlbdsmal(static_cast<uint32_t>(sizeof(VRS_RowsetHandle) * c.count), __FILE__, __LINE__));
  if (request->rowsetHandles == nullptr) throw Raised{static_cast<int32_t>(SQL1_NO_STORAGE)};
  std::memset(request->rowsetHandles, 0, sizeof(VRS_RowsetHandle) * c.count);
  // The caller's record: kind, then the request's identity over bytes 8 to 13.
  unsigned char* record = request->notifyRecord;
  if (c.notification != nullptr) {
    std::memcpy(record, c.notification, SQL1_NOTIFICATION_BLOCK_SIZE);
  } else {
    const int32_t none = kNotifyKindNone;
    std::memcpy(record + kNotifyKind, &none, 4);
  }
  // Written after the caller's bytes are copied, so these fields name this request whatever the
  // caller had there.
  std::memcpy(record + kNotifyAliasNumber, &request->common.aliasNumber, 2);
  std::memcpy(record + kNotifyEyeCatcher, kRequestEyeCatcher, 4);
  const uint32_t options = c.path->capabilities;
  for (uint32_t i = 0; i < c.count; ++i) {
    RemoteCursor& cursor = request->cursors[i];
    // Cursor numbers start at 1: the cursor at index 0 is number 1, and the handle given to
    // VRS11_CreateRowset carries the same number.
    SetCommon(cursor.common, kCursorEyeCatcher, static_cast<uint16_t>(i + 1),
              &RemoteCursorTableDescriptor, request);
    cursor.remoteRowsetId = request->remoteRowsetIds[i];
    cursor.binding = request->binding;
    InsertHead(request->cursorList, &cursor.common);
    const int32_t status = VRS11_CreateRowset(
        nullptr, &options, SQL1_HANDLE{static_cast<int16_t>(i + 1), kRemoteObjectType, nullptr},
        &cursor, &cursor.rowsetHandle);
    if (status != 0) {
      vdm1em(DsrMessage(32));
      // The rowsets made before this one go too: none may keep a cursor of this block.
      DestroyRowsets(request, i);
      qlbdsfre(request->rowsetHandles, __FILE__, __LINE__);
      request->rowsetHandles = nullptr;
      throw Raised{status};
    }
    // The number is a signed 16-bit field. Going through uint16_t keeps the sign from spreading:
    // 40000, held as -25536, is stored as 40000 again.
    request->rowsetHandles[i] = {
        static_cast<uint32_t>(static_cast<uint16_t>(cursor.rowsetHandle.number)),
        cursor.rowsetHandle.object};
    if (c.rowsets != nullptr) c.rowsets[i] = cursor.rowsetHandle;
  }
  // Live before any other thread can reach it through the path.
  RegisterLive(request);
  // The path's list is shared by all its requests, so the links change only under this lock;
  // vdm1ndr takes it to unlink.
  BSS1_GetLock(&c.path->pathLock);
  InsertHead(c.path->requestList, &request->common);
  BSS1_ReleaseLock(&c.path->pathLock);
}

// The server's request; the status of the call, or raises.
int32_t CreateAtServer(const Creation& c, RemoteRequest* request, uint32_t* numbers,
                       SQL1_HANDLE* handle) {
  RemotePath* path = c.path;
  // The alias is tied to the request's address, which lets the registry turn a notification's
  // alias back into the request. A failure here is raised outside the try block, as there is no
  // alias to release yet.
  if (int32_t status = ANC1_ReserveAlias(&request->aliasToken, request)) throw Raised{status};
  bool reserved = true;
  try {
    SetCommon(request->common, kRequestEyeCatcher, 0, &RemoteRequestTableDescriptor, path);
    BSS1_GetLock(&path->pathLock);
    // Under the path's lock: no two live requests of a path share an alias number.
    request->common.aliasNumber = static_cast<uint16_t>(++path->requestCount & 0xFFFF);
    BSS1_ReleaseLock(&path->pathLock);
    request->binding = path->binding;

    // The caller's 117 bytes in a record of the event record's size.
    JQDS_EventRecord caller{};
    if (c.notification != nullptr)
      std::memcpy(&caller, c.notification,
                  std::min(sizeof caller, static_cast<size_t>(SQL1_NOTIFICATION_BLOCK_SIZE)));
    // The record stays in the request because the registry compares an arriving notification's
    // tokens with it.
    SetEventRecord(c.notification != nullptr ? &caller : nullptr, &request->sentEvent, request,
                   request->aliasToken, nullptr);
    CountedText tdbb{}, noPay{}, sql{};
    SetVarChar(reinterpret_cast<JQDS_Text*>(&tdbb), "TDBB92", 0);
    SetVarChar(reinterpret_cast<JQDS_Text*>(&noPay), "NO PAY", 0);
    SetVarChar(reinterpret_cast<JQDS_Text*>(&sql), "SQL", 0);
    // Array sizes cross this interface as last indexes: for 3 rowsets this is 2. The count must be
    // at least 1, which vdm1ncr checks beforehand.
    uint32_t rowsetIndex = c.count - 1;

    auto* text = c.statement != nullptr ? static_cast<JQDS_Text*>(c.statement->address) : nullptr;
    const uint32_t sizeA = c.statement != nullptr ? c.statement->allocated : 0;
    const uint32_t sizeB = c.statement != nullptr ? c.statement->used : 0;
    if (qfn::RAS1_Level(&trace) & RAS1_INPUT) {
      if (text != nullptr)
        RAS1_Printf(&trace, __LINE__, "SQL length: %d", text->length);
      else
        RAS1_Printf(&trace, __LINE__, "SQL buflen: %d", static_cast<int>(sizeB));
    }
    // A creation without a statement is refused before anything is sent.
    if (text == nullptr) throw Raised{1};
    text->length -= 1;  // the block's last NUL does not go
    const JQDS_Statement statement{text, sizeA, sizeB};

    JQDS_AttributeList* wire = PackAttributeList(c.attributes);
    uint32_t firstIndex = c.columns->inputCapacity - 1;
    uint32_t secondIndex = c.columns->outputCapacity - 1;
    // The numbers array has count + 1 elements, so its last index is count itself.
    uint32_t numberIndex = c.count;
    const auto status = static_cast<int32_t>(JQDSIP_CreateRequest(
        path->binding, path->remotePathId, reinterpret_cast<JQDS_Text*>(&tdbb),
        reinterpret_cast<JQDS_Text*>(&noPay), reinterpret_cast<JQDS_Text*>(&sql),
        &request->remoteRequestId, &rowsetIndex, request->remoteRowsetIds, c.value1, c.value2,
        &request->sentEvent, &statement, wire, &firstIndex,
        const_cast<JQDS_ColumnEntry*>(
            reinterpret_cast<const JQDS_ColumnEntry*>(c.columns->inputDescriptions)),
        &secondIndex,
        const_cast<JQDS_ColumnEntry*>(
            reinterpret_cast<const JQDS_ColumnEntry*>(c.columns->outputDescriptions)),
        &numberIndex, numbers, c.output));
    // This failure is returned, not raised, so the outer catch does not run and the alias is
    // released here. A last index of -1 marks the attribute list as empty before it is unpacked.
    if (status != 0) {
      PostCallCheck(path, status);
      if (wire != nullptr) wire->lastIndex = -1;
      UnpackAttributeList(c.attributes, wire);
      ANC1_ReleaseAlias(request->aliasToken);
      return status;
    }
    try {
      BuildLocal(c, request, firstIndex, numbers);
      *handle = SQL1_HANDLE{static_cast<int16_t>(request->common.aliasNumber), kRemoteObjectType,
                            reinterpret_cast<SQL1_ObjectHeader*>(request)};
    } catch (...) {
      if (wire != nullptr) wire->lastIndex = -1;
      UnpackAttributeList(c.attributes, wire);
      // The server's request exists by now and would outlive the local one, so it is destroyed
      // too. The status of that call is dropped in favour of the failure being raised; the outer
      // catch then releases the alias.
      JQDSIP_DestroyRequest(path->binding, request->remoteRequestId, c.count - 1,
                            request->remoteRowsetIds);
      throw;
    }
    UnpackAttributeList(c.attributes, wire);
    return 0;
  } catch (...) {
    if (reserved) ANC1_ReleaseAlias(request->aliasToken);
    throw;
  }
}

}  // namespace

extern "C" {

int32_t vdm1ncr(uint32_t, RemotePath* path, SQL1_HANDLE* handle, uint32_t count,
                SQL1_HANDLE* rowsets, uint32_t value1, uint32_t value2, unsigned char* notification,
                uint32_t, SQL1_BufferDescriptor* statement, SQL1_VariableSet* columns,
                SQL1_BufferDescriptor*, SQL1_AttributeList* attributes, uint32_t* output) {
  qfn::TraceFlow flow(&trace, __LINE__);
  int32_t status = 0;
  uint32_t* numbers = nullptr;
  try {
    if (AnswerInvalidated(path, &trace)) return flow.Exit(__LINE__, kStatusInvalidated);
    if (count == 0 || columns == nullptr || handle == nullptr)
      return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_BAD_ARGUMENT));
    // One element more than there are rowsets, since the rowsets' figures start at element 1.
    numbers = static_cast<uint32_t*>(
        qlbdsmal(static_cast<uint32_t>(sizeof(uint32_t) * (count + 1)), __FILE__, __LINE__));
    if (numbers == nullptr) return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_NO_STORAGE));
    std::memset(numbers, 0, sizeof(uint32_t) * (count + 1));
    RemoteRequest* request = TakeBlock(count, &status);
    if (request == nullptr) {
      qlbdsfre(numbers, __FILE__, __LINE__);
      return flow.Exit(__LINE__, status);
    }
    const Creation creation{path,         count,     rowsets, value1,     value2,
                            notification, statement, columns, attributes, output};
    try {
      status = CreateAtServer(creation, request, numbers, handle);
    } catch (const Raised& raised) {
      status = raised.status;
    } catch (...) {
      // An exception without a status leaves 0 here; the check before the exit turns 0 with an
      // empty handle into kStatusAbend.
      status = 0;
    }
    // The handle is compared as well as the status, because an unexpected exception arrives here
    // with status 0. The block survives only if the handle names it.
    if (status != 0 || handle->object != reinterpret_cast<SQL1_ObjectHeader*>(request))
      FreeBlock(request);
  } catch (...) {
    status = 0;
  }
  if (numbers != nullptr) qlbdsfre(numbers, __FILE__, __LINE__);
  if (status == 0 && (handle == nullptr || handle->object == nullptr)) status = kStatusAbend;
  return flow.Exit(__LINE__, status);
}

int32_t vdm1ndr(uint32_t, RemoteRequest* request) {
  qfn::TraceFlow flow(&trace, __LINE__);
  // Fetched first, since the owner field is gone once the block is cleared.
  auto* path = static_cast<RemotePath*>(request->common.owner);
  // No notification reaches the request from here on.
  UnregisterLive(request);
  int32_t serverStatus = 0;
  try {
    ANC1_ReleaseAlias(request->aliasToken);
    // On an invalidated path the server is not called and its status stays 0, while the local
    // teardown goes ahead in full.
    if (!(FlagsOf(path) & kPathInvalidated)) {
      serverStatus = static_cast<int32_t>(
          JQDSIP_DestroyRequest(path->binding, request->remoteRequestId, request->cursorCount - 1,
                                request->remoteRowsetIds));
      PostCallCheck(path, serverStatus);
    }
  } catch (...) {
    serverStatus = kStatusAbend;
  }
  int32_t rowsetStatus = 0;
  try {
    // Destroying a rowset leaves its cursor in the block, so the next link can still be read
    // afterwards.
    for (auto* cursor = static_cast<RemoteCursor*>(request->cursorList.first); cursor != nullptr;
         cursor = static_cast<RemoteCursor*>(cursor->common.next)) {
      const int32_t status = DestroyRowset(cursor->rowsetHandle);
      if (status != 0) {
        vdm1em(DsrMessage(7));
        rowsetStatus = status;
      }
    }
    if (request->rowsetHandles != nullptr) qlbdsfre(request->rowsetHandles, __FILE__, __LINE__);
    request->rowsetHandles = nullptr;
    // Every cursor's retrieval record goes with the request.
    FreeAllRetrievals(*request);
  } catch (...) {
    vdm1em(DsrMessage(8));
    rowsetStatus = kStatusAbend;
  }
  int32_t freeStatus = 0;
  try {
    // Each stage has its own try block, so a failure in an earlier one does not keep the request
    // on the path's list.
    BSS1_GetLock(&path->pathLock);
    --path->requestCount;
    Unlink(path->requestList, &request->common);
    BSS1_ReleaseLock(&path->pathLock);
    // Comes after the unlinking, because the links being changed lie in this block.
    FreeBlock(request);
  } catch (...) {
    freeStatus = kStatusAbend;
  }
  // The server's failure takes precedence, then the rowsets', then that of the final release.
  if (serverStatus != 0) return flow.Exit(__LINE__, serverStatus);
  if (rowsetStatus != 0) return flow.Exit(__LINE__, rowsetStatus);
  return flow.Exit(__LINE__, freeStatus);
}

}  // extern "C"
