// The data-collector client against the data collector's stand-in: requests checked
// against hand-written bytes, replies written by hand, subscriptions and their cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datagram_peer.h"
#include "qavfeed/dch_client.h"
#include "qavfeed/deferred_reports.h"
#include "qtest/secret_forms.h"
#include "qtest/trace_capture.h"
#include "scheduled_sends.h"
#include "xdpudp/data_field.h"

namespace {

using datacollector::Datagram;
using datacollector::DatagramPeer;
using datacollector::ScheduledSends;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Settings are read once per process: each case is a process of its own.
void UsePeer(const DatagramPeer& peer, const char* timeout = "5") {
  // The settings must be in place before the case constructs its first DCHclient, as a later
  // change would not be read.
  setenv("QAV_DCH_HOSTNAME", "127.0.0.1", 1);
  setenv("QAVA_DCH_ADDR", "127.0.0.1", 1);
  setenv("QAVA_DCH_PORT", std::to_string(peer.port()).c_str(), 1);
  setenv("QAVA_DCH_TIMEOUT", timeout, 1);
}

// Gives the characters without a terminating zero, as the fields carry them. The length written
// before a text is therefore its size plus 6: 0x0A for APPL, 0x0B for GROUP.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Joins the parts as they are and computes no lengths, so whoever changes a text must also correct
// its field length and the message total by hand.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Status 0 and handle 42, as the data collector answers dp_online.
const Bytes kOnlineReply = {0x00, 0x00, 0x00, 0x18,                          // total 24
                            0x00, 0x00, 0x00, 0x0A, 0x00, 0x11, 0, 0, 0, 0,  // status 0
                            0x00, 0x00, 0x00, 0x0A, 0x00, 0x80, 0, 0, 0, 42};
// One field of 10 bytes, id 0x11 with a 4-byte value, after a total of 14 that counts its own 4
// bytes.
const Bytes kStatusZero = {0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x11, 0, 0, 0, 0};

// The peer answers the next request with the reply, from a thread, and keeps the request.
class Answer {
 public:
  // The reply is copied into the thread and the peer is referenced, so the peer must outlive the
  // answer. An empty reply means the request is taken and left unanswered.
  Answer(DatagramPeer& peer, Bytes reply)
      : thread_([this, &peer, reply] {
          got_ = peer.Receive(&request_, 10);
          if (got_ && !reply.empty()) peer.Send(reply, request_.sender);
        }) {}
  // Joins even when a failed assertion leaves the case early, because destroying a std::thread
  // that is still joinable terminates the process.
  ~Answer() {
    if (thread_.joinable()) thread_.join();
  }
  // Joins first, so the caller neither reads the request while the thread is writing it nor sees
  // it before it has arrived. If nothing came, the result is an empty Datagram; got() tells the
  // two apart.
  const Datagram& request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }
  bool got() {
    if (thread_.joinable()) thread_.join();
    return got_;
  }

 private:
  // request_ and got_ stand before thread_ so that they are constructed when the thread starts
  // using them. Moving thread_ up would let their initialisation overwrite what it had stored.
  Datagram request_;
  bool got_ = false;
  std::thread thread_;
};

