// Freeing an action's list of target agent names. It stands apart from the rest of the
// SNMP provider so that the runtime's table can carry it in every program that links the
// runtime, with or without the row path.
#include "xdpudp/snmp_agents.h"
#include "xdpudp/storage.h"

void QAVP_FreeMonitorAgentNameList(MonitorAgentNameEntry* names) {
  while (names != nullptr) {
    MonitorAgentNameEntry* next = names->pNext;
    QAV0_FreeStorage(&names->ServiceAddressText);
    QAV0_FreeStorage(&names);
    names = next;
  }
}
