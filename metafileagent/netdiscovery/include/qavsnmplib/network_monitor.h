/* Network monitoring, ping and SNMP trap emission for programs outside the metafile
 * agent (libqavsnmplib.so). A caller runs a monitor for one network on a thread of its
 * own; the status callback gets a record each time a host comes online or goes offline. */
#ifndef QAVSNMPLIB_NETWORK_MONITOR_H
#define QAVSNMPLIB_NETWORK_MONITOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The status record: a mark ("1" in use) and five texts each ended by a zero: host name,
 * address, status ("Active", "Inactive" or "Unknown"), node type, description. It is
 * valid while the callback runs and goes back to the library's pool when it returns. */
typedef void (*QAVS_StatusNotifyFunction)(const char* statusRecord);

typedef struct NetworkMonitorParameterBlock {
  QAVS_StatusNotifyFunction CallBackStatusNotifyFunction;
  const char* ActiveNetworkAddressString; /* null: the host's own network */
  const char* ActiveNetworkMaskString;    /* null: "255.255.255.0" with an address */
  uint32_t StatusInterval;                /* seconds between cycles; below 1: 900 */
  int32_t ActiveNotifications;            /* of the last completed cycle (output) */
  int32_t InactiveNotifications;          /* of the last completed cycle (output) */
  int32_t CompletedCycles;                /* (output) */
  uint64_t NetworkMonitorTaskID;          /* 0: the calling thread's id, written back */
} NetworkMonitorParameterBlock;

/* Runs the monitor on the calling thread; returns when it stops or cannot start. */
void QAVS_StartNetworkMonitor(NetworkMonitorParameterBlock* parameters);
void QAVS_StopNetworkMonitor(uint64_t taskId);
/* The monitor's block as it stands (the first monitor's for an unknown id; null when no
 * monitor was ever started). It stays valid for the life of the process; the counters
 * are whole 32-bit values written atomically. */
const NetworkMonitorParameterBlock* QAVS_RetrieveNetworkMonitorParameter(uint64_t taskId);
/* 1 when the host answered ICMP echo within waitMs, else 0. */
int QAVS_Ping(const char* address, int waitMs);
/* 0 when the trap was handed to the emitter, else 1. No text may hold "(" or ")". */
int QAVS_TrapEmit(const char* destination, const char* severity, const char* category,
                  const char* message);
/* The same with a whole action parameter ("DEST(...) SEV(...) ..."). */
int QAVS_RapidTrapEmit(const char* destination, const char* actionParm);

/* The worker's status hooks (block null: the calling thread's monitor). */
void* QAVS_NotifyNodeStatusChanged(void* workBlock, const char* severity, void* statusRecord);
void* QAVS_AccumNodeStatusCount(void* workBlock, int kind, int count);

#ifdef __cplusplus
}
#endif

#endif
