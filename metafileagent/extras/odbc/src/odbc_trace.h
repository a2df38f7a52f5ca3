// The ODBC provider's trace points: written at their level, or at every level in the
// block's debug mode (QAVP_ODBC_DEBUG).
#pragma once

#include "qavengine/odbc.h"
#include "qfn/ras1.h"
#include "xdpudp/anchor.h"

namespace qavengine::odbc {

inline bool Debug(const DP_Anchor* anchor) {
  return anchor != nullptr && anchor->ODBCmanagementBlock != nullptr &&
         anchor->ODBCmanagementBlock->ODBCdebug != 0;
}

inline bool Traced(RAS1_EPB* block, uint32_t level, bool debug) {
  return debug || (::qfn::RAS1_Level(block) & level) != 0;
}

}  // namespace qavengine::odbc

#define ODBC_TRACE(block, level, debug, ...)                   \
  do {                                                         \
    if (::qavengine::odbc::Traced(&(block), (level), (debug))) \
      RAS1_Printf(&(block), __LINE__, __VA_ARGS__);            \
  } while (0)
