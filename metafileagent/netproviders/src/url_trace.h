// URL monitoring's trace: error lines at the error level, or always in debug mode.
#pragma once

#include "qfn/ras1.h"

namespace xdpudp {
bool URLdebugOn();
}

#define URL_TRACE(block, ...)                                                 \
  do {                                                                        \
    if (::xdpudp::URLdebugOn() || (::qfn::RAS1_Level(&(block)) & RAS1_ERROR)) \
      RAS1_Printf(&(block), __LINE__, __VA_ARGS__);                           \
  } while (0)
