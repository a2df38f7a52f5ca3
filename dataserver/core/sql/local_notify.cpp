// A sample's notification in the requesting process. The block arrives from the server
// through the remote requester, so it is only a key: the routine or event comes from the
// live request whose own block it matches, never from the block itself.
#include <cstring>

#include "qfn/ras1.h"
#include "qlbcore/cursor.h"
#include "qlbcore/notify.h"

namespace {

struct Target {
  int32_t kind = 0;
  void* target = nullptr;
  uintptr_t parameter = 0;
  char name[9] = {};
  uint32_t nameLength = 0;
};

Target Read(const unsigned char* block) {
  Target t;
  std::memcpy(&t.kind, block + SQL1_NOTIFY_KIND, 4);
  std::memcpy(&t.target, block + SQL1_NOTIFY_TARGET, sizeof t.target);
  std::memcpy(&t.parameter, block + SQL1_NOTIFY_PARAMETER, sizeof t.parameter);
  std::memcpy(&t.nameLength, block + SQL1_NOTIFY_NAME_LENGTH, 4);
  std::memcpy(t.name, block + SQL1_NOTIFY_NAME, sizeof t.name - 1);
  return t;
}

// The matching live request's own target, if there is one.
bool FindLive(const Target& given, Target* own) {
  SQL1_GlobalStore* store = qlbcore::GlobalStore();
  if (store == nullptr) return false;
  std::lock_guard<std::mutex> storeGuard(store->lock);
  for (auto* path = static_cast<SQL1_Path*>(store->firstPath); path != nullptr; path = path->next) {
    std::lock_guard<std::mutex> pathGuard(path->lock);
    for (auto* request = static_cast<SQL1_Request*>(path->firstRequest); request != nullptr;
         request = request->next) {
      if (request->header.number == -1) continue;
      const Target mine = Read(request->notification);
      if (mine.kind == given.kind && mine.target == given.target &&
          mine.parameter == given.parameter) {
        *own = mine;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

extern "C" {

int32_t sql1lnr(const unsigned char* block, int32_t status) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (block == nullptr) return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_STALE_HELD_HANDLE));
  const Target given = Read(block);
  if (given.kind != SQL1_NOTIFY_EXIT && given.kind != SQL1_NOTIFY_EVENT)
    return flow.Exit(__LINE__, 0);  // nothing to perform
  Target own;
  if (given.target == nullptr || !FindLive(given, &own)) {
    if (flow.Level() & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "Notify ntype %d status %d names no live request", given.kind,
                  status);
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_STALE_HELD_HANDLE));
  }
  const bool named = own.nameLength >= 1;
  if (own.kind == SQL1_NOTIFY_EXIT) {
    if (flow.Level() & RAS1_FLOW) {
      if (named)
        RAS1_Printf(&trace, __LINE__, "Notify sql %.8s exit %p parm %.01lX ntype %d status %d",
                    own.name, own.target, static_cast<unsigned long>(own.parameter), own.kind,
                    status);
      else
        RAS1_Printf(&trace, __LINE__, "Notify exit %p parm %.01lX ntype %d status %d", own.target,
                    static_cast<unsigned long>(own.parameter), own.kind, status);
    }
    reinterpret_cast<SQL1_ExitRoutine>(own.target)(status, own.parameter);
  } else {
    if (flow.Level() & RAS1_FLOW) {
      if (named)
        RAS1_Printf(&trace, __LINE__, "Notify sql %.8s post %p ntype %d status %d", own.name,
                    own.target, own.kind, status);
      else
        RAS1_Printf(&trace, __LINE__, "Notify post %p ntype %d status %d", own.target, own.kind,
                    status);
    }
    auto* event = static_cast<SQL1_Event*>(own.target);
    std::lock_guard<std::mutex> guard(event->mutex);
    event->status = status;
    event->posted = 1;
    event->condition.notify_all();
  }
  return flow.Exit(__LINE__, 0);
}

int32_t SQL1_WaitEvent(SQL1_Event* event) {
  std::unique_lock<std::mutex> lock(event->mutex);
  event->condition.wait(lock, [event] { return event->posted != 0; });
  event->posted = 0;
  return event->status;
}

}  // extern "C"
