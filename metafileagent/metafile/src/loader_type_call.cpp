// This engine's type call of the load door: the in-memory text's first //SOURCE.
#include "xdpudp/loader_type_call.h"

#include "xdpudp/metafile_reader.h"

namespace xdpudp {

int LoaderProviderType(const char* text, int recordSize, const char* /*file*/, int* dpType) {
  return QAVP_GetDPtypeFromMetafile(text, recordSize, dpType, 0);
}

}  // namespace xdpudp
