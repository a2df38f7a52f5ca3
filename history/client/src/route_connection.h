// The one connection to the warehouse proxy that all exports of the process share:
// the bound RPC handle, the matching notification address and the proxy's server
// information. Every RPC call of an export is bracketed by UseConnection and
// DropConnection, so that a connection an RPC failure invalidated lives until its last
// call has finished. One thread at a time resolves and binds a new connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qrp/qrp.h"

namespace qyslink {

struct ServerInfo {
  int16_t level = 0;
  uint32_t info1 = 0, info2 = 0, info3 = 0;
  std::string name;
};

// What a connection hands to an export that uses it.
struct RouteUse {
  handle_t handle = nullptr;       // a duplicate, owned by the export
  std::string notify;
  std::string route;
  std::vector<uint8_t> routeSocket;  // the proxy's socket address
  int32_t id = 0;
  ServerInfo info;
};

// Resolves and binds the proxy for a connection attempt (the export client does).
class RouteBinder {
 public:
  virtual ~RouteBinder() = default;
  virtual uint32_t resolveServerAddress() = 0;
  // Calls SetPrefRouteAddr on success.
  virtual uint32_t bindServer() = 0;
};

enum RouteState : int16_t { kNotConnected = 0, kConnecting = 1, kConnected = 2, kInvalid = 3 };

// The preferred connection for an export to route (the route text it was given); a
// connection made for another route is discarded and a new one made.
uint32_t GetPrefRouteAddr(RouteBinder& binder, RouteUse* out, const std::string& route = {});
uint32_t SetPrefRouteAddr(handle_t handle, const std::string& notify, const std::string& route,
                          const std::vector<uint8_t>& routeSocket, const ServerInfo& info);
uint32_t UseConnection(int32_t id);
uint32_t DropConnection(int32_t id);
uint32_t InvalidatePrefRouteAddr(int32_t id);

// For tests: the preferred connection's state and use count (state -1 when none), and
// the number of discarded connections still in use.
struct RouteSnapshot {
  int16_t state = -1;
  int32_t useCount = 0;
  int32_t id = 0;
  size_t discarded = 0;
};
RouteSnapshot InspectRoute();

}  // namespace qyslink
