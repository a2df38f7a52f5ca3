// Records of a packed metafile as the older build reads them without compiling: every
// record after the marker record is scrambled as the engine's compiler and writer keep
// them (xdpudp/scrambled_records.h), so that one packed metafile serves the loader, the
// unpacker and the type detection alike.
#pragma once

#include <string_view>

#include "qfn/ras1.h"

namespace qavengine {

// Restores the record of that sequence number (the first record read is 0) in place; its
// line end, if any, stays. The record never grows.
void DescramblePackedRecord(char* record, int sequence);
// The record without its trailing carriage returns and line feeds.
std::string_view WithoutLineEnd(const char* record);
// "Record %02.2d ->%s" at the detail level, with the value of every secret entry
// (PSWD=...) masked.
void TraceRecord(RAS1_EPB* block, int sequence, const char* record);

}  // namespace qavengine
