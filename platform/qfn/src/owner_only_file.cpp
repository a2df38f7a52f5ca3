// The trace of qfn::OpenOwnerOnly (qfn/owner_only_file.h), which calls it where libqfn is.
#include "qfn/ras1.h"

extern "C" void QFN_TraceOwnerOnly(const char* line) {
  RAS1_DECLARE("QFN");
  RAS1_TRACE(RAS1_ERROR, "%s\n", line);
}
