// The trace component of the engine's trace blocks, one per library, so that a process
// holding both engine builds (the SNMP library runs the older one beside libxdpudp.so)
// switches and reads the trace of each engine apart:
//   libxdpudp.so      "XDPUDP"
//   libqavengine.so   "QAVENGINE" (QAVENGINE_OLDER_BUILD), the component of its extras too
//   libqavutil.so     "QAVUTIL" (QAVUTIL_OWN_NAMES), the older build's utility library
// Declare a block as {"function", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0}.
#pragma once

#if defined(QAVENGINE_OLDER_BUILD)
#define XDPUDP_TRACE_COMPONENT "QAVENGINE"
#elif defined(QAVUTIL_OWN_NAMES)
#define XDPUDP_TRACE_COMPONENT "QAVUTIL"
#else
#define XDPUDP_TRACE_COMPONENT "XDPUDP"
#endif
