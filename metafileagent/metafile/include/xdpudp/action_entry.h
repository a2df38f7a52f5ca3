// The provider's action entries as the data model's look-ups read them; the runtime's
// automation code adds the members it works with.
#pragma once

#include <cstdint>

struct ActionWorkerTaskEntry;
struct MonitorAgentNameEntry;

struct ActionEntry {
  ActionEntry* pNext;            // next entry of the anchor's chain pXE
  char* ActionOwner;             // situation or policy name
  char* ActionName;              // the command, or a keyword such as "SNMPSTARTGET"
  int32_t ActionID;              // the collector's identifier of the request, 0 when none
  uint16_t AutoStartEntry;       // 1 for an entry made for an automatic SNMP get start
  ActionWorkerTaskEntry* pAWTE;  // the worker serving the action, or null
  // The SNMP target agents the action named, from their add to their delete.
  MonitorAgentNameEntry* pSNMPGetTargetAgentNameList;
};
