// The older build's type call of the load door: the temporary metafile read the way the
// console reads one, packed metafiles and guessed types included.
#include "xdpudp/loader_type_call.h"

#include <cstring>

#include "qavengine/extras.h"
#include "xdpudp/anchor.h"

namespace xdpudp {

int LoaderProviderType(const char* /*text*/, int /*recordSize*/, const char* file, int* dpType) {
  char name[6] = {};
  if (QAVP_GetDPtypeFromMetafile(file, name, 1) == 0) return 0;
  for (int type = 0; type < QAVP_DP_TYPES; ++type) {
    if (strcmp(QAVP_DPtypeName(type), name) != 0) continue;
    *dpType = type;
    return 1;
  }
  return 0;
}

}  // namespace xdpudp
