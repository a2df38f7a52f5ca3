// The live requests of this process, and the retrieval records of their cursors.
//
// Lock order: the registry's mutex, then a request's lock. A visit takes the request's
// lock while it still holds the registry's, so a destruction, which unregisters under the
// registry's mutex and then takes and releases the request's lock, waits for the visit
// that found the request and no later visit finds it.
#include "request_registry.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "qfn/anc1.h"
#include "qlbcore/qlbds.h"

namespace qlbreq::requests {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_set<RemoteRequest*> live;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives every static destructor
  return *registry;
}

// A request that asked for no notification sent an event record without a token: nothing
// may notify it.
bool CarriesToken(const JQDS_EventRecord& sent) {
  static const uint8_t kNone[16] = {};
  return std::memcmp(sent.routine, kNone, 16) != 0 || std::memcmp(sent.parameter, kNone, 16) != 0;
}

bool SameToken(const JQDS_EventRecord& sent, const uint8_t* target, const uint8_t* parameter) {
  return CarriesToken(sent) && std::memcmp(sent.routine, target, 16) == 0 &&
         std::memcmp(sent.parameter, parameter, 16) == 0;
}

}  // namespace

void RegisterLive(RemoteRequest* request) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  registry.live.insert(request);
}

void UnregisterLive(RemoteRequest* request) {
  Registry& registry = TheRegistry();
  {
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.live.erase(request);
  }
  // A visit that found the request before holds its lock: wait for it.
  std::lock_guard<std::mutex> visit(request->lock);
}

VisitOutcome VisitLiveRequest(const RequestIdentity& identity, RequestVisitor visit, void* context,
                              int32_t* aliasStatus) {
  Registry& registry = TheRegistry();
  std::unique_lock<std::mutex> guard(registry.mutex);
  void* object = nullptr;
  const int status = ANC1_ConvertAlias(identity.alias, &object);
  if (aliasStatus != nullptr) *aliasStatus = status;
  if (status != 0 || object == nullptr) return VisitOutcome::kAliasFailed;
  auto* request = static_cast<RemoteRequest*>(object);
  // Only a registered request is read: the alias may name an object of another kind.
  if (registry.live.count(request) == 0) return VisitOutcome::kValidationFailed;
  if (static_cast<int16_t>(request->common.aliasNumber) != identity.generation ||
      std::memcmp(request->common.eyeCatcher, identity.eyeCatcher, 4) != 0 ||
      !SameToken(request->sentEvent, identity.target, identity.parameter))
    return VisitOutcome::kValidationFailed;
  std::lock_guard<std::mutex> lock(request->lock);
  guard.unlock();
  visit(*request, context);
  return VisitOutcome::kVisited;
}

VisitOutcome VisitLiveRequestByTokens(const RequestTokens& tokens, RequestVisitor visit,
                                      void* context) {
  Registry& registry = TheRegistry();
  std::unique_lock<std::mutex> guard(registry.mutex);
  for (RemoteRequest* request : registry.live) {
    const JQDS_EventRecord& sent = request->sentEvent;
    if (sent.word != tokens.kind || !SameToken(sent, tokens.target, tokens.parameter)) continue;
    std::lock_guard<std::mutex> lock(request->lock);
    guard.unlock();
    visit(*request, context);
    return VisitOutcome::kVisited;
  }
  return VisitOutcome::kValidationFailed;
}

size_t LiveRequestCount() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  return registry.live.size();
}

RemotePath* PathOf(const RemoteRequest& request) {
  return static_cast<RemotePath*>(request.common.owner);
}

NotifyRetrieval* NewRetrieval() {
  auto* record =
      static_cast<NotifyRetrieval*>(qlbdsmal(sizeof(NotifyRetrieval), __FILE__, __LINE__));
  if (record != nullptr) std::memset(record, 0, sizeof *record);
  return record;
}

void FreeRetrieval(NotifyRetrieval* record) {
  if (record == nullptr) return;
  if (record->dataCopy != nullptr) qlbdsfre(record->dataCopy, __FILE__, __LINE__);
  qlbdsfre(record, __FILE__, __LINE__);
}

RemoteCursor* RetrievalCursor(RemoteRequest& request) {
  return request.cursors != nullptr && request.cursorCount > 0 ? &request.cursors[0] : nullptr;
}

void AttachRetrieval(RemoteRequest& request, NotifyRetrieval* record) {
  RemoteCursor* cursor = RetrievalCursor(request);
  if (cursor == nullptr) {
    FreeRetrieval(record);
    return;
  }
  // The record it replaces is freed.
  NotifyRetrieval* earlier = cursor->retrieval;
  cursor->retrieval = record;
  FreeRetrieval(earlier);
}

void FreeAllRetrievals(RemoteRequest& request) {
  std::lock_guard<std::mutex> lock(request.lock);
  for (uint32_t i = 0; i < request.cursorCount && request.cursors != nullptr; ++i) {
    FreeRetrieval(request.cursors[i].retrieval);
    request.cursors[i].retrieval = nullptr;
  }
}

std::mutex& RecordLockOf(const RemoteCursor* cursor) {
  return static_cast<RemoteRequest*>(cursor->common.owner)->lock;
}

}  // namespace qlbreq::requests
