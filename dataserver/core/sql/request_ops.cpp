// What a live request offers: open (the server takes a sample), close, its input area,
// and its end.
#include <cstdlib>
#include <cstring>

#include "qfn/ras1.h"
#include "qlbcore/cursor.h"
#include "qlbcore/request_use.h"

namespace {

using RequestEntry = int32_t (*)(uint32_t, SQL1_ObjectHeader*);
using SampleEntry = int32_t (*)(uint32_t, SQL1_ObjectHeader*, uint32_t, uint32_t, unsigned char*,
                                uint32_t, uint32_t);

// Gives every entry point here the same answer for a handle it can't match: an error-level trace
// line and SQL1_INVALID_HANDLE.
int32_t InvalidHandle(RAS1_EPB* trace) {
  if (qfn::RAS1_Level(trace) & RAS1_ERROR)
    RAS1_Printf(trace, __LINE__, "The supplied object handle is not valid");
  return SQL1_INVALID_HANDLE;
}

// Runs one data manager operation, picked by its position in the object's entry table. When no
// entry can be obtained for the held handle, nothing is called and SQL1_STALE_HELD_HANDLE comes
// back, so callers handle it like any other failed status.
int32_t CallRequest(const SQL1_Request* request, int position) {
  auto entry = qlbcore::ObjectEntry<RequestEntry>(request->dataManagerRequest, position);
  if (entry == nullptr) return SQL1_STALE_HELD_HANDLE;
  return entry(SQL1_HandleWord(request->dataManagerRequest), request->dataManagerRequest.object);
}

int32_t NotifyKind(const SQL1_Request* request) {
  int32_t kind = 0;
  // The kind lies inside a byte area, so it is copied out instead of being read through a cast
  // pointer; this works whatever the alignment.
  std::memcpy(&kind, request->notification + SQL1_NOTIFY_KIND, 4);
  return kind;
}

// For trace output only: it keeps the low 32 bits so the value fits %X. On a 64-bit platform
// 0x7F0012345678 is printed as 12345678, so the result must not be turned back into a pointer.
unsigned Address(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// The line is passed in so that the trace shows the caller's place, not this helper's.
void TraceState(RAS1_EPB* trace, int line, const char* what, const SQL1_Request* request) {
  RAS1_Printf(trace, line,
              "%s sql %.01X vdm %.01X ntype %d flags %-#2.2x curs %d int %d path %.01X", what,
              Address(request), Address(request->dataManagerRequest.object), NotifyKind(request),
              request->stateFlags, static_cast<int>(request->statementCount),
              static_cast<int>(request->samplingInterval), Address(request->path));
}

SQL1_Path* PathOf(const SQL1_Request* request) { return static_cast<SQL1_Path*>(request->path); }

bool HasNotifySocket(const SQL1_Request* request) {
  return (PathOf(request)->attributeFlags & SQL1_PATH_SOCKET) != 0;
}

// The data manager's word that rows came with the request's last notification; only a
// current object is read.
bool RowsCameWithNotification(const SQL1_Request* request) {
  const SQL1_HANDLE& handle = request->dataManagerRequest;
  // The number must be compared before the cast below. A null object or a differing number answers
  // false, which callers treat as no rows delivered.
  if (handle.object == nullptr || handle.object->number != handle.number) return false;
  return reinterpret_cast<const SQL1_DataManagerRequest*>(handle.object)->rowsWithNotification != 0;
}

// The number of row buffers the cursor's rowset holds; -1 for a rowset no longer current.
int32_t RowsetBuffers(const SQL1_Cursor* cursor) {
  const SQL1_HANDLE& handle = cursor->rowset;
  if (handle.object == nullptr || handle.object->number != handle.number) return -1;
  return reinterpret_cast<const SQL1_DataManagerRowset*>(handle.object)->bufferCount;
}

// Reads under the path lock because Close may change the version while requests of the same path
// run. The lock is not recursive, so a caller must not already hold it.
uint32_t ServerVersion(SQL1_Path* path) {
  std::lock_guard<std::mutex> guard(path->lock);
  return path->serverInfo.version;
}

// Whether a closing request leaves rows at the server or in the data manager's buffers:
// the first SELECT cursor that shows it decides.
const SQL1_Cursor* CursorHoldingRows(const SQL1_Request* request) {
  // Worked out once for the whole request: when true, the first SELECT cursor is returned whatever
  // its rowset looks like.
  const bool delivered = HasNotifySocket(request) && RowsCameWithNotification(request);
  for (auto* cursor = static_cast<const SQL1_Cursor*>(request->firstCursor); cursor != nullptr;
       cursor = cursor->next) {
    if (!cursor->select) continue;
    if (delivered) return cursor;
    const int32_t buffers = RowsetBuffers(cursor);
    // One buffer means nothing to release. Zero buffers mean the same only when the cursor has
    // fetched and reached its end. So 0 with atEnd unset counts as holding rows, and so do 2
    // buffers or the -1 of a rowset no longer current.
    if (buffers != 1 && (buffers != 0 || !cursor->fetched || !cursor->atEnd)) return cursor;
  }
  return nullptr;
}

// Frees the request's cursors and areas; the request is unlinked already and no call holds it.
void FreeRequest(SQL1_Request* request) {
  // Taken first, since the store's heap is needed for each cursor freed below.
  SQL1_GlobalStore* store = PathOf(request)->store;
  if (request->locale != nullptr) NLS2_ReleaseLocale(request->locale);
  if (request->releaseLocale != nullptr) NLS2_ReleaseLocale(request->releaseLocale);
  request->locale = request->releaseLocale = nullptr;
  auto* cursor = static_cast<SQL1_Cursor*>(request->firstCursor);
  while (cursor != nullptr) {
    // The link is read before the cursor's storage goes back to the heap; afterwards it may no
    // longer be touched.
    SQL1_Cursor* next = cursor->next;
    cursor->header.number = -1;
    std::memset(cursor->header.eyeCatcher, 0, 4);
    GMM1_FreeStorage(store->heap, cursor);
    cursor = next;
  }
  request->firstCursor = request->lastCursor = nullptr;
  // Runs last, when the request no longer points at a freed cursor or a released locale.
  sql1dda(request);
}

// Starts the sample in one of two ways, depending on the server. A server from
// SQL1_DELIVERY_VERSION on gets a single call that also asks for the rows; an older one needs a
// sample call and then, in some cases, a separate access to the rowsets.
int32_t TakeSample(SQL1_Request* request, unsigned char* packed, uint32_t size) {
  SQL1_Path* path = PathOf(request);
  auto sample = qlbcore::ObjectEntry<SampleEntry>(request->dataManagerRequest, SQL1_DM_TAKE_SAMPLE);
  if (sample == nullptr) return SQL1_STALE_HELD_HANDLE;
  const uint32_t word = SQL1_HandleWord(request->dataManagerRequest);
  SQL1_ObjectHeader* object = request->dataManagerRequest.object;
  if (ServerVersion(path) >= SQL1_DELIVERY_VERSION)
    return sample(word, object, SQL1_SAMPLE_DELIVER_ROWS, 0, packed, size, size);
  int32_t status = 0;
  // With an interval of 0 every open takes a sample. With an interval set, only the first open
  // does, because SQL1_REQ_SAMPLING then stays on. With interval 30, the first Open samples and
  // accesses the rowsets, and the second goes straight to the access below.
  if (request->samplingInterval == 0 || !(request->stateFlags & SQL1_REQ_SAMPLING)) {
    request->stateFlags |= SQL1_REQ_SAMPLING;
    status = sample(word, object, 0, 0, packed, size, size);
  }
  // A request with a notification and no interval stops after the sample; its rowsets are not
  // accessed here.
  if (status == 0 && (NotifyKind(request) == SQL1_NOTIFY_NONE || request->samplingInterval != 0))
    status = CallRequest(request, SQL1_DM_ACCESS_ROWSETS);
  return status;
}

}  // namespace

extern "C" {

int32_t DestroyRequest(uint32_t handleWord, SQL1_Request* given) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  SQL1_Request* request = nullptr;
  // No RequestUse is taken here, unlike in Open and Close: it would count this call as in flight,
  // and RetireRequest, which waits for that count to reach 0, would run into its time limit.
  const int32_t retired = qlbcore::RetireRequest(handleWord, given, &request);
  if (retired == SQL1_INVALID_HANDLE) return flow.Exit(__LINE__, InvalidHandle(&trace));
  if (retired != 0) {
    // The wait ran out. The request's number is already -1, so no new call can find it, but it
    // stays linked and its storage is kept because a running call may still use it.
    if (flow.Level() & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "Destroy Request %.01x calls still in flight, kept",
                  Address(given));
    return flow.Exit(__LINE__, retired);
  }
  // Unlinked and no call in flight: this thread alone holds the request now.
  try {
    if (flow.Level() & RAS1_FLOW) TraceState(&trace, __LINE__, "", request);
    // An open request whose rows wait for nobody any more: a synchronous one of a server
    // that never delivers with its notification, or one whose rows came with it.
    if (request->open && (((request->stateFlags & SQL1_REQ_NO_DELIVERY) &&
                           NotifyKind(request) == SQL1_NOTIFY_NONE) ||
                          (HasNotifySocket(request) && RowsCameWithNotification(request))))
      CallRequest(request, SQL1_DM_RELEASE_ROWSETS);
    request->open = 0;
    // The data manager's object is ended while the request still holds its handle. A failure is
    // traced and returned, but the local request is freed all the same.
    const int32_t status = CallRequest(request, SQL1_DM_DESTROY_REQUEST);
    FreeRequest(request);
    // The path is fetched before the destructor runs, because the heap that takes the storage back
    // is reached through it.
    SQL1_Path* path = PathOf(request);
    std::memset(request->header.eyeCatcher, 0, 4);
    if (status != 0 && (flow.Level() & RAS1_ERROR))
      RAS1_Printf(&trace, __LINE__, "Destroy Request %.01x status %d path %.01X", Address(request),
                  status, Address(path));
    request->~SQL1_Request();
    GMM1_FreeStorage(path->store->heap, request);
    return flow.Exit(__LINE__, status);
  } catch (...) {
    if (flow.Level() & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "SQL1_DestroyRequest abend detected.");
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_ABEND));
  }
}

