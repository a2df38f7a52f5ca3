// Trap reception of the SNMP data provider: the trap configuration file and the trap
// monitor, which turns each received SNMPv1 or SNMPv2c trap into one TRAP row.
#pragma once

#include <cstdint>
#include <optional>

#include "qavsnmp/discovery.h"
#include "trapcnfg/trap_config_reader.h"

struct TrapManagementEntry;

// ---- the trap configuration file ------------------------------------------------------

// Loads the trap configuration file in place of the loaded one; a file that does not open
// keeps the loaded tables. entry is the monitor's (null for the console's reload).
void QAVS_LoadTrapConfigurationFile(TrapManagementEntry* entry);
void QAVS_ReleaseTrapConfigurationArrays();
// A copy of the trap's entry, so that a reload never leaves the caller with released text.
std::optional<trapcnfg::TrapSpec> QAVS_LocateTrapSpec(const char* oid, int32_t generic,
                                                      int32_t specific);
// A copy of the loaded tables, or none.
std::optional<trapcnfg::TrapConfigurationBlock> QAVS_TrapConfigurationSnapshot();

// ---- the trap monitor -----------------------------------------------------------------

// The monitor thread's routine: receives traps until the block's NetworkShutdown is set
// or the TRAP table's source entry is gone.
void QAVS_SNMPtrapMonitorTask(NetworkConfigurationBlock* block);
