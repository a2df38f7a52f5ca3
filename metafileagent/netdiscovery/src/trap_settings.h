// The trap receiver's settings, one table, read through the suite's typed reader from the
// engine's environment.
#pragma once

#include "qfn/settings.h"

namespace qavsnmp::settings {

// Describes the environment variables that steer trap reception, each with its fallback value and
// a help text. The keyword settings name the words that introduce statements in the trap
// configuration file. This one has no built-in value, so its reader must handle null.
inline constexpr qfn::TextSetting kTrapConfigFile{
    "QAVP_SNMP_TRAPCNFG_FILE", nullptr,
    "trap configuration file; else the product profile's TRAPCNFG_FILE_NAME"};
inline constexpr qfn::TextSetting kCategoryKeyword{"QAVP_SNMP_TRAPCNFG_CATEGORY", "CATEGORY",
                                                   "keyword of category statements"};
inline constexpr qfn::TextSetting kSeverityKeyword{"QAVP_SNMP_TRAPCNFG_SEVERITY", "SEVERITY",
                                                   "keyword of severity statements"};
inline constexpr qfn::TextSetting kSourceKeyword{"QAVP_SNMP_TRAPCNFG_SOURCEID", "SOURCEID",
                                                 "keyword of source statements"};
inline constexpr qfn::TextSetting kStatusKeyword{"QAVP_SNMP_TRAPCNFG_STATUS", "STATUS",
                                                 "keyword of status statements"};
// The fallback 0 lies outside the range 1 to 65535, so it cannot be mistaken for a configured
// port.
inline constexpr qfn::IntSetting kTrapPort{"QAVP_SNMP_TRAP_PORT", 0, 1, 65535,
                                           "a second port traps are received on"};
// The full integer range is accepted, negative numbers included.
inline constexpr qfn::IntSetting kConsoleSeverity{
    "QAVP_SNMP_TRAP_CONSOLE_SEV", 2, INT32_MIN, INT32_MAX,
    "traps of this severity number and above go to the console"};

}  // namespace qavsnmp::settings