TEST(QavfeedClient, OnlineGivesTheHandle) {
  DatagramPeer peer;
  UsePeer(peer);
  DCHclient client(0, nullptr);
  ASSERT_EQ(client.errorState(), 0);
  Answer answer(peer, kOnlineReply);
  int status = -1, handle = 0;
  EXPECT_EQ(client.dp_online(&status, &handle, "APPL", "GROUP", "src"), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(handle, 42);
  // The total 0x2A is 42: 4 for itself, 8 for the type field 0x1015, then 10, 11 and 9 for the
  // application, group and source.
  Bytes expected = Cat({{0x00, 0x00, 0x00, 0x2A},
                        {0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x10, 0x15},
                        {0x00, 0x00, 0x00, 0x0A, 0x00, 0x20},
                        Text("APPL"),
                        {0x00, 0x00, 0x00, 0x0B, 0x00, 0x23},
                        Text("GROUP"),
                        {0x00, 0x00, 0x00, 0x09, 0x00, 0x22},
                        Text("src")});
  EXPECT_EQ(answer.request().bytes, expected);
}

// The return value is 1 for each refusal, and the status tells the reason: 1 for a name that is
// too long, 3 for a null one. The lengths of 33 and 21 are refused; the longest accepted ones are
// not tried here.
TEST(QavfeedClient, OnlineArgumentsRefusedWithoutSending) {
  struct Case {
    const char* name;
    const char* application;
    const char* source;
    int status;
  } cases[] = {
      {"source of 33 characters", "APPL", "123456789012345678901234567890123", 1},
      {"application of 21 characters", "123456789012345678901", "src", 1},
      {"null application", nullptr, "src", 3},
  };
  DatagramPeer peer;
  UsePeer(peer);
  for (const Case& test : cases) {
    // A new client for each case, so an error state left by one refusal cannot cause the next.
    DCHclient client(0, nullptr);
    int status = -1, handle = 0;
    EXPECT_EQ(client.dp_online(&status, &handle, test.application, "GROUP", test.source), 1)
        << test.name;
    EXPECT_EQ(status, test.status) << test.name;
    Datagram nothing;
    // Waits out the receive to show that the arguments were refused before anything was sent.
    EXPECT_FALSE(peer.Receive(&nothing, 1)) << test.name;
  }
}

TEST(QavfeedClient, RowOfTwoAttributes) {
  DatagramPeer peer;
  UsePeer(peer);
  DCHclient client(0, nullptr);
  char* row = nullptr;
  int size = 0, status = -1;
  // A null row starts a new one, and the next call appends to it through the same pointer.
  EXPECT_EQ(client.dp_formatData(&status, &row, &size, "A1", "xy", 2, 'D'), 0);
  EXPECT_EQ(client.dp_formatData(&status, &row, &size, "B2", "zz", 2, 'D'), 0);
  // The front of the row takes 30 bytes (4 total, 8 type, 10 handle, 8 control) and each attribute
  // 16, a name field of 8 and a value field of 8, so 30 + 2 * 16 = 62. The front is counted before
  // dp_data is given the handle and control.
  EXPECT_EQ(size, 62);
  std::string big(5000, 'v');
  // A value that does not fit is reported through the status alone, as the return value stays 0.
  // The row keeps its two attributes and can still be sent, which the bytes below confirm.
  EXPECT_EQ(client.dp_formatData(&status, &row, &size, "C3", big.data(), 5000, 'D'), 0);
  EXPECT_EQ(status, 1) << "a 5000-byte value does not fit the row";
  EXPECT_EQ(size, 62);
  Answer answer(peer, kStatusZero);
  // The handle 7 and control 0x11 enter the message through this call, since dp_formatData was
  // never given them.
  EXPECT_EQ(client.dp_data(&status, 7, 0x11, &row), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(row, nullptr);
  Bytes expected = {0x00, 0x00, 0x00, 0x3E,                                      // total 62
                    0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x10, 0x30,              // dp_data
                    0x00, 0x00, 0x00, 0x0A, 0x00, 0x80, 0x00, 0x00, 0x00, 0x07,  // handle 7
                    0x00, 0x00, 0x00, 0x08, 0x00, 0x70, 0x00, 0x11,              // control
                    0x00, 0x00, 0x00, 0x08, 0x00, 0x50, 'A',  '1',  0x00, 0x00, 0x00,
                    0x08, 0x00, 0x51, 'x',  'y',  0x00, 0x00, 0x00, 0x08, 0x00, 0x50,
                    'B',  '2',  0x00, 0x00, 0x00, 0x08, 0x00, 0x51, 'z',  'z'};
  EXPECT_EQ(answer.request().bytes, expected);
}

// A reply that is well formed but carries another field counts as a failure with status 1. Silence
// gives 5, and so does a correct status from a port the request was not sent to, because the
// client does not accept it.
TEST(QavfeedClient, OfflineReplies) {
  DatagramPeer peer;
  UsePeer(peer, "1");
  struct Case {
    const char* name;
    Bytes reply;
    bool impostor;
    int status;
  } cases[] = {
      {"status 0", kStatusZero, false, 0},
      {"handle where the status belongs",
       {0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x80, 0, 0, 0, 7},
       false,
       1},
      {"silent", {}, false, 5},
      {"answer from another port", kStatusZero, true, 5},
  };
  for (const Case& test : cases) {
    DCHclient client(0, nullptr);
    // With retry off the unanswered cases end after one timeout.
    client.setRetry(0);
    std::thread responder([&] {
      Datagram request;
      // The request is taken off the socket even when no answer is due, so it cannot be mistaken
      // for the next case's request.
      if (!peer.Receive(&request, 5) || test.reply.empty()) return;
      peer.Send(test.reply, request.sender, test.impostor);
    });
    int status = -1;
    client.dp_offline(&status, 7);
    // Ends this case's use of the shared peer before the next responder starts receiving from it.
    responder.join();
    EXPECT_EQ(status, test.status) << test.name;
    EXPECT_EQ(client.errorState(), test.status == 0 ? 0 : 1) << test.name;
  }
}

// Every call that waits for a status reads it the same way; a reply without it gives the
// call's own status and the error state, and a status with a missing handle fails online.
TEST(QavfeedClient, EachCallsStatusFromItsReply) {
  DatagramPeer peer;
  UsePeer(peer, "1");
  const Bytes kStatusNine = {0x00, 0x00, 0x00, 0x0E,                           // total 14
                             0x00, 0x00, 0x00, 0x0A, 0x00, 0x11, 0, 0, 0, 9};  // status 9
  const Bytes kHandleOnly = {0x00, 0x00, 0x00, 0x0E,                           // total 14
                             0x00, 0x00, 0x00, 0x0A, 0x00, 0x80, 0, 0, 0, 7};  // handle 7
  using Call = int (*)(DCHclient&);
  // The lambdas capture nothing, so they convert to the plain function pointer Call and can sit in
  // the table. Each returns the status its call reported.
  const Call online = [](DCHclient& client) {
    int status = -1, handle = 0;
    client.dp_online(&status, &handle, "APPL", "GROUP", "src");
    return status;
  };
  const Call data = [](DCHclient& client) {
    char* row = nullptr;
    int size = 0, status = -1;
    client.dp_formatData(&status, &row, &size, "A1", "xy", 2, 'D');
    // The status left by dp_formatData is overwritten here, so the value returned is the one from
    // dp_data.
    client.dp_data(&status, 7, 0, &row);
    return status;
  };
  const Call unregister = [](DCHclient& client) {
    int status = -1;
    client.dp_unregister(&status, "APPL");
    return status;
  };
  // This call has no status argument and returns the status itself, which is why a reply without
  // one shows as -1 here.
  const Call results = [](DCHclient& client) { return client.dc_waitForActionResults(5); };
  // A status of 9 from the data collector is a valid answer and leaves the error state at 0. Only
  // a reply that lacks a needed field, or no reply, sets it to 1. For online the handle is needed
  // too, so status 9 without a handle becomes 2.
  struct Case {
    const char* name;
    Call call;
    Bytes reply;
    int status;
    int error;
  } cases[] = {
      {"online", online, kOnlineReply, 0, 0},
      {"online without status", online, kHandleOnly, 2, 1},
      {"online without handle", online, kStatusNine, 2, 1},
      {"data", data, kStatusNine, 9, 0},
      {"data without status", data, kHandleOnly, 1, 1},
      {"data unanswered", data, {}, 5, 1},
      {"unregister", unregister, kStatusNine, 9, 0},
      {"unregister without status", unregister, kHandleOnly, 1, 1},
      {"action results", results, kStatusNine, 9, 0},
      {"action results without status", results, kHandleOnly, -1, 1},
  };
  for (const Case& test : cases) {
    DCHclient client(0, nullptr);
    client.setRetry(0);
    Answer answer(peer, test.reply);
    EXPECT_EQ(test.call(client), test.status) << test.name;
    // Shows that the call really sent its request, so a refusal before sending cannot pass for a
    // status taken from the reply.
    EXPECT_TRUE(answer.got()) << test.name;
    EXPECT_EQ(client.errorState(), test.error) << test.name;
  }
}

TEST(QavfeedClient, ApplicationTexts) {
  DatagramPeer peer;
  UsePeer(peer);
  {
    // Each block has its own client and Answer, whose destructor joins the thread before the next
    // block uses the peer.
    DCHclient client(0, nullptr);
    Answer answer(
        peer, Cat({{0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x12}, Text("APPS")}));
    char* text = nullptr;
    // The result is the length of the text: the field length 10 less its 6 header bytes gives 4. A
    // null application adds no field, so the request checked below is only the 8-byte type field
    // and the total of 12.
    EXPECT_EQ(client.dc_getApplications(&text, nullptr, 5), 4);
    ASSERT_NE(text, nullptr);
    // The reply carries no terminating zero, so the client must have added one to its copy.
    EXPECT_STREQ(text, "APPS");
    // The text belongs to the caller, who releases it with free.
    free(text);
    EXPECT_EQ(answer.request().bytes,
              (Bytes{0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x20, 0x40}));
  }
  {
    DCHclient client(0, nullptr);
    // The field is a header without text: length 6 in a total of 10, so the call returns 0.
    Answer answer(peer, {0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x06, 0x00, 0x12});
    char* text = nullptr;
    EXPECT_EQ(client.dc_getApplHelp(&text, "APPL", 5), 0);
    // Valid whether the empty answer left a null pointer or an allocated one, since free accepts
    // null.
    free(text);
  }
}

// The data collector answers a row late: within the read deadline the status arrives;
// past it the call gives 5 at the deadline, unless the retry switch waits again.
TEST(QavfeedClient, LateAnswerAgainstTheReadDeadline) {
  DatagramPeer peer;
  UsePeer(peer);
  // The time bounds tell the cases apart. With a deadline of 1 and an answer after 2.5 seconds,
  // the call without retry must be back by 2.4, before the answer exists. With retry it cannot be
  // back before 2.4, because only that answer gives it status 0.
  struct Case {
    const char* name;
    int16_t read_timeout;
    milliseconds late;
    int retry;
    int status;
    double least_seconds, most_seconds;
  } cases[] = {
      {"within the deadline", 2, milliseconds(500), 0, 0, 0.4, 1.9},
      {"past the deadline", 1, milliseconds(2500), 0, 5, 0.9, 2.4},
      {"past the deadline, waited again", 1, milliseconds(2500), 1, 0, 2.4, 4.5},
  };
  for (const Case& test : cases) {
    DCHclient client(0, nullptr);
    // Takes precedence over the timeout of 5 from the environment; otherwise the case with a
    // deadline of 1 would run past its upper bound of 2.4 seconds.
    client.setReadTimeout(test.read_timeout);
    client.setRetry(test.retry);
    char* row = nullptr;
    int size = 0, status = -1;
    client.dp_formatData(&status, &row, &size, "A1", "xy", 2, 'D');
    std::thread collector([&] {
      Datagram request;
      if (!peer.Receive(&request, 10)) return;
      ScheduledSends late(peer, request.sender, {{test.late, kStatusZero}});
      late.Finish();
    });
    // Started after the row is built, so that only dp_data is timed.
    auto start = Clock::now();
    client.dp_data(&status, 7, 0x11, &row);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // In the case that gives up, the answer is still to be sent when dp_data returns. Joining here
    // keeps that client alive until then and frees the peer for the next case.
    collector.join();
    EXPECT_EQ(status, test.status) << test.name;
    EXPECT_EQ(client.errorState(), test.status == 0 ? 0 : 1) << test.name;
    EXPECT_GE(seconds, test.least_seconds) << test.name;
    EXPECT_LE(seconds, test.most_seconds) << test.name;
  }
}

// Rows the data collector pushes on its own schedule, some before the subscriber waits
// and some while it waits, reach it one per wait and in the order they were sent.
TEST(QavfeedClient, PushedRowsReachTheSubscriberInOrder) {
  DatagramPeer peer;
  UsePeer(peer);
  DCHclient client(1, nullptr);
  ASSERT_EQ(client.dc_waitOnDataInitialize("APPL", "GROUP"), 0);
  Datagram begin;
  // The sender of the begin request is the address the scheduled rows go to.
  ASSERT_TRUE(peer.Receive(&begin, 5));
  std::vector<Bytes> rows;
  std::vector<datacollector::Scheduled> schedule;
  // Milliseconds after the start. The subscriber first sleeps for 100, so the rows at 0, 10 and 20
  // are already queued when it begins to wait, and those at 300 and 600 arrive while it is
  // waiting.
  const int kAfter[] = {0, 10, 20, 300, 600};
  for (int at : kAfter) {
    // Taken before the row is added, so the rows end in 0 to 4 and differ in that byte alone. A
    // lost, repeated or swapped row therefore fails the comparison.
    uint8_t number = static_cast<uint8_t>(rows.size());
    rows.push_back({0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x08, 0x00, 0x50, 'r', number});
    schedule.push_back({milliseconds(at), rows.back()});
  }
  ScheduledSends pushes(peer, begin.sender, schedule);
  std::this_thread::sleep_for(milliseconds(100));
  for (const Bytes& row : rows) {
    // A cleared buffer for each wait, so bytes of the previous row cannot pass for the new one.
    char buffer[64] = {};
    ASSERT_EQ(client.dc_waitOnData(buffer, sizeof buffer), 0);
    EXPECT_EQ(Bytes(buffer, buffer + row.size()), row);
  }
  EXPECT_TRUE(pushes.Finish());
}

// A row subscription copies what the data collector pushes; a cancel from another
// thread ends the wait with -1, and so does every later wait.
TEST(QavfeedClient, RowSubscriptionAndCancel) {
  DatagramPeer peer;
  UsePeer(peer);
  DCHclient client(1, nullptr);
  ASSERT_EQ(client.errorState(), 0);
  EXPECT_EQ(client.dc_waitOnDataInitialize("APPL", "GROUP"), 0);
  Datagram begin;
  ASSERT_TRUE(peer.Receive(&begin, 5));
  // The total 0x2B is 43: 4 + 8 for the type + 10 for APPL + 11 for GROUP + 10 for the last field,
  // whose value 1 marks the begin.
  EXPECT_EQ(begin.bytes, Cat({{0x00, 0x00, 0x00, 0x2B, 0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x20,
                               0x60, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x20},
                              Text("APPL"),
                              {0x00, 0x00, 0x00, 0x0B, 0x00, 0x23},
                              Text("GROUP"),
                              {0x00, 0x00, 0x00, 0x0A, 0x00, 0x11, 0, 0, 0, 1}}));
  Bytes row = {0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x08, 0x00, 0x50, 'r', 'w'};
  ASSERT_TRUE(peer.Send(row, begin.sender));
  char buffer[256] = {};
  EXPECT_EQ(client.dc_waitOnData(buffer, sizeof buffer), 0);
  EXPECT_EQ(Bytes(buffer, buffer + row.size()), row);
  // Sleeps first so that the wait below is blocked when the cancel comes. The buffer and client
  // are used by reference, so the thread is joined before either goes out of scope.
  std::thread cancel([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    client.dc_waitOnDataCancel();
  });
  EXPECT_EQ(client.dc_waitOnData(buffer, sizeof buffer), -1);
  cancel.join();
  // The cancelled wait still fills the buffer with a message. Its text starts at byte 10, after
  // the 4-byte total, the 4-byte field length and the 2-byte id.
  EXPECT_EQ(std::string(buffer + 10, 11), "-TERMINATE-");
  // A real row is now waiting to be read, so the -1 that follows shows that the cancel lasts and
  // is not just the result of an empty socket.
  ASSERT_TRUE(peer.Send(row, begin.sender));
  EXPECT_EQ(client.dc_waitOnData(buffer, sizeof buffer), -1);
  client.dc_waitOnDataDestroy();
  Datagram end;
  ASSERT_TRUE(peer.Receive(&end, 5));
  // The end request closes with the value 0 where the begin request had 1.
  EXPECT_EQ(Bytes(end.bytes.end() - 4, end.bytes.end()), (Bytes{0, 0, 0, 0}));
}

TEST(QavfeedClient, ProviderStatusMessages) {
  DatagramPeer peer;
  UsePeer(peer);
  // Builds a field with its length and id high byte first. The length includes the 6 header bytes,
  // so GROUP becomes 11.
  auto field = [](uint16_t id, const std::string& text) {
    uint32_t length = static_cast<uint32_t>(text.size() + 6);
    Bytes bytes = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                   static_cast<uint8_t>(length >> 8),  static_cast<uint8_t>(length),
                   static_cast<uint8_t>(id >> 8),      static_cast<uint8_t>(id)};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
  };
  Bytes type = {0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x10, 0x15};
  // The ids are the decimal forms of those in the requests: 32 is 0x20 for the application, 35 is
  // 0x23 for the group and 34 is 0x22 for the source.
  Bytes names =
      Cat({field(32, "APPL"), field(35, "GROUP"), field(34, "src"), field(40, "127.0.0.1")});
  // The text joins the values with commas in field order and ends with the message type in
  // decimal: 0x1015 is 4117. Without host information its place is dropped, not left empty. A null
  // expectation means the message must be rejected.
  struct Case {
    const char* name;
    Bytes fields;
    const char* expected;
  } cases[] = {
      {"with host information", Cat({names, field(41, "linux"), type}),
       "APPL,GROUP,src,127.0.0.1,linux,4117"},
      {"without", Cat({names, type}), "APPL,GROUP,src,127.0.0.1,4117"},
      {"out of order", Cat({field(35, "GROUP"), field(32, "APPL")}), nullptr},
  };
  for (const Case& test : cases) {
    DCHclient client(0, nullptr);
    EXPECT_EQ(client.dc_waitForDPStatusInitialize(), 0);
    Datagram begin;
    ASSERT_TRUE(peer.Receive(&begin, 5));
    // The total counts its own 4 bytes. Without host information the fields take 10 + 11 + 9 + 15
    // + 8 = 53 bytes, so the total is 57.
    uint32_t total = static_cast<uint32_t>(test.fields.size() + 4);
    Bytes message = Cat({{static_cast<uint8_t>(total >> 24), static_cast<uint8_t>(total >> 16),
                          static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)},
                         test.fields});
    ASSERT_TRUE(peer.Send(message, begin.sender));
    char* text = client.dc_waitForDPStatus();
    if (test.expected == nullptr) {
      EXPECT_EQ(text, nullptr) << test.name;
    } else {
      ASSERT_NE(text, nullptr) << test.name;
      EXPECT_STREQ(text, test.expected) << test.name;
    }
  }
}

