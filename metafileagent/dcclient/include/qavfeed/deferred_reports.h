// The requests a process has deferred with dc_deferReportRequest. Each travels as a
// handle of the engine's handle table; the handle is released when the deferred report
// is answered, when its request ends first, and at the latest when the application
// unregisters or the client calls are destroyed, so the table neither fills up with
// forgotten deferrals nor maps a handle to a request that no longer exists.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qavfeed {

struct Deferral {
  uint32_t handle = 0;  // 0 when the table is full or the request is null
  bool fresh = false;   // registered by this call, not an earlier deferral of the request
};

// The handle of the request deferred under the application key; a request deferred
// again keeps its handle.
Deferral DeferRequest(void* request, const char* application_key);
// The answer to a deferred report names its handle: the request, its handle released.
// Null for a handle that is unknown, already answered or ended.
void* TakeDeferredRequest(uint32_t handle);
// The request ends before its answer came.
void EndDeferredRequest(void* request);
// Every request deferred under the application key (at its unregister).
void ReleaseDeferredRequests(const char* application_key);
void ReleaseAllDeferredRequests();
size_t DeferredRequestCount();

}  // namespace qavfeed
