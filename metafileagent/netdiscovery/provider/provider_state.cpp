// The provider's process-wide switches and its saved provider type.
#include <atomic>
#include <cstdint>

#include "manager_life.h"
#include "qavsnmp/provider.h"

namespace qavsnmp {

namespace {

std::atomic<bool> debug_enterprise{false};
std::atomic<bool> debug_network{false};
std::atomic<bool> debug_route{false};
std::atomic<bool> debug_trap{false};
std::atomic<int32_t> saved_type{-1};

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

void SaveProviderType(int32_t type) { saved_type = type; }
int32_t SavedProviderType() { return saved_type.load(); }

}  // namespace qavsnmp
