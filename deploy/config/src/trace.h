// The configuration library's trace component.
#pragma once

#include "qfn/ras1.h"

#define QPLPROBE_TRACE_DECLARE() RAS1_DECLARE("QPLPROBE")

namespace QPL {
class String;
}
// The narrow form of a text for a trace line, kept alive for the full expression.
#define QPL_NARROW(s) static_cast<const char*>((s).c_str())
