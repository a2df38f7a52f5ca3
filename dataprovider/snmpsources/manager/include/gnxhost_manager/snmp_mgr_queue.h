// The pending-request queue of the SNMP manager and its receiver thread: one thread and
// two sockets (IPv4 and IPv6) serve every session of the process. Requests wait in the
// queue until their answer arrives, a report ends them or their retries run out; then the
// response handler given with the request runs on the receiver thread and the waiting
// thread wakes.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "gnxhost_manager/snmp_mgr_pdu.h"
#include "gnxhost_manager/snmp_mgr_session.h"
#include "gnxhost_manager/snmp_mgr_values.h"

namespace gnxhost {

// Called on the receiver thread with the request's id, its binding list, the decoded
// response (none after the retries ran out or a report ended it) and the listener given
// with the request. It must not keep the response; its result is only traced.
using snmpResponseHandler = int32_t (*)(uint32_t requestId, snmpVarBinds* varBinds,
                                        snmpDecodedPdu response, void* listener);

struct snmpPendingRequest {
  uint32_t requestId;
  snmpSession session;
  snmpEncodedPdu* pdu;     // owned
  snmpVarBinds* varBinds;  // owned
  snmpResponseHandler handler;
  void* listener;
  int64_t deadlineSeconds;
  int64_t deadlineMicroseconds;  // 0 .. 999999
  int32_t timeoutCount;
  int32_t reportResends;  // resends a report caused; at most kSnmpReportResendsMax
  bool delivering;        // its handler is running: nobody else removes it
  snmpPendingRequest* next;
  snmpPendingRequest* previous;
};

// Requests queued at once; a request beyond it is refused with -4.
inline constexpr size_t kSnmpPendingMax = 4096;
// Resends after reports per request; the next report ends it as a time-out.
inline constexpr int32_t kSnmpReportResendsMax = 2;
// Largest datagram taken; a longer one is dropped.
inline constexpr size_t kSnmpReceiveBufferSize = 8192;

// Queues a request under its PDU's request id, or moves a queued one to the tail with a
// new deadline (keeping its time-out count). The queue takes the PDU and the list.
int32_t snmpAsyncAddRequest(snmpSession session, snmpEncodedPdu* pdu, snmpVarBinds* varBinds,
                            snmpResponseHandler handler, void* listener);
int32_t snmpAsyncContainsRequest(uint32_t requestId);
// Unlinks and releases a queued request: 0, or -1 when it is not queued (or its handler
// is running).
int32_t snmpAsyncRemoveRequest(uint32_t requestId);
// Waits for the request's end: 0 answered (or given up), -18 the waiter's deadline passed,
// a report's code (-63, -64, -65, -68) when a report ended it.
int32_t snmpAsyncRequestWait(uint32_t requestId);
// Deals with the head of the queue after its deadline: a resend or its end.
int32_t snmpHandleTimeout();
// The time left until the head's deadline: 0 (0 and 0 with an empty queue), -1 when it
// has passed.
int32_t useHeadTimeout(timeval* timeout);
void printQueue();
void snmpGetCurrentTime(int64_t* seconds, int64_t* microseconds);
void setRequestTimeout(snmpPendingRequest* entry);

// Settings the receiver read at its start.
int32_t snmpResponseTimeoutSeconds();
int32_t snmpMaxRetries();

// Starts the receiver thread once and waits until its sockets are bound: 0, or -75 when
// it could not bind (the next call tries again).
int32_t snmpStartReceiver();
// Stops the thread, closes its sockets and ends every queued request without a response
// (for tests and the end of the process).
void snmpStopReceiver();
// The local ports of the receiver's sockets (host order; 0 when closed).
void snmpReceiverPorts(uint16_t* ipv4Port, uint16_t* ipv6Port);

}  // namespace gnxhost
