// The SNMP engine's settings, read at engine start.
#pragma once

#include <cstdint>

#include "qfn/settings.h"

namespace gnxhost {

inline constexpr qfn::IntSetting kSnmpPrintfSetting{
    "SNMP_PRINTF", 0, INT32_MIN, INT32_MAX,
    "debug switch: non-zero prints the engine's version text"};
inline constexpr qfn::IntSetting kSnmpErrorSetting{
    "SNMP_ERROR", 1, INT32_MIN, INT32_MAX,
    "debug switch: above 1 prints the engine's version text"};
inline constexpr qfn::IntSetting kSnmpDumpSetting{
    "SNMP_DUMP", 0, INT32_MIN, INT32_MAX,
    "debug switch: non-zero prints the engine's version text"};
inline constexpr qfn::TextSetting kSnmpDefaultCommunitySetting{
    "SNMP_DEFAULT_COMMUNITY", "public",
    "community of an SNMPv1 or SNMPv2c message sent without one"};

}  // namespace gnxhost
