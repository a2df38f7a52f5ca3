// The pending-request queue without its receiver thread: deadlines, requeueing, removal,
// the cap, and waiters of requests already ended.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gnxhost_manager/snmp_mgr_build.h"
#include "gnxhost_manager/snmp_mgr_init.h"
#include "gnxhost_manager/snmp_mgr_queue.h"
#include "gnxhost_manager/snmp_mgr_send.h"

namespace gnxhost {
namespace {

struct TestSession {
  snmpSessionRecord record{};
  snmpSessionRecord* pointer = &record;
  snmpSession handle = &pointer;
  TestSession() {
    record.entry.version = 2;
    record.entry.v1v2.target = snmp_string_to_address("127.0.0.1");
    record.entry.v1v2.port = 9;
    record.responseMutex = std::make_unique<std::mutex>();
    record.responseCond = std::make_unique<std::condition_variable>();
  }
};

snmpEncodedPdu* Pdu(uint32_t id) {
  auto* pdu = new snmpEncodedPdu{};
  pdu->requestId = id;
  return pdu;
}

int g_calls = 0;
snmpDecodedPdu g_response = reinterpret_cast<snmpDecodedPdu>(1);
int32_t Count(uint32_t, snmpVarBinds*, snmpDecodedPdu response, void*) {
  ++g_calls;
  g_response = response;
  return 0;
}

TEST(SnmpManagerQueue, DeadlinesKeepTheirMicrosecondsInRange) {
  timeval left{7, 7};
  EXPECT_EQ(useHeadTimeout(&left), 0);  // empty queue
  EXPECT_EQ(left.tv_sec, 0);
  EXPECT_EQ(left.tv_usec, 0);
  for (int i = 0; i < 2000; ++i) {
    int64_t seconds = 0, microseconds = 0;
    snmpGetCurrentTime(&seconds, &microseconds);
    snmpPendingRequest entry{};
    setRequestTimeout(&entry);
    ASSERT_GE(entry.deadlineMicroseconds, 0);
    ASSERT_LE(entry.deadlineMicroseconds, 999999);
    const int64_t delta =
        (entry.deadlineSeconds - seconds) * 1000000 + (entry.deadlineMicroseconds - microseconds);
    // Two seconds, give or take 0.2 (and the time the loop takes).
    ASSERT_GE(delta, 1800000 - 1000);
    ASSERT_LE(delta, 2200000 + 50000);
  }
}

TEST(SnmpManagerQueue, RequeueMovesToTheTailAndKeepsTheCount) {
  TestSession session;
  ASSERT_EQ(snmpAsyncAddRequest(session.handle, Pdu(1), nullptr, Count, nullptr), 0);
  ASSERT_EQ(snmpAsyncAddRequest(session.handle, Pdu(2), nullptr, Count, nullptr), 0);
  timeval left{};
  EXPECT_EQ(useHeadTimeout(&left), 0);
  EXPECT_GE(left.tv_sec, 1);
  EXPECT_EQ(snmpAsyncContainsRequest(1), 0);
  EXPECT_EQ(snmpAsyncContainsRequest(3), -1);
  // A second add of id 1 (a resend) moves it behind 2: the same PDU, no new entry.
  snmpEncodedPdu* again = Pdu(1);
  ASSERT_EQ(snmpAsyncAddRequest(session.handle, again, nullptr, Count, nullptr), 0);
  delete again;
  EXPECT_EQ(snmpAsyncRemoveRequest(2), 0);
  EXPECT_EQ(snmpAsyncRemoveRequest(2), -1);
  EXPECT_EQ(snmpAsyncRemoveRequest(1), 0);
  EXPECT_EQ(useHeadTimeout(&left), 0);
  EXPECT_EQ(left.tv_sec, 0);
}

TEST(SnmpManagerQueue, TimeoutsEndTheHeadWithoutAResponseAfterTheRetries) {
  TestSession session;
  g_calls = 0;
  ASSERT_EQ(snmpAsyncAddRequest(session.handle, Pdu(10), nullptr, Count, nullptr), 0);
  // With no socket every resend fails: the handler runs at once, without a response.
  EXPECT_EQ(snmpHandleTimeout(), 0);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_response, nullptr);
  EXPECT_EQ(snmpAsyncContainsRequest(10), -1);
  // Its waiter, coming late, is not kept waiting.
  EXPECT_EQ(snmpAsyncRequestWait(10), 0);
  EXPECT_EQ(snmpHandleTimeout(), 0);  // empty queue
}

TEST(SnmpManagerQueue, TheQueueHasACap) {
  TestSession session;
  for (uint32_t id = 1; id <= kSnmpPendingMax; ++id) {
    ASSERT_EQ(snmpAsyncAddRequest(session.handle, Pdu(100000 + id), nullptr, Count, nullptr), 0);
  }
  snmpEncodedPdu* extra = Pdu(99);
  EXPECT_EQ(snmpAsyncAddRequest(session.handle, extra, nullptr, Count, nullptr), -4);
  delete extra;
  for (uint32_t id = 1; id <= kSnmpPendingMax; ++id) {
    ASSERT_EQ(snmpAsyncRemoveRequest(100000 + id), 0);
  }
}

TEST(SnmpManagerQueue, SendsWithoutAReceiverFailAndStayQueued) {
  TestSession session;
  snmpEncodedPdu* pdu = Pdu(5);
  EXPECT_EQ(snmpSendRequest(nullptr, pdu, nullptr, Count, nullptr), -69);  // still the caller's
  pdu->bytes = static_cast<uint8_t*>(std::malloc(4));
  pdu->length = 4;
  EXPECT_EQ(snmpSendRequest(session.handle, pdu, nullptr, Count, nullptr), -75);
  EXPECT_EQ(snmpAsyncContainsRequest(5), 0);
  EXPECT_EQ(snmpAsyncRemoveRequest(5), 0);
}

}  // namespace
}  // namespace gnxhost
