// What the provider log keeps per provider (the anchor's pDPlog): its queue of messages
// and its server, and the DPLOG attributes a message fills.
#pragma once

#include <atomic>
#include <cstdint>

#include "qfn/bss1.h"
#include "xdpudp/provider_log.h"

struct AttributeEntry;
struct DP_Anchor;
struct ProcessEntry;

struct ProviderLog {
  BSS1_Lock GlobalDPlogQueueLock;  // guards the queue's links and count
  DPlogWE* DPlogWaitQueueBegin = nullptr;
  DPlogWE* DPlogWaitQueueLast = nullptr;
  int queued = 0;
  std::atomic<ProcessEntry*> pDPlogPE{nullptr};
  std::atomic<bool> DPlogServerReady{false};
  AttributeEntry* pDPlogTimeAttr = nullptr;
  AttributeEntry* pDPlogCategoryAttr = nullptr;
  AttributeEntry* pDPlogTextAttr = nullptr;
  AttributeEntry* pDPlogMsgIDAttr = nullptr;
};

namespace xdpudp {

// The anchor's log state, made on first use; null without storage.
ProviderLog* ProviderLogOf(DP_Anchor* anchor);
// The first queued message, unlinked, or null.
DPlogWE* NextDPlogRequest(ProviderLog* log);

}  // namespace xdpudp
