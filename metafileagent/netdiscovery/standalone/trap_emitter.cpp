// Trap emission of the standalone library: the action text goes to the engine's trap
// emitter, which builds and sends the SNMPv1 trap. The library has no default
// destinations: a text without a DEST( list sends nothing.
#include <ctime>
#include <string>

#include "discovery_trace.h"
#include "standalone_engine.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/anchor.h"
#include "xdpudp/snmp_trap.h"
#include "xdpudp/storage.h"

namespace qavsnmplib {

namespace {

RAS1_EPB emit_trace = {"QAVP_EmitSNMPtrap", __FILE__, "QAVS", 0, 0};

// The time-stamps of the traps count from the library's load.
const time_t kLoaded = time(nullptr);

// The DEST( value up to its ")", empty without one.
std::string Destinations(const std::string& text) {
  const size_t at = text.find("DEST(");
  if (at == std::string::npos) return std::string();
  const size_t start = at + 5;
  const size_t end = text.find(')', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

void StandaloneEngine::EmitSNMPtrap(const std::string& actionText) {
  const std::string destinations = Destinations(actionText);
  if (destinations.empty() || destinations == "_DEFAULT") {
    QAVS_ERROR(emit_trace, "Note: Unable to send trap. Trap destination undefined.\n");
    return;
  }
  static DP_Anchor* const anchor = [] {
    auto* made = new DP_Anchor{};  // kept to process end: only its start time is read
    made->StartTime = kLoaded;
    return made;
  }();
  std::string parameter = actionText;
  ActionEntry entry{};
  entry.ActionParm = parameter.data();
  QAVP_EmitSNMPtrap(anchor, &entry);
  if (entry.ActionStatus != 0)
    QAVS_ERROR(emit_trace, "Trap not sent, status %d: %s\n", entry.ActionStatus,
               entry.ActionResult != nullptr ? entry.ActionResult : "");
  QAV0_FreeStorage(&entry.ActionResult);
}

}  // namespace qavsnmplib