// Takes a new sample for the request and puts its cursors back to the start. A synchronous request
// that is still open is first closed implicitly, by releasing its rowsets.
int32_t Open(uint32_t handleWord, SQL1_Request* given) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  // Declared before the lock on purpose: destruction runs in reverse, so the request's mutex is
  // unlocked before the count of calls drops. The other way round, another thread could free the
  // request while its mutex is still held.
  qlbcore::RequestUse use(handleWord, given);
  SQL1_Request* request = use.request();
  if (request == nullptr) return flow.Exit(__LINE__, InvalidHandle(&trace));
  std::lock_guard<std::mutex> lock(request->lock);
  try {
    if (request->open && (request->stateFlags & SQL1_REQ_NO_DELIVERY) &&
        NotifyKind(request) == SQL1_NOTIFY_NONE) {
      // Cleared before the release, so that a failed release leaves the request closed and no
      // sample is taken.
      request->open = 0;
      const int32_t released = CallRequest(request, SQL1_DM_RELEASE_ROWSETS);
      if (flow.Level() & RAS1_FLOW) TraceState(&trace, __LINE__, "ClosPrv", request);
      if (released != 0) {
        if (flow.Level() & RAS1_ERROR)
          RAS1_Printf(&trace, __LINE__, "ReleaseRowsets sql %.01X vdm %.01X error. Status %d",
                      Address(request), Address(request->dataManagerRequest.object), released);
        return flow.Exit(__LINE__, released);
      }
    }
    request->open = 1;
    // Without an input area these stay null and 0, and the sample is taken without parameters.
    unsigned char* packed = nullptr;
    uint32_t size = 0;
    int32_t status = 0;
    if (request->input != nullptr)
      status = NormalizeSQLDA(request->input->area, &packed, &size, request);
    if (status == 0) status = TakeSample(request, packed, size);
    // Frees the packed input on success and failure alike; free accepts the null left when there
    // was no input.
    std::free(packed);
    if (status == 0) {
      for (auto* cursor = static_cast<SQL1_Cursor*>(request->firstCursor); cursor != nullptr;
           cursor = cursor->next) {
        // CursorHoldingRows reads both flags at close. Left over from the previous sample, they
        // could make a cursor with 0 buffers look fully read.
        cursor->fetched = 0;
        cursor->atEnd = 0;
        if (flow.Level() & RAS1_FLOW) TraceState(&trace, __LINE__, " Open   ", request);
      }
    } else {
      // Undoes the mark set before the attempt, so a failed open leaves the request closed.
      request->open = 0;
      if (flow.Level() & RAS1_ERROR)
        RAS1_Printf(&trace, __LINE__, "Open Request %.01X status %d path %.01X", Address(request),
                    status, Address(request->path));
    }
    return flow.Exit(__LINE__, status);
  } catch (...) {
    if (flow.Level() & RAS1_ERROR) RAS1_Printf(&trace, __LINE__, "SQL1_Open abend detected.");
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_ABEND));
  }
}

