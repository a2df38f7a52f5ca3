// The size of the buffers the older build reads metafile records into when it reads a
// metafile without compiling it.
#pragma once

namespace qavengine {

// QAVP_META_MAX_RECORD_SIZE, 256 to 1 MiB; 4096 when unset or refused (with a trace).
int MetaRecordSize();

}  // namespace qavengine
