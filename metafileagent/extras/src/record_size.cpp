#include "record_size.h"

#include "qfn/settings.h"
#include "xdpudp/storage.h"

namespace qavengine {

namespace {
constexpr qfn::IntSetting kMetaRecordSize = {
    "QAVP_META_MAX_RECORD_SIZE", 4096, 256, 1024 * 1024,
    "size of the buffers a metafile is read into for unpacking and type detection"};
}  // namespace

int MetaRecordSize() {
  return static_cast<int>(
      qfn::ReadSetting(kMetaRecordSize, QAV0_GetEnv(kMetaRecordSize.name, nullptr)));
}

}  // namespace qavengine
