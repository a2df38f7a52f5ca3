/*
 * Hands exports a shared, reference-counted RPC connection and replaces it when the route changes
 * or the connection is invalidated. GetPrefRouteAddr creates the connection object and drives the
 * binder, whose bindServer delivers the handle back through SetPrefRouteAddr. An export then
 * brackets its calls with UseConnection and DropConnection, using the id it received. An
 * invalidated object moves to a discarded list and is destroyed when its count reaches zero. One
 * mutex guards all of this and is released only while the binder works.
 */
#include "route_connection.h"

#include <list>
#include <memory>
#include <mutex>

#include "qfn/ras1.h"

namespace qyslink {

namespace {

struct ClientRouteConnection {
  explicit ClientRouteConnection(int32_t number) : id(number) {
    RAS1_DECLARE("QYS");
    RAS1_TRACE(RAS1_DETAIL, "New connection object 0x%p, id %ld", static_cast<void*>(this),
               static_cast<long>(id));
  }
  // The object owns the bound handle and frees it here, so erasing the last reference also
  // releases the binding. The handle is null if no attempt ever delivered one.
  ~ClientRouteConnection() {
    RAS1_DECLARE("QYS");
    RAS1_TRACE(RAS1_DETAIL, "Destroying connection object 0x%p, id %ld", static_cast<void*>(this),
               static_cast<long>(id));
    status__t st = 0;
    if (rpcHandle) rpc__free_handle(rpcHandle, &st);
  }
  ClientRouteConnection(const ClientRouteConnection&) = delete;
  ClientRouteConnection& operator=(const ClientRouteConnection&) = delete;

  handle_t rpcHandle = nullptr;
  std::string requestedRoute;  // the route the export that connected asked for
  std::string notifyAddress;
  std::string routeAddress;
  std::vector<uint8_t> routeSocket;
  ServerInfo info;
  // Moves from kNotConnected to kConnecting to kConnected, and from there to kInvalid. A failed
  // attempt falls back to kNotConnected, and the same object is used for the next one.
  int16_t state = kNotConnected;
  int32_t useCount = 1;  // the preferred pointer's reference
  int32_t id;
};

// Process-wide state, all of it under RouteLock.
struct Routes {
  std::mutex lock;
  std::unique_ptr<ClientRouteConnection> preferred;
  std::list<std::unique_ptr<ClientRouteConnection>> discarded;
  int32_t counter = 0;
};
// The object is allocated once and never deleted, so the mutex and lists stay valid for threads
// that still run during process exit.
Routes& TheRoutes() {
  static Routes* routes = new Routes();
  return *routes;
}

}  // namespace

// Returns 0 with a filled RouteUse, or 8 for every failure, including an attempt already running
// on another thread. An empty route accepts whatever connection exists. The result does not count
// as a use: the export must still call UseConnection with the returned id.
uint32_t GetPrefRouteAddr(RouteBinder& binder, RouteUse* out, const std::string& route) {
  RAS1_DECLARE("QYS");
  *out = RouteUse{};
  Routes& r = TheRoutes();
  std::unique_lock<std::mutex> hold(r.lock);
  // A connection made for another route (the proxy's address was changed since) is
  // discarded as an invalid one is: exports still using it finish on it.
  if (r.preferred && r.preferred->state == kConnected && !route.empty() &&
      r.preferred->requestedRoute != route) {
    ClientRouteConnection* old = r.preferred.get();
    old->state = kInvalid;
    // Gives up the preferred pointer's own reference. With a count of 1 nobody is using the object
    // and it is destroyed at once; with 3, two uses remain and it waits on the discarded list for
    // their DropConnection calls.
    --old->useCount;
    RAS1_TRACE(RAS1_FLOW, "Route changed from %s to %s, connection id %ld discarded",
               old->requestedRoute.c_str(), route.c_str(), static_cast<long>(old->id));
    if (old->useCount <= 0)
      r.preferred.reset();
    else
      r.discarded.push_back(std::move(r.preferred));
  }
  // Both ways of discarding leave the pointer null, so a new object with the next id is made here.
  // An object whose attempt failed is kept, and a retry keeps its id.
  if (!r.preferred) r.preferred = std::make_unique<ClientRouteConnection>(++r.counter);
  ClientRouteConnection* c = r.preferred.get();
  uint32_t status = 0;
  if (c->state == kConnecting) {
    RAS1_TRACE(RAS1_ERROR, "Connection attempt already in progress, id %ld! Will attempt later.",
               static_cast<long>(c->id));
    status = 79;
  } else if (c->state != kConnected) {
    // Set before the lock is released, so that a second thread arriving meanwhile sees the attempt
    // and leaves instead of binding too. SetPrefRouteAddr also accepts a handle only in this
    // state.
    c->state = kConnecting;
    c->requestedRoute = route;
    RAS1_TRACE(RAS1_FLOW, "Attempting new connection, id %ld.", static_cast<long>(c->id));
    // bindServer calls SetPrefRouteAddr, which takes this same non-recursive mutex, so holding it
    // here would deadlock. It also keeps other threads from waiting through the network work.
    hold.unlock();
    status = binder.resolveServerAddress();
    if (status == 0) status = binder.bindServer();
    hold.lock();
    // The object stays the preferred one while it is connecting: only an invalidation
    // of a connected object replaces it.
    c->state = (status == 0 && c->rpcHandle != nullptr) ? kConnected : kNotConnected;
  }
  if (status != 0 || c->state != kConnected) {
    RAS1_TRACE(RAS1_ERROR, "No connection available, id %ld, state %d, use count %d",
               static_cast<long>(c->id), c->state, c->useCount);
    return 8;
  }
  RAS1_TRACE(RAS1_FLOW, "Using connection object 0x%p, id %ld", static_cast<void*>(c),
             static_cast<long>(c->id));
  status__t st = 0;
  // The export gets its own duplicate, so freeing it does not touch the handle the connection
  // object holds.
  out->handle = rpc__dup_handle(c->rpcHandle, &st);
  if (st != 0 || out->handle == nullptr) {
    out->handle = nullptr;
    return 8;
  }
  out->notify = c->notifyAddress;
  out->route = c->routeAddress;
  out->routeSocket = c->routeSocket;
  out->id = c->id;
  out->info = c->info;
  return 0;
}

// Stores the result of the attempt GetPrefRouteAddr has in progress. On success the connection
// object owns the handle; on a return of 4 nothing is stored and the handle stays with the caller.
// The state remains kConnecting until GetPrefRouteAddr has the lock again.
uint32_t SetPrefRouteAddr(handle_t handle, const std::string& notify, const std::string& route,
                          const std::vector<uint8_t>& routeSocket, const ServerInfo& info) {
  RAS1_DECLARE("QYS");
  Routes& r = TheRoutes();
  std::lock_guard<std::mutex> hold(r.lock);
  ClientRouteConnection* c = r.preferred.get();
  if (c == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "routeObj object unavailable! Unable to set new connection!");
    return 4;
  }
  if (c->state != kConnecting) {
    RAS1_TRACE(RAS1_ERROR, "Error, routeObj object state not in progress!");
    return 4;
  }
  c->rpcHandle = handle;
  c->notifyAddress = notify;
  c->routeAddress = route;
  c->routeSocket = routeSocket;
  c->info = info;
  RAS1_TRACE(RAS1_FLOW,
             "New connection: object 0x%p, id %ld, rpc handle 0x%p,  use count %d, notify %s, "
             "route %s, state %d",
             static_cast<void*>(c), static_cast<long>(c->id), handle, c->useCount, notify.c_str(),
             route.c_str(), c->state);
  return 0;
}

