// An installer runtime with its record but no run entry.
#include "setuprt/setuprt.h"

extern "C" __attribute__((visibility("default"))) SETUPRT_RunParms* DllRunParms() {
  static SETUPRT_RunParms record{};
  return &record;
}
