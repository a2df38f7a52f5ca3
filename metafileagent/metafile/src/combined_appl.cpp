// The process-wide record of which provider types hold each application.
#include "xdpudp/combined_appl.h"

#include <cerrno>
#include <cstring>

#include "model_support.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

CombinedApplInfo* pFirstCombinedApplInfo = nullptr;
BSS1_Lock CombinedApplInfoLock = {};

namespace {

RAS1_EPB combined_trace = {"combined_appl", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// Names the engine gives its own applications in every provider type that needs them.
bool Reserved(const char* name, const DP_Anchor* anchor) {
  for (const char* prefix : {"ZJg", "SNM", "Int"}) {
    if (xdpudp::StartsNoCase(name, prefix)) {
      MODEL_DETAIL(combined_trace,
                   "Skipping CombinedApplInfo checking for Movanta reserved application <%s> in "
                   "%s DP\n",
                   name, anchor != nullptr ? QAVP_DPtypeName(anchor->DPtype) : "????");
      return true;
    }
  }
  return false;
}

// The record of the name (caller holds CombinedApplInfoLock).
CombinedApplInfo* Find(const char* name) {
  for (CombinedApplInfo* info = pFirstCombinedApplInfo; info != nullptr; info = info->pNext)
    if (xdpudp::EqualNoCase(info->ApplName, name)) return info;
  return nullptr;
}

bool KnownType(const DP_Anchor* anchor) { return anchor->DPtype < QAVP_DP_TYPES; }

}  // namespace

int QAVP_AddCombinedApplInfo(DP_Anchor* anchor, ApplicationEntry* application) {
  if (anchor == nullptr || application == nullptr || Reserved(application->ApplName, anchor))
    return 1;
  xdpudp::LockHold hold(&CombinedApplInfoLock);
  CombinedApplInfo* info = Find(application->ApplName);
  int type = anchor->DPtype;
  if (info != nullptr) {
    if (!KnownType(anchor)) {
      MODEL_ERROR(combined_trace,
                  "***** Unable to update CombinedApplInfo @%p for application <%s>, unknown DP "
                  "type %d\n",
                  static_cast<void*>(info), application->ApplName, type);
    } else if (info->pDPAB[type] != nullptr || info->pAE[type] != nullptr) {
      MODEL_ERROR(combined_trace,
                  "***** Duplicate update attempt for application <%s> CombinedApplInfo @%p in %s "
                  "DP\n",
                  application->ApplName, static_cast<void*>(info), QAVP_DPtypeName(type));
    } else {
      info->pDPAB[type] = anchor;
      info->pAE[type] = application;
      ++info->ApplCount;
    }
    return 1;
  }
  if (!KnownType(anchor)) {
    MODEL_ERROR(combined_trace,
                "***** Unable to initialize CombinedApplInfo @%p for application <%s>, unknown DP "
                "type %d\n",
                nullptr, application->ApplName, type);
    return 1;
  }
  info = static_cast<CombinedApplInfo*>(QAV0_GetStorage(sizeof(CombinedApplInfo)));
  if (info == nullptr) {
    MODEL_ERROR(combined_trace,
                "***** Unable to obtain storage for CombinedApplInfo for Application <%s>, errno: "
                "%d\n",
                application->ApplName, errno);
    return 1;
  }
  memcpy(info->ApplName, application->ApplName, sizeof info->ApplName);
  info->ApplCount = 1;
  info->pDPAB[type] = anchor;
  info->pAE[type] = application;
  CombinedApplInfo** tail = &pFirstCombinedApplInfo;
  while (*tail != nullptr) tail = &(*tail)->pNext;
  *tail = info;
  return 1;
}

int QAVP_RemoveCombinedApplInfo(DP_Anchor* anchor, ApplicationEntry* application) {
  if (anchor == nullptr || application == nullptr || Reserved(application->ApplName, anchor))
    return 1;
  xdpudp::LockHold hold(&CombinedApplInfoLock);
  CombinedApplInfo* info = Find(application->ApplName);
  int type = anchor->DPtype;
  if (info == nullptr) {
    MODEL_ERROR(combined_trace,
                "***** Unable to remove application <%s>, no matching CombinedApplInfo in %s DP\n",
                application->ApplName, QAVP_DPtypeName(type));
    return 1;
  }
  if (!KnownType(anchor) || info->pAE[type] != application) {
    MODEL_ERROR(combined_trace,
                "***** Unable to remove application <%s> from CombinedApplInfo @%p, "
                "ApplicationEntry @%p not found in %s DP\n",
                application->ApplName, static_cast<void*>(info), static_cast<void*>(application),
                QAVP_DPtypeName(type));
    return 1;
  }
  info->pDPAB[type] = nullptr;
  info->pAE[type] = nullptr;
  if (--info->ApplCount <= 0) {
    for (CombinedApplInfo** link = &pFirstCombinedApplInfo; *link != nullptr;
         link = &(*link)->pNext) {
      if (*link == info) {
        *link = info->pNext;
        break;
      }
    }
    QAV0_FreeStorage(&info);
  }
  return 1;
}

DP_Anchor* QAVP_GetCombinedApplInfoNextDPAB(const char* applName, DP_Anchor* anchor) {
  if (applName == nullptr || *applName == '\0') {
    MODEL_ERROR(combined_trace,
                "Unable to retrieve next DPAB, invalid ApplName parm @%p, pDPAB @%p\n",
                static_cast<const void*>(applName), static_cast<void*>(anchor));
    return nullptr;
  }
  xdpudp::LockHold hold(&CombinedApplInfoLock);
  CombinedApplInfo* info = Find(applName);
  if (info == nullptr) return nullptr;
  int from = 0;
  if (anchor != nullptr) {
    from = QAVP_DP_TYPES;
    for (int type = 0; type < QAVP_DP_TYPES; ++type)
      if (info->pDPAB[type] == anchor) from = type + 1;
  }
  for (int type = from; type < QAVP_DP_TYPES; ++type)
    if (info->pDPAB[type] != nullptr) return info->pDPAB[type];
  return nullptr;
}

int QAVP_IsMixedDPsources(DP_Anchor* anchor, ApplicationEntry* application) {
  if (application == nullptr || Reserved(application->ApplName, anchor)) return 0;
  xdpudp::LockHold hold(&CombinedApplInfoLock);
  CombinedApplInfo* info = Find(application->ApplName);
  return info != nullptr && info->ApplCount > 1 ? 1 : 0;
}
