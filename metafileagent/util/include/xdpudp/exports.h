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

// The engine's rooms above this library are built twice: into libxdpudp.so and, with
// QAVENGINE_OLDER_BUILD, into libqavengine.so. Each library makes its own set of their
// routines visible under C names and keeps the others hidden C++ routines.
#define QAV_ENGINE_C_ENTRY extern "C" __attribute__((visibility("default")))
#ifdef QAVENGINE_OLDER_BUILD
// Bound by name in libxdpudp.so only.
#define XDPUDP_ENTRY
// Bound by name in libqavengine.so only.
#define QAVENGINE_ENTRY QAV_ENGINE_C_ENTRY
#else
#define XDPUDP_ENTRY QAV_ENGINE_C_ENTRY
#define QAVENGINE_ENTRY
#endif
