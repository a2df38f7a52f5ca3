// The routines that other programs bind by name when they load libxdpudp.so: C names,
// visible outside the library. Everything else the library holds stays hidden.
//
// The second build of these sources, libqavutil.so, gives the same routines C++ names
// (QAVUTIL_OWN_NAMES, set for it and its users): in a process that holds both libraries,
// a caller of libqavutil.so can then never be bound to libxdpudp.so's C names.
#pragma once

#ifdef QAVUTIL_OWN_NAMES
#define XDPUDP_EXPORT __attribute__((visibility("default")))
#else
#define XDPUDP_EXPORT extern "C" __attribute__((visibility("default")))
#endif
