// A metafile's registration message for the data-collector client library: the metafile
// compiled in an anchor of its own without starting anything, its application's message
// built, and the anchor released with everything compiled in it.
#include <cstring>
#include <string>
#include <vector>

#include "private_anchor.h"
#include "qavengine/extras.h"
#include "qfn/ras1.h"
#include "xdpudp/compiler.h"
#include "xdpudp/registration_message.h"

namespace {
RAS1_EPB register_trace = {"registration_buffer", __FILE__, "QAVENGINE", 0, 0};
}  // namespace

int QAVP_ConstructDPregisterBuffer(const char* metafileName, uint8_t** message) {
  if (metafileName == nullptr || message == nullptr) return 0;
  qavengine::PrivateAnchor anchor(0);
  if (anchor.get() == nullptr) {
    RAS1_Printf(&register_trace, __LINE__, "***** Unable to start the engine for <%s>\n",
                metafileName);
    return 0;
  }
  int reason = 0;
  int alreadyDefined = 0;
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(anchor.get(), metafileName, -1, 1, &reason, &alreadyDefined, 1);
  if (application == nullptr) {
    RAS1_Printf(&register_trace, __LINE__, "***** Metafile <%s> did not compile, reason %d\n",
                metafileName, reason);
    return 0;
  }
  uint8_t* built = QAVP_ConstructRegistrationBuffer(anchor.get(), application);
  if (built == nullptr) return 0;
  // The result is the first word as it stands: callers test it against 0 only.
  int result = 0;
  memcpy(&result, built, sizeof result);
  *message = built;
  return result;
}