// The action's parameters reach the trace only up to the logon part, with every secret
// entry before it masked whole in any of its forms; the request itself carries them whole.
TEST(QavfeedClient, ActionParametersInTheTrace) {
  DatagramPeer peer;
  UsePeer(peer);
  qtest::TraceCapture trace("ALL");
  DCHclient client(0, nullptr);
  const std::string cases[] = {
      "CMD=restart PASSWORD=S3cret password=S3cretZq1 Pswd='S3cret Zq2' LOGONID=operator",
      "CMD=restart" + qtest::AllSecretForms() + " LOGONID=operator PWD=S3cret",
  };
  for (const std::string& parameters : cases) {
    SCOPED_TRACE(parameters);
    // Drops what the previous parameters traced, so the checks judge this request alone.
    trace.Clear();
    // Returns 0 although the peer never answers, so the call does not depend on a reply.
    EXPECT_EQ(
        client.dc_provideAction(1, "owner", "node", "subnode", "act", 9, 1, parameters.c_str()), 0);
    Datagram request;
    ASSERT_TRUE(peer.Receive(&request, 5));
    std::string sent(request.bytes.begin(), request.bytes.end());
    // The masking must work on a copy: the data collector needs the parameters unchanged.
    EXPECT_NE(sent.find(parameters), std::string::npos);
    std::string text = trace.Text();
    // Shows that the action was traced at all. Without it the two checks below would pass on an
    // empty trace.
    EXPECT_NE(text.find("CMD=restart"), std::string::npos) << text;
    EXPECT_FALSE(qtest::ShowsSecret(text)) << text;
    // The word is the value of LOGONID, so its absence shows that the trace stops before the logon
    // part.
    EXPECT_EQ(text.find("operator"), std::string::npos) << text;
  }
}

