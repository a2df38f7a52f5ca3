// Trace lines of discovery, by class: errors, details and flow.
#pragma once

#include "qavsnmp/trace_switches.h"
#include "qfn/ras1.h"

#define QAVS_TRACE(block, bits, ...)                                                        \
  do {                                                                                      \
    if (::qfn::RAS1_Level(&(block)) & (bits)) RAS1_Printf(&(block), __LINE__, __VA_ARGS__); \
  } while (0)
#define QAVS_ERROR(block, ...) QAVS_TRACE(block, RAS1_ERROR, __VA_ARGS__)
#define QAVS_DETAIL(block, ...) QAVS_TRACE(block, RAS1_DETAIL, __VA_ARGS__)
// Detail lines of an area with a trace switch of its own: written when the trace settings
// ask for details or when the area's switch is on.
#define QAVS_SWITCHED_DETAIL(block, on, ...)                 \
  do {                                                       \
    if ((on) || (::qfn::RAS1_Level(&(block)) & RAS1_DETAIL)) \
      RAS1_Printf(&(block), __LINE__, __VA_ARGS__);          \
  } while (0)
#define QAVS_NETWORK_DETAIL(block, ...) \
  QAVS_SWITCHED_DETAIL(block, ::qavsnmp::Debug().discoveryNetwork, __VA_ARGS__)
#define QAVS_ENTERPRISE_DETAIL(block, ...) \
  QAVS_SWITCHED_DETAIL(block, ::qavsnmp::Debug().discoveryEnterprise, __VA_ARGS__)
#define QAVS_ROUTE_DETAIL(block, ...) \
  QAVS_SWITCHED_DETAIL(block, ::qavsnmp::Debug().discoveryRoute, __VA_ARGS__)
#define QAVS_TRAP_DETAIL(block, ...) \
  QAVS_SWITCHED_DETAIL(block, ::qavsnmp::Debug().trap, __VA_ARGS__)
