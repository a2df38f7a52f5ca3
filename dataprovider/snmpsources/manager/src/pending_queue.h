// The queue's lock and list as the receiver thread and the senders share them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "gnxhost_manager/snmp_mgr_queue.h"

namespace gnxhost {

struct PendingQueue {
  std::mutex lock;  // before any session's response mutex
  snmpPendingRequest* head = nullptr;
  snmpPendingRequest* tail = nullptr;
  size_t size = 0;
  std::atomic<int32_t> responseTimeout{2};
  std::atomic<int32_t> maxRetries{2};
};

PendingQueue& Queue();

// Looks the id up: on success the lock stays held in *held and the entry is given.
int32_t snmpAsyncGetRequest(uint32_t requestId, snmpPendingRequest** entry,
                            std::unique_lock<std::mutex>* held);
// Under the held lock: the first request from the head whose message id is the report's
// and whose session targets the origin's address and port (IPv4-mapped as IPv4).
snmpPendingRequest* snmpGetRequestFromOrigin(const snmpTDomainAddress& origin, uint32_t msgId);
// True when the origin is the session's target (address and port).
bool snmpOriginIsTarget(const snmpTDomainAddress& origin, snmpSession session);

// Runs the handler (response or none), marks the request ended with the result for its
// waiter, wakes the waiter and removes the request; the response is released.
int32_t snmpCallResponseHandler(snmpPendingRequest* entry, snmpDecodedPdu response, int32_t result);

// Queues or requeues under the held lock; the receiver is woken for a new head.
int32_t AddRequestLocked(snmpSession session, snmpEncodedPdu* pdu, snmpVarBinds* varBinds,
                         snmpResponseHandler handler, void* listener);

// Wakes the receiver thread from its poll (a new request, or a stop).
void WakeReceiver();

// Ends every queued request without a response (the receiver stops).
void EndAllRequests();

}  // namespace gnxhost
