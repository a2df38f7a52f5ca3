/* Calls on a request and its cursors. A caller's handle is looked up among the live
 * requests of the paths, never read through, so a handle of a destroyed request answers
 * 1001; while a call is in flight its request is not freed. */
#pragma once

#include <chrono>
#include <cstdint>

#include "qlbcore/cursor.h"

namespace qlbcore {

/* How long the end of a request waits for the calls in flight on it. */
constexpr std::chrono::seconds kRequestCallsWait{30};

/* One call on a live request, held for the call's duration. */
class RequestUse {
 public:
  RequestUse(uint32_t handleWord, const SQL1_Request* request);
  RequestUse(uint32_t handleWord, const SQL1_Cursor* cursor);
  ~RequestUse();
  RequestUse(const RequestUse&) = delete;
  RequestUse& operator=(const RequestUse&) = delete;

  /* The live request, or null when the handle names none. */
  SQL1_Request* request() const { return request_; }

 private:
  SQL1_Request* request_ = nullptr;
  SQL1_Path* path_ = nullptr;
};

/* Ends a request's life as callers see it: marked dead (new calls answer 1001), the calls
 * in flight waited for, then unlinked from its path, so the caller alone holds it.
 * 0; 1001 when the handle names no live request; 8 when calls are still in flight after
 * the wait (the request stays dead and is not freed). */
int32_t RetireRequest(uint32_t handleWord, const SQL1_Request* request, SQL1_Request** retired);

}  // namespace qlbcore
