// The databases' settings. They only raise what the first isaminit asks of the pool.
#pragma once

#include "qfn/settings.h"

namespace qbsfiles::isam::settings {

inline constexpr qfn::IntSetting kBufferSize{
    "QBS_CBTBUFSZ", 0, 0, 1 << 20,
    "buffer size of the block pool, used when above what the first start asks for"};
inline constexpr qfn::IntSetting kBufferCount{
    "QBS_CBTBUFCNT", 0, 0, 1 << 20,
    "buffer count of the block pool, used when above what the first start asks for"};

}  // namespace qbsfiles::isam::settings