// Ends the current sample but keeps the request for another Open. The release call to the data
// manager is skipped when no SELECT cursor shows rows left over.
int32_t Close(uint32_t handleWord, SQL1_Request* given) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  qlbcore::RequestUse use(handleWord, given);
  SQL1_Request* request = use.request();
  if (request == nullptr) return flow.Exit(__LINE__, InvalidHandle(&trace));
  std::lock_guard<std::mutex> lock(request->lock);
  try {
    request->open = 0;
    int32_t status = 0;
    const bool detail = (flow.Level() & RAS1_DETAIL) != 0;
    // With SQL1_REQ_NO_DELIVERY on, the rowsets are released without looking at the cursors.
    // Otherwise the cursors decide, and a request without SQL1_REQ_HAS_SELECT is not examined at
    // all.
    if (request->stateFlags & SQL1_REQ_NO_DELIVERY) {
      SQL1_Path* path = PathOf(request);
      // Version 0 contradicts rows that came with a notification. The path's version is raised and
      // the flag dropped, so this close still releases, while the request's next one goes by its
      // cursors.
      if (ServerVersion(path) == 0 && HasNotifySocket(request) &&
          RowsCameWithNotification(request)) {
        if (flow.Level() & RAS1_ERROR)
          RAS1_Printf(&trace, __LINE__,
                      "Notify with Data detected. Invalid DS server version %d. Reseting to %d "
                      "for rpc reduction.",
                      0, static_cast<int>(SQL1_REDUCTION_VERSION));
        {
          // Held for the assignment only, so the path is not locked during the data manager call
          // below.
          std::lock_guard<std::mutex> guard(path->lock);
          path->serverInfo.version = SQL1_REDUCTION_VERSION;
        }
        request->stateFlags &= ~SQL1_REQ_NO_DELIVERY;
      }
      if (detail)
        RAS1_Printf(&trace, __LINE__, "ReleaseRowsets %p, reduction not supported.",
                    static_cast<void*>(request));
      status = CallRequest(request, SQL1_DM_RELEASE_ROWSETS);
    } else if (const SQL1_Cursor* holding = (request->stateFlags & SQL1_REQ_HAS_SELECT)
                                                ? CursorHoldingRows(request)
                                                : nullptr) {
      if (detail)
        RAS1_Printf(&trace, __LINE__, "ReleaseRowsets %p buffers=%d", static_cast<void*>(request),
                    static_cast<int>(RowsetBuffers(holding)));
      status = CallRequest(request, SQL1_DM_RELEASE_ROWSETS);
    } else if (detail) {
      RAS1_Printf(&trace, __LINE__, "ReleaseRowsets %p bypassed, reduction supported.",
                  static_cast<void*>(request));
    }
    if (status == 0) {
      if (flow.Level() & RAS1_FLOW) TraceState(&trace, __LINE__, "Close  ", request);
    } else if (flow.Level() & RAS1_ERROR) {
      RAS1_Printf(&trace, __LINE__, "Close Request %.01X status %d path %.01X", Address(request),
                  status, Address(request->path));
    }
    return flow.Exit(__LINE__, status);
  } catch (...) {
    if (flow.Level() & RAS1_ERROR) RAS1_Printf(&trace, __LINE__, "SQL1_Close abend detected.");
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_ABEND));
  }
}

