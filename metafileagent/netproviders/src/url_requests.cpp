// Starting and stopping the monitoring of URLs: allocation, the sample set, the stops by
// situation and by take action, and the deletion row.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "url_trace.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/url_management.h"

namespace {

RAS1_EPB requests_trace = {"url_requests", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int32_t kRowDeletionSequence = 221;
constexpr int32_t kRowSequence = 17;
constexpr int kActionStatusNotOwner = 13;
constexpr int kMessageMonitoringStarted = 84;
constexpr int kMessageMonitoringStopped = 85;

std::string Upper(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

bool HasControl(const char* text) {
  for (const char* c = text; c != nullptr && *c != '\0'; ++c)
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) return true;
  return false;
}

// Copies at most kURLownerSize characters; the length copied.
int32_t CopyName(char* field, const char* text) {
  size_t length = std::min(strlen(text), static_cast<size_t>(kURLownerSize));
  memcpy(field, text, length);
  field[length] = '\0';
  return static_cast<int32_t>(length);
}

bool OwnerMatches(const URLownerEntry* owner, const char* name, const std::string& upperName) {
  return strcmp(owner->Owner, name) == 0 || strcmp(owner->Owner, upperName.c_str()) == 0;
}

// Unlinks and deletes the entries left without owners; the request list lock is held.
void DeleteOwnerless(DP_Anchor* anchor, URLmanagementBlock* block, const char* owner) {
  URLrequestEntry** link = &block->pFirstURE;
  while (*link != nullptr) {
    URLrequestEntry* entry = *link;
    if (entry->OwnerCount > 0) {
      link = &entry->pNext;
      continue;
    }
    *link = entry->pNext;
    --block->ManagedURLcount;
    if (block->CurrentURE == entry) block->CurrentURE = entry->pNext;
    QAVP_DeleteHTTPrequestBlock(anchor, entry, owner);
  }
}

void SetAttribute(AttributeEntry* attribute, const char* value) {
  int32_t length = static_cast<int32_t>(strlen(value));
  length = std::clamp(length, 0, std::max(attribute->MaxAttrValueSize, 0));
  memcpy(attribute->AttrValue, value, static_cast<size_t>(length));
  attribute->AttrValue[length] = '\0';
  attribute->ActualAttrValueSize = length;
}

void SendDeletionRow(DP_Anchor* anchor, URLmanagementBlock* block, const URLrequestEntry* entry,
                     const char* owner) {
  SourceEntry* source = anchor != nullptr ? anchor->pHttpSE : nullptr;
  if (source == nullptr || source->pATR == nullptr) {
    URL_TRACE(requests_trace, "No Managed_URL source for the deletion row of URL <%s>\n",
              entry->URL);
    return;
  }
  std::lock_guard hold(block->HTTPsourceLock);
  for (AttributeEntry* attribute = source->pATR; attribute != nullptr;
       attribute = attribute->pNext) {
    if (attribute == source->pATR)
      SetAttribute(attribute, entry->URL);
    else if (owner != nullptr && strcmp(attribute->AttrName, "User_Name") == 0)
      SetAttribute(attribute, owner);
    else
      SetAttribute(attribute, "");
  }
  source->DataSequence = kRowDeletionSequence;
  QAVP_UpdateSourceEntryState(source, QAVP_Output);
  QAVP_QueueAndWaitDCHstatus(anchor, anchor->pStatPE, source);
  source->DataSequence = kRowSequence;
}

}  // namespace

namespace xdpudp {

bool IsSafeURLtext(const char* text) {
  if (text == nullptr || HasControl(text)) return false;
  return strchr(text, ' ') == nullptr;
}

}  // namespace xdpudp

void QAVP_DetermineURLsampleSetValues(URLrequestEntry* entry, int interval) {
  if (entry == nullptr) return;
  URLmanagementBlock* block = QAVP_URLmanagementBlock();
  if (entry->StatusInterval < 1 || interval < entry->StatusInterval) {
    if (interval < 1) interval = block != nullptr ? block->DefaultSampleInterval : 300;
    entry->StatusInterval = std::clamp(interval, 60, 3600);
  }
  if (block != nullptr && block->DefaultSampleInterval != 0 &&
      entry->StatusInterval > block->DefaultSampleInterval) {
    entry->StatusInterval = block->DefaultSampleInterval;
    URL_TRACE(requests_trace,
              "Sample interval decreased to max sample set interval limit of %d for URL <%s>\n",
              block->DefaultSampleInterval, entry->URL);
  }
  if (entry->SampleSetSize == 0 && entry->StatusInterval > 0)
    entry->SampleSetSize = (block != nullptr ? block->DatasetPeriod : 900) / entry->StatusInterval;
}

URLrequestEntry* QAVP_AllocateHTTPrequestBlock(DP_Anchor* anchor, const char* url,
                                               const char* alias, int interval, const char* owner,
                                               int cachePercent, int* alreadyMonitored) {
  if (alreadyMonitored != nullptr) *alreadyMonitored = 0;
  URLmanagementBlock* block = QAVP_URLmanagementBlock();
  if (block == nullptr) {
    URL_TRACE(requests_trace, "Unable to allocate new URE.  URLmanagementBlock not available.\n");
    return nullptr;
  }
  if (anchor == nullptr || url == nullptr) {
    URL_TRACE(requests_trace, "Unable to allocate new URE.  No anchor or URL given.\n");
    return nullptr;
  }
  if (owner == nullptr) owner = "";
  // The URL goes into the request line of every fetch, the names into rows and the file.
  if (!xdpudp::IsSafeURLtext(url) || HasControl(owner) || HasControl(alias)) {
    URL_TRACE(requests_trace,
              "URE allocation refused. URL, owner or alias holds a blank or a control "
              "character, URL length %d\n",
              static_cast<int>(strlen(url)));
    return nullptr;
  }
  {
    std::lock_guard hold(block->RequestListLock);
    for (URLrequestEntry* entry = block->pFirstURE; entry != nullptr; entry = entry->pNext) {
      if (strcasecmp(entry->URL, url) != 0) continue;
      URL_TRACE(requests_trace,
                "Skipping request by <%s> to start monitoring URL <%s>. URL already being "
                "monitored with %d second interval.\n",
                owner, url, entry->StatusInterval);
      if (alreadyMonitored != nullptr) *alreadyMonitored = 1;
      return nullptr;
    }
  }
  int length = static_cast<int>(strlen(url));
  if (length >= kURLfieldSize) {
    URL_TRACE(requests_trace, "URE allocation failed. URL size: %d URL {%.64s...}\n", length, url);
    return nullptr;
  }
  auto entry = std::make_unique<URLrequestEntry>();
  memcpy(entry->URL, url, static_cast<size_t>(length) + 1);
  entry->URLlength = length;
  QAVP_DetermineURLsampleSetValues(entry.get(), interval);
  entry->LastStatusTime = time(nullptr);
  if (cachePercent < 0 || cachePercent > 100) {
    URL_TRACE(requests_trace, "*****Input cache percent %d invalid. Default %d used\n",
              cachePercent, 0);
    cachePercent = 0;
  }
  entry->CachePercent = cachePercent;
  entry->CurrentRespTimeArray.assign(static_cast<size_t>(std::max(entry->SampleSetSize, 0)), 0);
  entry->OwnerCount = 1;
  auto ownerEntry = std::make_unique<URLownerEntry>();
  ownerEntry->OwnerLength = CopyName(ownerEntry->Owner, owner);
  ownerEntry->AliasLength =
      CopyName(ownerEntry->Alias, alias != nullptr && alias[0] != '\0' ? alias : kNoAlias);
  entry->pOwner = std::move(ownerEntry);
  URL_TRACE(requests_trace,
            "Monitoring started for URL{%s} Alias{%s} User{%s} Interval{%d seconds} "
            "CachePercent{%d} SampleSetSize{%d}\n",
            entry->URL, entry->pOwner->Alias, entry->pOwner->Owner, entry->StatusInterval,
            entry->CachePercent, entry->SampleSetSize);
  std::string intervalText = std::to_string(entry->StatusInterval);
  QAVP_SendDPlogMessage(anchor, kMessageMonitoringStarted, entry->URL, entry->pOwner->Owner,
                        intervalText.c_str(), nullptr, nullptr);
  std::lock_guard hold(block->RequestListLock);
  URLrequestEntry** link = &block->pFirstURE;
  while (*link != nullptr) link = &(*link)->pNext;
  *link = entry.release();
  ++block->ManagedURLcount;
  return *link;
}

int QAVP_FindURE(const URLrequestEntry* entry) {
  URLmanagementBlock* block = QAVP_URLmanagementBlock();
  if (entry == nullptr || block == nullptr) return 0;
  std::lock_guard hold(block->RequestListLock);
  for (const URLrequestEntry* e = block->pFirstURE; e != nullptr; e = e->pNext)
    if (e == entry) return 1;
  return 0;
}

void QAVP_StopSitHTTPrequest(DP_Anchor* anchor, const char* owner) {
  URLmanagementBlock* block = QAVP_URLmanagementBlock();
  if (owner == nullptr) owner = "";
  if (block == nullptr) {
    URL_TRACE(requests_trace,
              "Unable to perform Stop Situation request for Owner <%s>. URLmanagementBlock not "
              "available.\n",
              owner);
    return;
  }
  std::string upper = Upper(owner);
  std::lock_guard hold(block->RequestListLock);
  for (URLrequestEntry* entry = block->pFirstURE; entry != nullptr; entry = entry->pNext) {
    std::unique_ptr<URLownerEntry>* link = &entry->pOwner;
    while (*link != nullptr) {
      if (OwnerMatches(link->get(), owner, upper)) {
        *link = std::move((*link)->pNext);
        --entry->OwnerCount;
      } else {
        link = &(*link)->pNext;
      }
    }
  }
  DeleteOwnerless(anchor, block, owner);
}

int QAVP_StopActionURLrequest(DP_Anchor* anchor, ActionEntry* action, const char* url,
                              const char* owner) {
  URLmanagementBlock* block = QAVP_URLmanagementBlock();
  if (url == nullptr) url = "";
  if (owner == nullptr) owner = "";
  if (block == nullptr) {
    URL_TRACE(requests_trace,
              "Unable to perform Stop Action request for URL <%s>. URLmanagementBlock not "
              "available.\n",
              url);
    return 0;
  }
  std::string upperOwner = Upper(owner);
  std::string removedName;
  bool removed = false;
  std::lock_guard hold(block->RequestListLock);
  for (URLrequestEntry* entry = block->pFirstURE; entry != nullptr; entry = entry->pNext) {
    if (strcasecmp(entry->URL, url) != 0) continue;
    std::unique_ptr<URLownerEntry>* link = &entry->pOwner;
    while (*link != nullptr) {
      if (Upper((*link)->Owner) == upperOwner) {
        removedName = std::string((*link)->Owner).substr(0, kURLownerSize);
        *link = std::move((*link)->pNext);
        --entry->OwnerCount;
        removed = true;
        continue;
      }
      if (link == &entry->pOwner && action != nullptr) {
        char text[kURLfieldSize + 2 * kURLownerSize + 128];
        int size = snprintf(text, sizeof text,
                            "Unable to remove URL [%s]. URL's owning user ID [%s] does not "
                            "match requesting user ID [%s]",
                            entry->URL, (*link)->Owner, upperOwner.c_str());
        size = std::clamp(size, 0, static_cast<int>(sizeof text) - 1);
        QAV0_FreeStorage(&action->ActionResult);
        action->ActionResult = static_cast<char*>(QAV0_GetStorage(size + 1));
        if (action->ActionResult != nullptr) {
          memcpy(action->ActionResult, text, static_cast<size_t>(size) + 1);
          action->ActionResultLength = size;
        } else {
          action->ActionResultLength = 0;
        }
        action->ActionStatus = kActionStatusNotOwner;
      }
      link = &(*link)->pNext;
    }
  }
  DeleteOwnerless(anchor, block, removed ? removedName.c_str() : upperOwner.c_str());
  return removed ? 1 : 0;
}

void QAVP_DeleteHTTPrequestBlock(DP_Anchor* anchor, URLrequestEntry* entry, const char* owner) {
  URLmanagementBlock* block = QAVP_URLmanagementBlock();
  if (entry == nullptr) return;
  std::unique_ptr<URLrequestEntry> freed(entry);
  if (owner != nullptr) {
    URL_TRACE(requests_trace, "Monitoring stopped for URL{%s} User{%s} Interval{%d seconds}\n",
              entry->URL, owner, entry->StatusInterval);
    QAVP_SendDPlogMessage(anchor, kMessageMonitoringStopped, entry->URL, owner, nullptr, nullptr,
                          nullptr);
  }
  if (block == nullptr) return;
  if (block->CurrentURE == entry) block->CurrentURE = entry->pNext;
  SendDeletionRow(anchor, block, entry, owner);
  // A fetch in hand may still look at the entry; it is kept until the block ends.
  entry->pNext = nullptr;
  block->RetiredEntries.push_back(std::move(freed));
}
