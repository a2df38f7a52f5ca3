#include "qysware/pass_gate.h"

#include "qfn/ras1.h"

void TracePassStillRunning(const char* what) {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_ERROR, "A pass of the %s is still running; its task is kept", what);
}
