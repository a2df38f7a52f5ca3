// The process-wide trace switches.
#include "qavsnmp/trace_switches.h"

#include <atomic>

namespace qavsnmp {

namespace {

std::atomic<bool> debug_enterprise{false};
std::atomic<bool> debug_network{false};
std::atomic<bool> debug_route{false};
std::atomic<bool> debug_trap{false};

}  // namespace

void SetDebugSwitches(bool enterprise, bool network, bool route, bool trap) {
  debug_enterprise = enterprise;
  debug_network = network;
  debug_route = route;
  debug_trap = trap;
}

DebugSwitches Debug() {
  return {debug_enterprise.load(), debug_network.load(), debug_route.load(), debug_trap.load()};
}

}  // namespace qavsnmp
