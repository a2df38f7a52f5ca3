// The pending-request queue: requests in the order they were last sent, the deadline of
// the head, resends after time-outs, delivery to the handler and the waiters.
#include "pending_queue.h"

#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <random>

#include "call_trace.h"
#include "gnxhost_manager/snmp_mgr_build.h"
#include "gnxhost_manager/snmp_mgr_send.h"
#include "gnxhost_manager/snmp_mgr_status.h"

namespace gnxhost {
namespace {

// How requests ended, kept for waiters that had not begun to wait; the oldest marks go
// first. A leaf lock: nothing else is taken while it is held.
struct Results {
  std::mutex lock;
  std::deque<std::pair<uint32_t, int32_t>> marks;
};
constexpr size_t kResultMarksMax = 4096;

Results& EndResults() {
  static Results results;
  return results;
}

void MarkEnded(uint32_t requestId, int32_t result) {
  Results& r = EndResults();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.marks.size() >= kResultMarksMax) r.marks.pop_front();
  r.marks.emplace_back(requestId, result);
}

bool HasEnded(uint32_t requestId) {
  Results& r = EndResults();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const auto& mark : r.marks) {
    if (mark.first == requestId) return true;
  }
  return false;
}

// The mark's result, removed; 0 when there is none.
int32_t TakeEnded(uint32_t requestId) {
  Results& r = EndResults();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto it = r.marks.begin(); it != r.marks.end(); ++it) {
    if (it->first == requestId) {
      const int32_t result = it->second;
      r.marks.erase(it);
      return result;
    }
  }
  return SNMP_MGR_OK;
}

snmpPendingRequest* Find(PendingQueue& q, uint32_t requestId) {
  for (snmpPendingRequest* e = q.head; e; e = e->next) {
    if (e->requestId == requestId) return e;
  }
  return nullptr;
}

void Unlink(PendingQueue& q, snmpPendingRequest* e) {
  (e->previous ? e->previous->next : q.head) = e->next;
  (e->next ? e->next->previous : q.tail) = e->previous;
  e->next = e->previous = nullptr;
  --q.size;
}

void Append(PendingQueue& q, snmpPendingRequest* e) {
  e->previous = q.tail;
  e->next = nullptr;
  (q.tail ? q.tail->next : q.head) = e;
  q.tail = e;
  ++q.size;
}

void Release(snmpPendingRequest* e) {
  if (e->pdu) snmpFreePDU(e->pdu);
  if (e->varBinds) snmpFreeVarBinds(e->varBinds);
  delete e;
}

int32_t RandomOffsetMicroseconds() {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return static_cast<int32_t>(generator() % 400000) - 200000;
}

// IPv4 as itself; an IPv4-mapped IPv6 address as its IPv4 address.
snmpTransportAddress Plain(const snmpTransportAddress& a) {
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  snmpTransportAddress out = a;
  if (a.family == SNMP_FAMILY_IPV6 && std::memcmp(a.address, kMapped, 12) == 0) {
    out = snmpTransportAddress{};
    out.family = SNMP_FAMILY_IPV4;
    std::memcpy(out.address, a.address + 12, 4);
  }
  if (out.family == SNMP_FAMILY_IPV4) std::memset(out.address + 4, 0, 12);
  return out;
}

}  // namespace

PendingQueue& Queue() {
  static PendingQueue queue;
  return queue;
}

void snmpGetCurrentTime(int64_t* seconds, int64_t* microseconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  *seconds = now.tv_sec;
  *microseconds = now.tv_nsec / 1000;
}

void setRequestTimeout(snmpPendingRequest* entry) {
  int64_t seconds = 0, microseconds = 0;
  snmpGetCurrentTime(&seconds, &microseconds);
  seconds += Queue().responseTimeout.load();
  microseconds += RandomOffsetMicroseconds();
  if (microseconds < 0) {
    microseconds += 1000000;
    --seconds;
  } else if (microseconds >= 1000000) {
    microseconds -= 1000000;
    ++seconds;
  }
  entry->deadlineSeconds = seconds;
  entry->deadlineMicroseconds = microseconds;
}

int32_t snmpResponseTimeoutSeconds() { return Queue().responseTimeout.load(); }
int32_t snmpMaxRetries() { return Queue().maxRetries.load(); }

