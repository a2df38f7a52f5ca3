// The SNMP provider's own tables: the application SNMP-Manager (traps, discovered routers
// and networks, managed nodes, MIB collection states) or, for another product, the same
// table names bound in that product's metafile application; and the online and offline
// steps of the tables of metafile-defined SNMP applications.
#pragma once

#include <cstdint>

#include "xdpudp/exports.h"

struct DP_Anchor;
struct ApplicationEntry;

// Defines or binds the seven tables, gives each source a process entry, brings them
// online as the flags and the product profile says, and publishes their sources in
// the anchor. 1 when at least one of the seven sources exists afterwards, else 0.
QAVENGINE_ENTRY int32_t QAVP_DefineSNMPmonitorSpec(DP_Anchor* anchor, int discoveryEnabled,
                                                   int trapEnabled);

// The same for the SNMP provider's library, which binds it by its C name in the older
// engine build: its start installs the hooks before the engine's servers run.
QAVENGINE_ENTRY void QAVP_AddSNMPManagerActionHooks();

namespace xdpudp {

// What the model's QAVP_SNMPapplOnline and QAVP_SNMPapplOffline run (the provider's
// routines of the runtime table, xdpudp/snmp_provider_table.h): the visible SNMP and
// trap sources of an SNMP application go online up to its first table of two or fewer
// output attributes; offline releases every source's process entry and sends offline for
// the visible tables only.
void SNMPapplicationOnline(DP_Anchor* anchor, ApplicationEntry* application);
void SNMPapplicationOffline(DP_Anchor* anchor, ApplicationEntry* application);

// Installs the action code's automatic start of the MIB interest file's collections and
// the scheduler's MIBSTATUS refresh (every QAVP_SNMP_NETDATA_TTL / 2 seconds) and the
// MNLADD and MNLREMOVE configuration requests; the SNMP
// provider's start does it once, before the automation server runs.
void AddSNMPManagerActionHooks();

// Product profile entries the manager side reads.
inline constexpr int kProductCodeEntry = 1;
inline constexpr int kEnableTrapEntry = 10;
inline constexpr int kEnableDiscoveryEntry = 11;
inline constexpr int kEnableMIBstatusEntry = 12;
inline constexpr int kMetafilesToLoadEntry = 18;
inline constexpr int kHotlistTableNameEntry = 20;
inline constexpr int kMIBinterestFileEntry = 30;

}  // namespace xdpudp
