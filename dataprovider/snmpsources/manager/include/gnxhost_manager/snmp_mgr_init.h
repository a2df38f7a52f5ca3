// Start and end of the SNMP manager in a process.
#pragma once

#include <cstdint>

#include "gnxhost_manager/snmp_mgr_config.h"

namespace gnxhost {

// Reads the log settings (SNMP_MGR_LOG_LEVEL, SNMP_MGR_LOG_FILE) on every call; reads the
// configuration file when one is named; sets up the engine (host table, framework MIB,
// communication layer, local engine id and configuration) once per process, on whichever
// thread calls first. functionsRequested must be 0.
int32_t snmpInitialize(int32_t functionsRequested, const char* configFileName,
                       snmpConfigEntry** configList);

// Releases a configuration list from its head and forgets the log file name.
int32_t snmpTerminate(snmpConfigEntry* headEntry);

}  // namespace gnxhost
