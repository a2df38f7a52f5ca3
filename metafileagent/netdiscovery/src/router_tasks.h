// The pieces of the router task and its route-table walk, for the task and its tests.
#pragma once

#include <cstdint>
#include <string>

#include "qavsnmp/discovery.h"

namespace qavsnmp {

// What one router's walk takes at most; the rest of its tables is ignored with a trace.
inline constexpr int kMaxInterfaceIndexes = 512;
inline constexpr int kMaxRoutesPerRouter = 10000;

inline constexpr const char kIfIndex[] = "1.3.6.1.2.1.2.2.1.1";
inline constexpr const char kIfType[] = "1.3.6.1.2.1.2.2.1.3";
inline constexpr const char kIpRouteDest[] = "1.3.6.1.2.1.4.21.1.1";
inline constexpr const char kIpRouteIfIndex[] = "1.3.6.1.2.1.4.21.1.2";
inline constexpr const char kIpRouteNextHop[] = "1.3.6.1.2.1.4.21.1.7";
inline constexpr const char kIpRouteMask[] = "1.3.6.1.2.1.4.21.1.11";
inline constexpr const char kSysServices[] = "1.3.6.1.2.1.1.7.0";

// The pacing of route walks, read once per process: after every window routes of a
// router the walk pauses pauseSeconds.
struct WalkPacing {
  int window = 2;
  int pauseSeconds = 1;
};
const WalkPacing& RouteWalkPacing();

// True when next (".n.n...") names a later row of a column than current ("" before the
// first row); an instance that does not parse is never later.
bool InstanceAfter(const std::string& next, const std::string& current);

// The SNMP exchanges of one walk or scan: the caller's socket and request numbers.
struct SnmpSession {
  int socket = -1;
  uint32_t requestNumber = 0;
};

// Walks one router's interface and route tables; the routes taken.
int WalkRouter(NetworkConfigurationBlock* block, RouterEntry* router, SnmpSession& session,
               const WalkPacing& pacing);

// Pings every router not in status 2, asks sysServices.0 of those that do not answer, and
// reports the routers whose status changed.
void ScanRouterLiveness(NetworkConfigurationBlock* block, SnmpSession& session);

// The router report interval: NetDataTTL up to an hour.
int64_t RouterReportInterval(const NetworkConfigurationBlock* block);

}  // namespace qavsnmp
