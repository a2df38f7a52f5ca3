// The SNMP provider's trace lines by level; QAVP_SNMP_DEBUG_MIB_MANAGER set to Y writes
// them all whatever the level.
#pragma once

#include <cstdint>

#include "qfn/ras1.h"

namespace xdpudp::snmp {

// The manager debug switch, read once.
bool ManagerDebug();

inline bool Traced(RAS1_EPB* block, uint32_t level) {
  return (::qfn::RAS1_Level(block) & level) != 0 || ManagerDebug();
}

// Hex dump of a datagram at the level, its community octets masked.
void DumpDatagram(RAS1_EPB* block, int line, uint32_t level, const uint8_t* datagram, int length,
                  const char* title);

}  // namespace xdpudp::snmp

#define SNMP_TRACE(block, level, ...)                                                          \
  do {                                                                                         \
    if (::xdpudp::snmp::Traced(&(block), level)) RAS1_Printf(&(block), __LINE__, __VA_ARGS__); \
  } while (0)
#define SNMP_ERROR(block, ...) SNMP_TRACE(block, RAS1_ERROR, __VA_ARGS__)
#define SNMP_NOTE(block, ...) SNMP_TRACE(block, RAS1_FLOW, __VA_ARGS__)
#define SNMP_DETAIL(block, ...) SNMP_TRACE(block, RAS1_DETAIL, __VA_ARGS__)
