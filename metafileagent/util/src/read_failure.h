// The trace of a failed record read, shared by the readers of files and of text records.
#pragma once

#include <cstdio>

namespace xdpudp {

// Traces the failure of a read that found no record, unless the stream is at its end.
void TraceReadFailure(FILE* stream);

}  // namespace xdpudp