int32_t AddRequestLocked(snmpSession session, snmpEncodedPdu* pdu, snmpVarBinds* varBinds,
                         snmpResponseHandler handler, void* listener) {
  PendingQueue& q = Queue();
  if (snmpPendingRequest* queued = Find(q, pdu->requestId)) {
    if (queued != q.tail) {
      Unlink(q, queued);
      Append(q, queued);
    }
    setRequestTimeout(queued);
    WakeReceiver();
    return SNMP_MGR_OK;
  }
  if (q.size >= kSnmpPendingMax) {
    return LogResult(SNMP_LOG_ERROR, "ERROR: the pending request queue is full",
                     SNMP_MGR_NO_MEMORY);
  }
  auto* entry = new (std::nothrow) snmpPendingRequest{};
  if (!entry) {
    return LogResult(SNMP_LOG_ERROR, "ERROR: Unable to allocate memory for a pending request",
                     SNMP_MGR_NO_MEMORY);
  }
  entry->requestId = pdu->requestId;
  entry->session = session;
  entry->pdu = pdu;
  entry->varBinds = varBinds;
  entry->handler = handler;
  entry->listener = listener;
  setRequestTimeout(entry);
  Append(q, entry);
  WakeReceiver();
  return SNMP_MGR_OK;
}

int32_t snmpAsyncAddRequest(snmpSession session, snmpEncodedPdu* pdu, snmpVarBinds* varBinds,
                            snmpResponseHandler handler, void* listener) {
  CallTrace trace("snmpAsyncAddRequest");
  if (!session || !pdu) return SNMP_MGR_MISSING_ARGUMENT;
  std::lock_guard<std::mutex> guard(Queue().lock);
  return AddRequestLocked(session, pdu, varBinds, handler, listener);
}

int32_t snmpAsyncGetRequest(uint32_t requestId, snmpPendingRequest** entry,
                            std::unique_lock<std::mutex>* held) {
  std::unique_lock<std::mutex> lock(Queue().lock);
  snmpPendingRequest* found = Find(Queue(), requestId);
  if (!found) return SNMP_MGR_FAILED;
  *entry = found;
  *held = std::move(lock);
  return SNMP_MGR_OK;
}

int32_t snmpAsyncContainsRequest(uint32_t requestId) {
  std::lock_guard<std::mutex> guard(Queue().lock);
  return Find(Queue(), requestId) ? SNMP_MGR_OK : SNMP_MGR_FAILED;
}

int32_t snmpAsyncRemoveRequest(uint32_t requestId) {
  LogFormat(SNMP_LOG_TRACE, "Getting lock on queue to remove item %d", static_cast<int>(requestId));
  PendingQueue& q = Queue();
  snmpPendingRequest* entry = nullptr;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    entry = Find(q, requestId);
    if (!entry || entry->delivering) return SNMP_MGR_FAILED;
    Unlink(q, entry);
  }
  Release(entry);
  LogFormat(SNMP_LOG_TRACE, "Removed item with request id %d from list",
            static_cast<int>(requestId));
  return SNMP_MGR_OK;
}

int32_t useHeadTimeout(timeval* timeout) {
  PendingQueue& q = Queue();
  timeout->tv_sec = 0;
  timeout->tv_usec = 0;
  if (!q.head) return SNMP_MGR_OK;
  int64_t seconds = 0, microseconds = 0;
  snmpGetCurrentTime(&seconds, &microseconds);
  const snmpPendingRequest& h = *q.head;
  if (h.deadlineSeconds < seconds ||
      (h.deadlineSeconds == seconds && microseconds >= h.deadlineMicroseconds)) {
    return SNMP_MGR_FAILED;
  }
  int64_t leftSeconds = h.deadlineSeconds - seconds;
  int64_t leftMicroseconds = h.deadlineMicroseconds - microseconds;
  if (leftMicroseconds < 0) {
    leftMicroseconds += 1000000;
    --leftSeconds;
  }
  timeout->tv_sec = static_cast<time_t>(leftSeconds);
  timeout->tv_usec = static_cast<suseconds_t>(leftMicroseconds);
  return SNMP_MGR_OK;
}

void printQueue() {
  std::lock_guard<std::mutex> guard(Queue().lock);
  int index = 0;
  for (const snmpPendingRequest* e = Queue().head; e; e = e->next) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "index=%d, key=%d, timeoutCount=%d, timeout_sec=%d, timeout_usec=%d", index++,
                  static_cast<int>(e->requestId), e->timeoutCount,
                  static_cast<int>(e->deadlineSeconds), static_cast<int>(e->deadlineMicroseconds));
    plfmSnmpLogMessage(SNMP_LOG_TRACE, text);
  }
}