// Hands out the request's own input area, not a copy. With a valid handle the output is always
// written, null together with SQL1_NO_MORE_DATA when there is no input; with an invalid handle it
// is left untouched.
int32_t sql1geti(uint32_t handleWord, SQL1_Request* given, SQL1_Sqlda** input) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  if (input == nullptr) return InvalidHandle(&trace);
  qlbcore::RequestUse use(handleWord, given);
  SQL1_Request* request = use.request();
  if (request == nullptr) return InvalidHandle(&trace);
  std::lock_guard<std::mutex> lock(request->lock);
  *input = request->input != nullptr ? request->input->area : nullptr;
  return *input != nullptr ? 0 : SQL1_NO_MORE_DATA;
}

}  // extern "C"

namespace qlbcore {

// Ends the path's requests one at a time, always taking the current head of the list, until the
// list is empty or a wait for another thread runs out.
void DestroyRequests(SQL1_Path* path) {
  for (;;) {
    SQL1_Request* request = nullptr;
    {
      // Released again before DestroyRequest, which locks the store and then this path itself;
      // holding it across that call would deadlock.
      std::lock_guard<std::mutex> guard(path->lock);
      request = static_cast<SQL1_Request*>(path->firstRequest);
    }
    if (request == nullptr) return;
    // Rebuilds the handle word, number in the low half and version in the high half. The 16-bit
    // cast keeps a negative number out of the version: number -1 with version 2 gives 0x0002FFFF.
    const uint32_t word = static_cast<uint16_t>(request->header.number) |
                          (static_cast<uint32_t>(request->header.version) << 16);
    // Success has unlinked the head, so the loop moves on. After a timeout the request is still
    // the head with number -1; the next round gets SQL1_INVALID_HANDLE for it and goes to the wait
    // below.
    if (DestroyRequest(word, request) != SQL1_INVALID_HANDLE) continue;
    // Another thread is ending this request: wait, within a bound, until it leaves the list.
    std::unique_lock<std::mutex> lock(path->lock);
    // RetireRequest signals idle after unlinking. The test compares addresses only, because the
    // request may be freed by then. If the time runs out, the function returns with requests still
    // in the list.
    if (!path->idle.wait_for(lock, qlbcore::kRequestCallsWait,
                             [path, request] { return path->firstRequest != request; }))
      return;
  }
}

}  // namespace qlbcore
