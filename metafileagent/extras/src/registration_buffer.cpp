// A metafile's registration message for the data-collector client library.
#include "qavengine/extras.h"
#include "qfn/ras1.h"

namespace {
RAS1_EPB register_trace = {"registration_buffer", __FILE__, "QAVENGINE", 0, 0};
}  // namespace

int QAVP_ConstructDPregisterBuffer(const char* metafileName, uint8_t** /*message*/) {
  RAS1_Printf(&register_trace, __LINE__,
              "Someone is attempting to Construct a DP register buffer for <%s>... not built in "
              "this engine yet.\n",
              metafileName != nullptr ? metafileName : "");
  return 0;
}
