// The start-up configuration, the application auto-load and the console service are the
// older build's (its extras replace this file); this engine keeps them by name only.
#include "qfn/ras1.h"
#include "xdpudp/anchor.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB console_stubs_trace = {"console_and_startup_stubs", __FILE__, XDPUDP_TRACE_COMPONENT, 0,
                                0};

// Written whatever trace classes are on: someone reached an operation this engine lacks.
void Attempted(const char* what) {
  RAS1_Printf(&console_stubs_trace, __LINE__,
              "Someone is attempting to %s... not supported with duvez uvudavi.", what);
}

}  // namespace

int QAVP_ProcessStartUpConfig(DP_Anchor* /*anchor*/) {
  Attempted("Start MetaFiles from the harddrive");
  return -1;
}

void QAVP_DoApplicationAutoLoad(DP_Anchor* /*anchor*/) {
  Attempted("autoload MetaFiles from the harddrive");
}

void QAVP_ConsoleService(DP_Anchor* /*anchor*/, QAVP_TaskRoutine /*server*/) {
  Attempted("start the Console Service");
}