// Adds a reference for one call. The id check catches a connection replaced since
// GetPrefRouteAddr: that gives 1, while a missing or unconnected object gives 79. No reference is
// taken on failure, so no DropConnection may follow.
uint32_t UseConnection(int32_t id) {
  RAS1_DECLARE("QYS");
  Routes& r = TheRoutes();
  std::lock_guard<std::mutex> hold(r.lock);
  ClientRouteConnection* c = r.preferred.get();
  if (c == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "id %ld not connected!", static_cast<long>(id));
    return 79;
  }
  if (c->id != id) {
    RAS1_TRACE(RAS1_ERROR, "Unmatched Id %ld, curr Id %ld", static_cast<long>(id),
               static_cast<long>(c->id));
    return 1;
  }
  if (c->state != kConnected) {
    RAS1_TRACE(RAS1_ERROR, "id %ld not connected, state %d!", static_cast<long>(id), c->state);
    return 79;
  }
  ++c->useCount;
  return 0;
}

// Retires the connection after a failure. Of several exports that report the same id, only the
// first succeeds; the others find no match and get 79, so a newer connection is not harmed by a
// late report.
uint32_t InvalidatePrefRouteAddr(int32_t id) {
  RAS1_DECLARE("QYS");
  Routes& r = TheRoutes();
  std::lock_guard<std::mutex> hold(r.lock);
  ClientRouteConnection* c = r.preferred.get();
  if (c == nullptr || c->id != id || c->state != kConnected) {
    RAS1_TRACE(RAS1_ERROR, "Input id %ld not connected", static_cast<long>(id));
    return 79;
  }
  c->state = kInvalid;
  --c->useCount;
  RAS1_TRACE(RAS1_ERROR, "Connection now invalid for id %ld, %s, use count %d",
             static_cast<long>(id), c->routeAddress.c_str(), c->useCount);
  r.discarded.push_back(std::move(r.preferred));
  return 0;
}

// Releases one reference, looking first at the preferred object and then at the discarded ones,
// since the connection may have been invalidated during the call. For example, one use makes the
// count 2, invalidation lowers it to 1, and this call brings it to 0 and destroys the object.
uint32_t DropConnection(int32_t id) {
  RAS1_DECLARE("QYS");
  Routes& r = TheRoutes();
  std::lock_guard<std::mutex> hold(r.lock);
  if (r.preferred && r.preferred->id == id) {
    if (--r.preferred->useCount <= 0) r.preferred.reset();
    return 0;
  }
  for (auto it = r.discarded.begin(); it != r.discarded.end(); ++it) {
    if ((*it)->id != id) continue;
    RAS1_TRACE(RAS1_DETAIL, "found matching discard object 0x%p, id %ld.",
               static_cast<void*>(it->get()), static_cast<long>(id));
    if (--(*it)->useCount <= 0) r.discarded.erase(it);
    return 0;
  }
  RAS1_TRACE(RAS1_ERROR, "id %ld not connected!", static_cast<long>(id));
  return 79;
}

RouteSnapshot InspectRoute() {
  Routes& r = TheRoutes();
  std::lock_guard<std::mutex> hold(r.lock);
  RouteSnapshot s;
  if (r.preferred) {
    s.state = r.preferred->state;
    s.useCount = r.preferred->useCount;
    s.id = r.preferred->id;
  }
  s.discarded = r.discarded.size();
  return s;
}

}  // namespace qyslink
