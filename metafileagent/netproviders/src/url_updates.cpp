// The rows sent to the data collector: the update task's Managed_URL rows of every URL
// whose result is ready (one per owner), and the URL_Objects row of each page object.
#include "xdpudp/url_updates.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "url_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/url_management.h"
#include "xdpudp/url_rows.h"

namespace {

RAS1_EPB updates_trace = {"url_updates", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

bool Stopping(const DP_Anchor* anchor) {
  return anchor->JobTermination != 0 || anchor->ShutdownInProgress != 0;
}

void SetCounted(AttributeEntry* attribute, const char* value, int32_t length) {
  int32_t size = std::clamp(length, 0, std::max(attribute->MaxAttrValueSize, 0));
  memcpy(attribute->AttrValue, value, static_cast<size_t>(size));
  attribute->AttrValue[size] = '\0';
  attribute->ActualAttrValueSize = size;
}

// The rows of one entry whose result is ready; false when the source has no attributes.
bool SendEntryRows(DP_Anchor* anchor, URLmanagementBlock* block, URLrequestEntry* entry) {
  bool error = entry->SavedActivityStatus != 0 || entry->PageSize == 0;
  int32_t current = 0;
  if (!error) {
    QAVP_CalculateURLresponseTime(block, entry->BeginReqTime.tv_sec, entry->BeginReqTime.tv_nsec,
                                  entry->EndReqTime.tv_sec, entry->EndReqTime.tv_nsec, entry);
    if (!entry->CurrentRespTimeArray.empty())
      current = entry->CurrentRespTimeArray[static_cast<size_t>(entry->ResponseTimeSlot) %
                                            entry->CurrentRespTimeArray.size()];
  }
  {
    std::lock_guard source_hold(block->HTTPsourceLock);
    SourceEntry* source = anchor->pHttpSE;
    if (source->pATR == nullptr) {
      URL_TRACE(updates_trace,
                "Error: No attributes available for HTTP Managed URL application.\n");
      return false;
    }
    for (const URLownerEntry* owner = entry->pOwner.get(); owner != nullptr && !Stopping(anchor);
         owner = owner->pNext.get()) {
      xdpudp::FillManagedURLrow(source, block, entry, owner, current);
      QAVP_UpdateSourceEntryState(source, QAVP_Output);
      QAVP_QueueAndWaitDCHstatus(anchor, source->pOwnTask, source);
    }
  }
  entry->ValidURLstat = 0;
  if (!error && entry->SampleSetSize > 0)
    entry->ResponseTimeSlot = (entry->ResponseTimeSlot + 1) % entry->SampleSetSize;
  return true;
}

}  // namespace

namespace xdpudp {

bool SendReadyURLrows(DP_Anchor* anchor, URLmanagementBlock* block) {
  std::lock_guard list_hold(block->RequestListLock);
  for (URLrequestEntry* entry = block->pFirstURE; entry != nullptr; entry = entry->pNext) {
    std::lock_guard entry_hold(entry->EntryLock);
    if (entry->ValidURLstat != 1 || entry->ObjRequestOutstanding >= 1) continue;
    if (!SendEntryRows(anchor, block, entry)) return false;
  }
  return true;
}

}  // namespace xdpudp

void QAVP_DoHTTPupdateDCH(DP_Anchor* anchor) {
  URLmanagementBlock* block = QAVP_URLmanagementBlock();
  if (anchor == nullptr || anchor->pHttpSE == nullptr || block == nullptr) {
    URL_TRACE(updates_trace, "Error: HTTP Managed URL application has not been initialized.\n");
    return;
  }
  std::unique_lock output(block->OutputMutex);
  while (xdpudp::SendReadyURLrows(anchor, block)) {
    if (block->pManagerPE == nullptr || Stopping(anchor)) break;
    // A provider stop sets its flags without this condition: they are looked at each second.
    block->OutputCondition.wait_for(output, std::chrono::seconds(1));
    if (block->pManagerPE == nullptr || Stopping(anchor)) break;
  }
}

void QAVP_DoObjectUpdateDCH(const char* url, int urlLength, const char* objectURL,
                            int objectURLlength, int64_t objectSize) {
  URLmanagementBlock* block = QAVP_URLmanagementBlock();
  if (block == nullptr || block->PageObjectsReport == 0 || url == nullptr || objectURL == nullptr)
    return;
  DP_Anchor* anchor = block->pDPAB;
  SourceEntry* source = anchor != nullptr ? anchor->pHttpObjSE : nullptr;
  if (source == nullptr) {
    URL_TRACE(updates_trace,
              "DCH Update not performed. HTTP URL Object application is not available for DP "
              "type %s\n",
              anchor != nullptr ? anchor->DPtypeName : "");
    return;
  }
  std::lock_guard hold(block->ObjectSourceLock);
  if (source->pATR == nullptr) {
    URL_TRACE(updates_trace, "Error: No attributes available for HTTP URL Object application.\n");
    return;
  }
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    std::string_view name = a->AttrName;
    if (name == "URL") {
      SetCounted(a, url, std::min(urlLength, static_cast<int>(strnlen(url, kURLfieldSize))));
    } else if (name == "Object_Name") {
      SetCounted(a, objectURL,
                 std::min(objectURLlength, static_cast<int>(strnlen(objectURL, 4096))));
    } else if (name == "Object_Size") {
      xdpudp::SetURLcounter(a, objectSize);
    }
  }
  QAVP_UpdateSourceEntryState(source, QAVP_Output);
  QAVP_QueueAndWaitDCHstatus(anchor, source->pOwnTask, source);
}