int32_t snmpCallResponseHandler(snmpPendingRequest* entry, snmpDecodedPdu response,
                                int32_t result) {
  {
    std::lock_guard<std::mutex> guard(Queue().lock);
    entry->delivering = true;
  }
  const int32_t handled =
      entry->handler ? entry->handler(entry->requestId, entry->varBinds, response, entry->listener)
                     : 0;
  LogFormat(SNMP_LOG_TRACE, "Response handler returned %d, notifying the listener", handled);
  snmpSessionRecord* s = entry->session ? *entry->session : nullptr;
  if (s && s->responseMutex && s->responseCond) {
    // The waiter, once it sees the request ended, may end the session and its condition
    // with it: the notification goes through a reference of its own.
    std::shared_ptr<std::condition_variable> woken;
    {
      std::lock_guard<std::mutex> guard(*s->responseMutex);
      woken = s->responseCond;
      MarkEnded(entry->requestId, result);
    }
    woken->notify_all();
  } else {
    plfmSnmpLogMessage(SNMP_LOG_ERROR,
                       "SNMP data collection response mutex and/or condition not initialized.");
  }
  {
    std::lock_guard<std::mutex> guard(Queue().lock);
    Unlink(Queue(), entry);
  }
  Release(entry);
  if (response) snmpFreeDecodedPDU(response);
  return SNMP_MGR_OK;
}

int32_t snmpHandleTimeout() {
  PendingQueue& q = Queue();
  snmpPendingRequest* head = nullptr;
  bool giveUp = false;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    if (!q.head) return SNMP_MGR_OK;
    head = q.head;
    giveUp = ++head->timeoutCount > q.maxRetries.load();
  }
  if (giveUp) return snmpCallResponseHandler(head, nullptr, SNMP_MGR_OK);
  const int32_t rc =
      snmpSendRequest(head->session, head->pdu, head->varBinds, head->handler, head->listener);
  if (rc != SNMP_MGR_OK) {
    LogFormat(SNMP_LOG_ERROR, "ERROR: resend failed with rc=%d", rc);
    return snmpCallResponseHandler(head, nullptr, SNMP_MGR_OK);
  }
  return SNMP_MGR_OK;
}

int32_t snmpAsyncRequestWait(uint32_t requestId) {
  CallTrace trace("snmpAsyncRequestWait");
  snmpPendingRequest* entry = nullptr;
  std::unique_lock<std::mutex> queueLock;
  if (snmpAsyncGetRequest(requestId, &entry, &queueLock) != SNMP_MGR_OK) {
    // Dealt with already.
    return TakeEnded(requestId);
  }
  snmpSessionRecord* s = entry->session ? *entry->session : nullptr;
  if (!s)
    return LogResult(SNMP_LOG_ERROR, "ERROR: Session Information is null",
                     SNMP_MGR_MISSING_ARGUMENT);
  if (!s->responseMutex || !s->responseCond) {
    return LogResult(SNMP_LOG_ERROR, "SNMP data collection response mutex not initialized.",
                     SNMP_MGR_MISSING_ARGUMENT);
  }
  const int32_t seconds = (Queue().maxRetries.load() + 1) * Queue().responseTimeout.load() + 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::unique_lock<std::mutex> responseLock(*s->responseMutex);
  queueLock.unlock();
  const bool ended =
      s->responseCond->wait_until(responseLock, deadline, [&] { return HasEnded(requestId); });
  if (!ended) {
    LogFormat(SNMP_LOG_TRACE, "Data collection time out for request %d",
              static_cast<int>(requestId));
    return SNMP_MGR_TIMEOUT;
  }
  LogFormat(SNMP_LOG_TRACE, "SNMP request has been processed for id %d",
            static_cast<int>(requestId));
  return TakeEnded(requestId);
}

void EndAllRequests() {
  for (;;) {
    snmpPendingRequest* head = nullptr;
    {
      std::lock_guard<std::mutex> guard(Queue().lock);
      head = Queue().head;
      if (!head) return;
    }
    snmpCallResponseHandler(head, nullptr, SNMP_MGR_TIMEOUT);
  }
}

bool snmpOriginIsTarget(const snmpTDomainAddress& origin, snmpSession session) {
  if (!session || !*session) return false;
  snmpTDomainAddress target{};
  if (get_net_addr(session, &target) != SNMP_MGR_OK) return false;
  const snmpTransportAddress from = Plain(origin.address);
  const snmpTransportAddress to = Plain(target.address);
  const size_t length = to.family == SNMP_FAMILY_IPV6 ? 16 : 4;
  return origin.port == target.port && from.family == to.family &&
         std::memcmp(from.address, to.address, length) == 0;
}

snmpPendingRequest* snmpGetRequestFromOrigin(const snmpTDomainAddress& origin, uint32_t msgId) {
  for (snmpPendingRequest* e = Queue().head; e; e = e->next) {
    if (e->pdu && e->pdu->msgId == msgId && (*e->session)->entry.version == 3 &&
        snmpOriginIsTarget(origin, e->session)) {
      return e;
    }
  }
  return nullptr;
}

int32_t snmpWaitForResponse(uint32_t requestId) {
  CallTrace trace("snmpWaitForResponse");
  return snmpAsyncRequestWait(requestId);
}

}  // namespace gnxhost
