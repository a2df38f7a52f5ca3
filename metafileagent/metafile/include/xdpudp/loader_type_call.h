// How the load door asks for the provider type of a metafile it has just compiled. Each
// engine build has its own answer: this engine reads the type from the text in memory,
// the older build reads its temporary file the way its console does.
#pragma once

namespace xdpudp {

// 1 with the provider type code in *dpType, 0 when the metafile names none. text is the
// metafile as the caller gave it (recordSize its record buffer size), file the
// temporary metafile it was written to.
int LoaderProviderType(const char* text, int recordSize, const char* file, int* dpType);

}  // namespace xdpudp
