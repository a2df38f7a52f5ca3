// Calls on a request: the handle is found among the live requests of the global store's
// paths by address and number, and the request's count of calls in flight keeps it from
// being freed until the call ends.
#include "qlbcore/request_use.h"

#include <mutex>

#include "qlbcore/global_store.h"

namespace qlbcore {

namespace {

int16_t Number(uint32_t handleWord) { return static_cast<int16_t>(handleWord & 0xFFFF); }

// The live request the match accepts, with its path's lock held in pathLock.
template <typename Match>
SQL1_Request* FindLive(Match match, SQL1_Path** owner, std::unique_lock<std::mutex>* pathLock) {
  SQL1_GlobalStore* store = GlobalStore();
  if (store == nullptr) return nullptr;
  std::lock_guard<std::mutex> storeGuard(store->lock);
  for (auto* path = static_cast<SQL1_Path*>(store->firstPath); path != nullptr; path = path->next) {
    std::unique_lock<std::mutex> guard(path->lock);
    for (auto* request = static_cast<SQL1_Request*>(path->firstRequest); request != nullptr;
         request = request->next) {
      if (request->header.number != -1 && match(request)) {
        *owner = path;
        *pathLock = std::move(guard);
        return request;
      }
    }
  }
  return nullptr;
}

auto RequestMatch(uint32_t handleWord, const SQL1_Request* wanted) {
  return [handleWord, wanted](const SQL1_Request* request) {
    return request == wanted && request->header.number == Number(handleWord);
  };
}

void Unlink(SQL1_Path* path, SQL1_Request* request) {
  (request->previous != nullptr ? request->previous->next
                                : *reinterpret_cast<SQL1_Request**>(&path->firstRequest)) =
      request->next;
  (request->next != nullptr ? request->next->previous
                            : *reinterpret_cast<SQL1_Request**>(&path->lastRequest)) =
      request->previous;
  request->next = request->previous = nullptr;
  --path->requestCount;
}

}  // namespace

RequestUse::RequestUse(uint32_t handleWord, const SQL1_Request* request) {
  if (request == nullptr) return;
  std::unique_lock<std::mutex> pathLock;
  request_ = FindLive(RequestMatch(handleWord, request), &path_, &pathLock);
  if (request_ != nullptr) ++request_->callsInFlight;
}

RequestUse::RequestUse(uint32_t handleWord, const SQL1_Cursor* cursor) {
  if (cursor == nullptr) return;
  auto owns = [handleWord, cursor](const SQL1_Request* request) {
    for (auto* c = static_cast<const SQL1_Cursor*>(request->firstCursor); c != nullptr; c = c->next)
      if (c == cursor) return c->header.number == Number(handleWord);
    return false;
  };
  std::unique_lock<std::mutex> pathLock;
  request_ = FindLive(owns, &path_, &pathLock);
  if (request_ != nullptr) ++request_->callsInFlight;
}

RequestUse::~RequestUse() {
  if (request_ == nullptr) return;
  std::lock_guard<std::mutex> guard(path_->lock);
  // Notified under the lock: once the count is 0 the request may be freed at once.
  if (--request_->callsInFlight == 0) request_->callsEnded.notify_all();
}

int32_t RetireRequest(uint32_t handleWord, const SQL1_Request* request, SQL1_Request** retired) {
  *retired = nullptr;
  if (request == nullptr) return SQL1_INVALID_HANDLE;
  SQL1_Path* path = nullptr;
  std::unique_lock<std::mutex> pathLock;
  SQL1_Request* live = FindLive(RequestMatch(handleWord, request), &path, &pathLock);
  if (live == nullptr) return SQL1_INVALID_HANDLE;
  live->header.number = -1;
  if (!live->callsEnded.wait_for(pathLock, kRequestCallsWait,
                                 [live] { return live->callsInFlight == 0; }))
    return SQL1_ABEND;
  Unlink(path, live);
  path->idle.notify_all();  // a path's end waits for requests others are ending
  *retired = live;
  return 0;
}

}  // namespace qlbcore
