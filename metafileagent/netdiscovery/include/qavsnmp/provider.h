// The SNMP data provider's start, which the metafile engine finds by name in
// libqavsnmp.so and runs on a thread of its own, and the routine of its manager thread.
#pragma once

#include <cstdint>

#include "qavsnmp/trace_switches.h"

struct ProcessEntry;
struct NetworkConfigurationBlock;

// dpType points to the signed 32-bit provider type. Returns when the provider has stopped
// and every thread it started has ended: null when the engine could not be initialised,
// else a non-null status.
extern "C" __attribute__((visibility("default"))) void* QAVS_StartSNMPDataProvider(void* dpType);

// For the program hosting the provider (common-provider mode), which runs the start on a
// thread of its own: the engine instance's anchor once its link runs (the host registers
// its routines on it), null before and after; and the stop, as the console's SHUTDOWN
// (0, or 1 when no instance runs). The start's thread releases the instance only after
// the stop, and ends then.
extern "C" __attribute__((visibility("default"))) void* QAVS_SNMPDataProviderAnchor();
extern "C" __attribute__((visibility("default"))) int QAVS_StopSNMPDataProvider();

// The manager thread's routine (started through the engine's process creation): starts
// the provider's threads in their fixed order, runs the network monitor server until
// the provider stops, then stops, joins and releases them.
void QAVS_SNMPmanagerTask(ProcessEntry* entry);

// The managed node list server's thread routine: one list task per queued list until the
// engine's shutdown of node lists.
void QAVS_ManagedNodeListServer(NetworkConfigurationBlock* block);

namespace qavsnmp {

// The provider type the start was given (the saved data-provider type), -1 before.
int32_t SavedProviderType();

}  // namespace qavsnmp
