// Which provider types hold each application name: one process-wide chain, so that the
// compiler can tell an application defined by several provider types.
#pragma once

#include "xdpudp/model.h"

struct CombinedApplInfo {
  CombinedApplInfo* pNext;
  int32_t ApplCount;
  char ApplName[QAVP_APPL_NAME_SIZE];
  DP_Anchor* pDPAB[QAVP_DP_TYPES];  // in provider-type order
  ApplicationEntry* pAE[QAVP_DP_TYPES];
};
extern CombinedApplInfo* pFirstCombinedApplInfo;
extern BSS1_Lock CombinedApplInfoLock;

// Each always 1. The engine's own applications (names beginning like ZJgent,
// SNMP-Manager or Internet) are never recorded.
int QAVP_AddCombinedApplInfo(DP_Anchor* anchor, ApplicationEntry* application);
int QAVP_RemoveCombinedApplInfo(DP_Anchor* anchor, ApplicationEntry* application);
// The first anchor holding the application (after the given one, in provider-type order),
// or null.
DP_Anchor* QAVP_GetCombinedApplInfoNextDPAB(const char* applName, DP_Anchor* anchor);
// 1 when more than one provider type holds the application.
int QAVP_IsMixedDPsources(DP_Anchor* anchor, ApplicationEntry* application);
