// The registration message libxdpudp.so's engine builds for a metafile, written to a file:
// the newer build's side of the comparison of the two builds' messages. The provider rooms'
// routines are registered, so that the sources are those the engine makes in an agent (a
// file source stays one in an SNMP application).
//   newer_registration_dump <metafile> <output file> [start-up mode, default 1]
#include <cstdio>
#include <cstdlib>

#include "xdpudp/collector_requests.h"
#include "xdpudp/compiler.h"
#include "xdpudp/registration_message.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"
#include "xdpudp/storage.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  xdpudp::RegisterRuntimeTable();
  DP_Anchor* anchor = QAVP_StartupInitialization(argc == 4 ? atoi(argv[3]) : 1);
  if (anchor == nullptr) return 3;
  int reason = 0;
  int alreadyDefined = 0;
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(anchor, argv[1], -1, 1, &reason, &alreadyDefined, 1);
  uint8_t* message =
      application != nullptr ? QAVP_ConstructRegistrationBuffer(anchor, application) : nullptr;
  int result = 4;
  if (FILE* out = fopen(argv[2], "wb"); out != nullptr && message != nullptr) {
    auto length = static_cast<size_t>(xdpudp::MessageLength(message));
    result = fwrite(message, 1, length, out) == length ? 0 : 5;
    fclose(out);
  }
  QAV0_FreeStorage(&message);
  QAVP_ShutdownCleanUp(anchor, 1);
  QAVP_ReleaseGlobalResources(anchor, 1);
  return result;
}
