// The provider's four trace switches, set from their settings at start. A switch that is
// on widens its area's trace to the detail lines, whatever the trace settings say; it
// changes nothing else.
#pragma once

namespace qavsnmp {

struct DebugSwitches {
  bool discoveryEnterprise = false;  // network sweeps and subnet search
  bool discoveryNetwork = false;     // network monitor server, workers and node checks
  bool discoveryRoute = false;       // router task and route-table walk
  bool trap = false;                 // trap reception
};
DebugSwitches Debug();
void SetDebugSwitches(bool enterprise, bool network, bool route, bool trap);

}  // namespace qavsnmp