// The handle a deferral carries, at bytes 28 to 31 of its request (host order).
uint32_t DeferredHandle(DatagramPeer& peer) {
  // Takes exactly one datagram from the peer, so call it once after each deferral that was sent.
  // It returns 0 when nothing came or the request is too short to hold a handle.
  Datagram request;
  if (!peer.Receive(&request, 5) || request.bytes.size() < 32) return 0;
  uint32_t handle = 0;
  // Copied byte by byte because the position in the buffer need not be aligned for a uint32_t.
  memcpy(&handle, request.bytes.data() + 28, 4);
  return handle;
}

// A deferred report's handle maps back to its request until the report is answered,
// the request ends or its application unregisters; a deferral that is refused keeps
// none, and a request deferred again keeps its handle.
TEST(QavfeedClient, DeferredReportHandlesAreReleased) {
  DatagramPeer peer;
  UsePeer(peer);
  DCHclient client(0, nullptr);
  // Only the addresses matter: each variable stands for a different report request.
  int answered = 0, ended = 0, unregistered = 0, other = 0;

  ASSERT_EQ(client.dc_deferReportRequest(&answered, 1, 100, "APPL", "TABLE", "src"), 0);
  uint32_t handle = DeferredHandle(peer);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(QAV0_ObjectFromHandle(handle), &answered);
  // Taking the handle returns the request and releases the slot in one step, while the lookup
  // before it leaves the slot in use.
  EXPECT_EQ(qavfeed::TakeDeferredRequest(handle), &answered);
  EXPECT_EQ(qavfeed::TakeDeferredRequest(handle), nullptr) << "a report is answered once";
  EXPECT_EQ(QAV0_ObjectFromHandle(handle), nullptr);

  ASSERT_EQ(client.dc_deferReportRequest(&ended, 2, 100, "APPL", "TABLE", "src"), 0);
  handle = DeferredHandle(peer);
  // The other arguments differ, 3 and 160 in place of 2 and 100, so it is the request's address
  // that finds the existing handle. The count of 1 below confirms that no second slot was used.
  ASSERT_EQ(client.dc_deferReportRequest(&ended, 3, 160, "APPL", "TABLE", "src"), 0);
  EXPECT_EQ(DeferredHandle(peer), handle) << "deferred again, same handle";
  EXPECT_EQ(qavfeed::DeferredRequestCount(), 1u);
  qavfeed::EndDeferredRequest(&ended);
  EXPECT_EQ(QAV0_ObjectFromHandle(handle), nullptr);
  EXPECT_EQ(qavfeed::TakeDeferredRequest(handle), nullptr);

  ASSERT_EQ(client.dc_deferReportRequest(&unregistered, 4, 100, "APPL", "TABLE", "src"), 0);
  uint32_t of_appl = DeferredHandle(peer);
  ASSERT_EQ(client.dc_deferReportRequest(&other, 5, 100, "OTHER", "TABLE", "src"), 0);
  // Both deferrals must be read from the peer before the Answer starts; otherwise it would take
  // one of them for the unregister request and reply to that.
  uint32_t of_other = DeferredHandle(peer);
  {
    Answer answer(peer, kStatusZero);
    int status = -1;
    EXPECT_EQ(client.dp_unregister(&status, "APPL"), 0);
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(QAV0_ObjectFromHandle(of_appl), nullptr);
  // Unregistering APPL leaves the handle of the other application in place. It is taken next so
  // that the final count can be 0.
  EXPECT_EQ(QAV0_ObjectFromHandle(of_other), &other);
  EXPECT_EQ(qavfeed::TakeDeferredRequest(of_other), &other);

  std::string long_table(5000, 't');
  // A table name of 5000 characters makes the call fail with 1. The request &other has no handle
  // at this point, so any handle counted afterwards would come from this failed call.
  EXPECT_EQ(client.dc_deferReportRequest(&other, 6, 100, "APPL", long_table.c_str(), "src"), 1);
  EXPECT_EQ(qavfeed::DeferredRequestCount(), 0u) << "a refused deferral keeps no handle";
}

// Deferrals answered one after another never fill the handle table.
TEST(QavfeedClient, AnsweredDeferralsNeverFillTheHandleTable) {
  DatagramPeer peer;
  UsePeer(peer);
  DCHclient client(0, nullptr);
  // The vector never grows, so the elements keep distinct, stable addresses and each counts as a
  // new request. A single reused address would keep its one handle and test nothing.
  std::vector<int> requests(1500);  // more than the table's 1024 slots
  for (int& request : requests) {
    ASSERT_EQ(client.dc_deferReportRequest(&request, 1, 100, "APPL", "TABLE", "src"), 0);
    // Releases the slot before the next deferral. If it stayed in use, the 1025th deferral would
    // find no free slot.
    ASSERT_EQ(qavfeed::TakeDeferredRequest(DeferredHandle(peer)), &request);
  }
  EXPECT_EQ(qavfeed::DeferredRequestCount(), 0u);
}

TEST(QavfeedClient, UnknownIpcTypeFailsEveryCall) {
  // No peer is needed. The constructor already sets the error state, and the calls then return
  // their own failure values: 1, -1 or a null pointer.
  setenv("QAVA_DCH_IPCTYPE", "3", 1);
  DCHclient client(1, nullptr);
  EXPECT_EQ(client.errorState(), 1);
  int status = -1, handle = 0;
  EXPECT_EQ(client.dp_online(&status, &handle, "APPL", "GROUP", "src"), 1);
  EXPECT_EQ(client.dc_sendApplNameList(), -1);
  EXPECT_EQ(client.dc_waitForActionResults(1), -1);
  EXPECT_EQ(client.dc_waitForDPStatus(), nullptr);
}

}  // namespace
