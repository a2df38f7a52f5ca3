// The exported C calls against the data collector's stand-in: one client per call, the
// subscription handles and the failure values.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "datagram_peer.h"
#include "qavfeed/dch_api.h"
#include "qavfeed/deferred_reports.h"
#include "xdpudp/data_field.h"

namespace {

using datacollector::Datagram;
using datacollector::DatagramPeer;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Must run before the case makes its first client call. The final 1 makes setenv replace a value
// already in the environment, so an inherited address or port cannot send the case elsewhere.
void UsePeer(const DatagramPeer& peer, const char* timeout = "5") {
  setenv("QAV_DCH_HOSTNAME", "127.0.0.1", 1);
  setenv("QAVA_DCH_ADDR", "127.0.0.1", 1);
  setenv("QAVA_DCH_PORT", std::to_string(peer.port()).c_str(), 1);
  setenv("QAVA_DCH_TIMEOUT", timeout, 1);
}

// Answers each of the next requests with its reply, from a thread.
class Answers {
 public:
  // The replies are copied into the thread, but the peer is held by reference and must outlive
  // this object. An empty reply records the request and sends nothing. A receive that times out
  // ends the thread, leaving the later replies unused.
  Answers(DatagramPeer& peer, std::vector<Bytes> replies)
      : thread_([this, &peer, replies] {
          for (const Bytes& reply : replies) {
            Datagram request;
            if (!peer.Receive(&request, 10)) return;
            requests_.push_back(request.bytes);
            if (!reply.empty()) peer.Send(reply, request.sender);
          }
        }) {}
  ~Answers() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Written by the thread without a lock, so call Join before reading it. It is declared before
  // thread_ because members are constructed in declaration order, and the thread may append as
  // soon as it starts.
  std::vector<Bytes> requests_;

 private:
  std::thread thread_;
};

// Lengths count themselves: the total 14 is its own 4 bytes plus a field of 10, and that field is
// 4 bytes of length, 2 of id (0x11) and 4 of value.
const Bytes kStatusZero = {0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x11, 0, 0, 0, 0};

// The handle has to travel through the caller, since the calls share no client object: dp_online
// returns 9 and the test passes it on to dp_data and dp_offline.
TEST(QavfeedApi, ProviderCallsEachOnTheirOwnClient) {
  DatagramPeer peer;
  UsePeer(peer);
  Bytes online = {0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x11, 0, 0,
                  0,    0,    0x00, 0x00, 0x00, 0x0A, 0x00, 0x80, 0,    0,    0, 9};
  // Four replies serve five calls, because dp_formatData only builds the row in memory and sends
  // nothing.
  Answers answers(peer, {online, kStatusZero, kStatusZero, kStatusZero});
  int status = -1, handle = 0;
  EXPECT_EQ(dp_online(&status, &handle, "APPL", "GROUP", "src"), 0);
  EXPECT_EQ(handle, 9);
  char* row = nullptr;
  int size = 0;
  EXPECT_EQ(dp_formatData(&status, &row, &size, "A1", "xy", 2, 'D'), 0);
  EXPECT_EQ(dp_data(&status, handle, 0x11, &row), 0);
  EXPECT_EQ(status, 0);
  // dp_data takes the row over and clears the caller's pointer, so the next dp_formatData would
  // begin a new row.
  EXPECT_EQ(row, nullptr);
  EXPECT_EQ(dp_offline(&status, handle), 0);
  EXPECT_EQ(dp_unregister(&status, "APPL"), 0);
  answers.Join();
  // An assertion that stops the case, because the next check indexes the second request.
  ASSERT_EQ(answers.requests_.size(), 4u);
  // Each call came from a socket of its own.
  EXPECT_EQ(answers.requests_[1][21], 9) << "the handle at bytes 18 to 21 of the row";
}

// The peer stays silent, so the call can end only by its timeout of 1, which gives return value 1
// and status 5. The bound of 4 seconds leaves room for a slow machine while still catching a call
// that goes on waiting.
TEST(QavfeedApi, ActionDataWithoutRetryWaitsOnce) {
  DatagramPeer peer;
  UsePeer(peer, "1");
  char* row = nullptr;
  int size = 0, status = -1;
  dp_formatData(&status, &row, &size, "A1", "xy", 2, 'D');
  auto start = Clock::now();
  EXPECT_EQ(dp_actionData(&status, 3, 0x11, &row, 0, 0), 1);
  EXPECT_EQ(status, 5);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 4);
}

