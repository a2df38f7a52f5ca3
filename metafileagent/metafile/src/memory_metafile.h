// The reader's side of the anchor's request area.
#pragma once

#include "xdpudp/metafile_reader.h"

namespace xdpudp {

// Moves the first record into record (cut to size - 1 characters) and releases it; null
// when none is left.
char* ReadMemoryRecord(::MetaFileRequestArea* area, char* record, int size);
// Releases the records left; an area made for this metafile leaves the anchor.
void CloseMemoryMetafile(DP_Anchor* anchor, ::MetaFileRequestArea* area);

}  // namespace xdpudp
