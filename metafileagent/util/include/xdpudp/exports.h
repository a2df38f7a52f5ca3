// The routines that other programs bind by name when they load libxdpudp.so: C names,
// visible outside the library. Everything else the library holds stays hidden.
#pragma once

#define XDPUDP_EXPORT extern "C" __attribute__((visibility("default")))