// A null handle gives 1 from the calls that return an int and a null pointer from the one that
// returns text.
TEST(QavfeedApi, FailureValues) {
  DatagramPeer peer;
  UsePeer(peer);
  char buffer[64];
  EXPECT_EQ(dc_waitOnData(nullptr, buffer, sizeof buffer), 1);
  EXPECT_EQ(dc_waitOnDataCancel(nullptr), 1);
  EXPECT_EQ(dc_waitOnDataDestroy(nullptr), 1);
  EXPECT_EQ(dc_waitForDPStatus(nullptr), nullptr);
  EXPECT_EQ(dc_waitForDPStatusDestroy(nullptr), 1);
  EXPECT_EQ(dc_waitOnDataInitialize("APPL", "GROUP"), nullptr) << "before DCH_api_init";
  // A text field of length 6 is all header, 4 bytes of length and 2 of id, so the help text is
  // empty. The C call reports that as failure 1, while the client method of the same name returns
  // the length 0.
  Answers answers(peer, {{0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x06, 0x00, 0x12}});
  int length = -1;
  // Starts as a non-null junk pointer, and length as -1, so the checks below pass only if the call
  // itself writes null and 0.
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(dc_getApplHelp(&length, &text, "APPL", 5), 1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(length, 0);
}

TEST(QavfeedApi, UnknownIpcTypeFailsAndTheProcessLives) {
  setenv("QAVA_DCH_IPCTYPE", "3", 1);
  int status = -1, handle = 0;
  EXPECT_EQ(dp_online(&status, &handle, "APPL", "GROUP", "src"), 1);
  EXPECT_EQ(dc_sendApplNameList(), -1);
  // Initialised first, so the null handle that follows comes from the unknown IPC type and not
  // from a missing DCH_api_init.
  DCH_api_init();
  EXPECT_EQ(dc_waitOnDataInitialize("APPL", "GROUP"), nullptr);
  DCH_shutdown();
  DCH_api_destroy();
}

TEST(QavfeedApi, RowSubscriptionThroughItsHandle) {
  DatagramPeer peer;
  UsePeer(peer);
  DCH_api_init();
  DCH_api_init();  // the second leaves the locks as they are
  void* handle = dc_waitOnDataInitialize("APPL", "GROUP");
  ASSERT_NE(handle, nullptr);
  Datagram begin;
  // The subscription's begin request is also how the test learns the address to push rows to.
  ASSERT_TRUE(peer.Receive(&begin, 5));
  Bytes row = {0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x08, 0x00, 0x50, 'r', 'w'};
  ASSERT_TRUE(peer.Send(row, begin.sender));
  char buffer[256] = {};
  EXPECT_EQ(dc_waitOnData(handle, buffer, sizeof buffer), 0);
  // The caller's buffer receives the datagram whole, with its 4-byte total and the field header,
  // not just the value 'rw'.
  EXPECT_EQ(Bytes(buffer, buffer + row.size()), row);
  // The pause lets the main thread enter its second wait first, so the cancel has to wake a call
  // that is already blocked.
  std::thread cancel([handle] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    dc_waitOnDataCancel(handle);
  });
  EXPECT_EQ(dc_waitOnData(handle, buffer, sizeof buffer), -1);
  // The cancelling thread uses the handle, so it must finish before the handle is destroyed.
  cancel.join();
  EXPECT_EQ(dc_waitOnDataDestroy(handle), -1);
  Datagram end;
  // Only the arrival of the end request is checked here; RowSubscriptionAndCancel in
  // client_test.cpp looks at its value.
  EXPECT_TRUE(peer.Receive(&end, 5));
  DCH_api_destroy();
}

// Deferrals made through the C call, each on a client of its own, keep their handles
// past the call and lose them when the client calls are destroyed.
TEST(QavfeedApi, DeferredHandlesEndWithTheClientCalls) {
  DatagramPeer peer;
  UsePeer(peer);
  DCH_api_init();
  int first = 0, second = 0;
  std::vector<uint32_t> handles;
  // The addresses of the two ints serve as the request objects; their values play no part.
  for (int* request : {&first, &second}) {
    ASSERT_EQ(dc_deferReportRequest(request, 1, 100, "APPL", "TABLE", "src"), 0);
    Datagram sent;
    ASSERT_TRUE(peer.Receive(&sent, 5));
    // Guards the copy below, which reads bytes 28 to 31.
    ASSERT_GE(sent.bytes.size(), 32u);
    uint32_t handle = 0;
    memcpy(&handle, sent.bytes.data() + 28, 4);
    EXPECT_EQ(QAV0_ObjectFromHandle(handle), request);
    handles.push_back(handle);
  }
  // Both handles are counted although each deferral had its own client, so the table belongs to
  // the process and not to a client.
  EXPECT_EQ(qavfeed::DeferredRequestCount(), 2u);
  DCH_api_destroy();
  EXPECT_EQ(qavfeed::DeferredRequestCount(), 0u);
  for (uint32_t handle : handles) EXPECT_EQ(QAV0_ObjectFromHandle(handle), nullptr);
}

}  // namespace
