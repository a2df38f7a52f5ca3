// The MIBSTATUS rows: one per collected table with its agents, interval and last sample,
// and the row deletion of a table that lost its agents.
#include <cstring>
#include <mutex>
#include <string>

#include "mib_interest_files.h"
#include "mib_interest_records.h"
#include "snmp_trace.h"
#include "worker_use.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/record_cutting.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_mib_interest.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB status_trace = {"mib_status_rows", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int16_t kRowDeletion = 221;
constexpr const char* kNoSample = "0000000000000000";

std::string EnterpriseOf(const SNMPWorkerTaskExtension& extension) {
  const char* name = extension.pSNMPmibAppl->pEnterpriseName;
  return name != nullptr ? name : "";
}

std::string LastSample(const SNMPWorkerTaskExtension& extension) {
  if (strncmp(extension.LastSampleStamp, kNoSample, 16) == 0) return "No completed sample";
  char text[32] = {};
  QAV0_QuendalTimeToString(extension.LastSampleStamp, text);
  return text;
}

void Send(DP_Anchor* anchor, const std::string& row, bool deletion) {
  std::lock_guard<std::mutex> hold(xdpudp::snmp::TheInterestFiles().updateLock);
  SourceEntry* source = anchor->pMIBstatusSE;
  if (source == nullptr) return;
  // The data option code goes as the row's control field: 221 has the collector delete it.
  const int32_t option = source->DataSequence;
  if (deletion) source->DataSequence = kRowDeletion;
  QAVP_MoveDataToDCH(anchor, source, row.c_str(), static_cast<int32_t>(row.size()));
  source->DataSequence = option;
}

bool Collected(const SNMPWorkerTaskExtension* extension) {
  return extension != nullptr && extension->pSNMPmibAppl != nullptr &&
         extension->pSNMPmibGroup != nullptr;
}

}  // namespace

void QAVP_UpdateMIBstatusToDCH(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension) {
  if (anchor == nullptr || !Collected(extension)) return;
  if (extension->pSMNE == nullptr) {
    SNMP_DETAIL(status_trace, "No target agents for MIBSTATUS of table <%s>\n",
                extension->pSNMPmibGroup->TableName);
    return;
  }
  int interval = 0;
  {
    std::lock_guard<std::mutex> hold(extension->SWKEparameterLock);
    interval = extension->Interval;
  }
  const std::string row = EnterpriseOf(*extension) + ";" + extension->pSNMPmibGroup->TableName +
                          ";" + std::to_string(interval) + ";" +
                          xdpudp::snmp::StatusAgentText(*extension) + ";" + LastSample(*extension);
  Send(anchor, row, false);
}

void QAVP_UpdateMIBinterestToDCH(DP_Anchor* anchor) {
  if (anchor == nullptr) return;
  BSS1_GetLock(&anchor->GlobalNodeInterestLock);
  SNMPWorkerTaskExtension* extension = nullptr;
  for (ActionWorkerTaskEntry* worker = xdpudp::snmp::NextWorker(anchor, nullptr, &extension);
       worker != nullptr; worker = xdpudp::snmp::NextWorker(anchor, worker, &extension))
    if (worker->ActionWorkerStatus == AWbusy && Collected(extension) && extension->pSMNE != nullptr)
      QAVP_UpdateMIBstatusToDCH(anchor, extension);
  BSS1_ReleaseLock(&anchor->GlobalNodeInterestLock);
}

void QAVP_DeleteMIBstatusFromDCH(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension) {
  if (anchor == nullptr || !Collected(extension) || extension->pSMNE != nullptr) return;
  const std::string row =
      EnterpriseOf(*extension) + ";" + extension->pSNMPmibGroup->TableName + ";";
  memcpy(extension->LastSampleStamp, kNoSample, 17);
  Send(anchor, row, true);
}
