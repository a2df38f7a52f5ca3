// C programs that link only libqavfeed.so, as an outside data provider and an outside
// consumer would, against the data collector's stand-in: their requests equal the bytes
// written here by hand, and the consumer receives what the provider sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "datagram_peer.h"
#include "qtest/child_process.h"

namespace {

using datacollector::Datagram;
using datacollector::DatagramPeer;
using Bytes = std::vector<uint8_t>;

// Without a terminating zero, so a field's length is the text's size plus 6.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Adds no lengths: the totals and field lengths in the literals below are written by hand and must
// be kept in step with the texts.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<std::string> PeerEnvironment(const DatagramPeer& peer) {
  return {"QAV_DCH_HOSTNAME=127.0.0.1", "QAVA_DCH_ADDR=127.0.0.1",
          "QAVA_DCH_PORT=" + std::to_string(peer.port()), "QAVA_DCH_TIMEOUT=10"};
}

const Bytes kStatusZero = {0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x11, 0, 0, 0, 0};
// Status 0 and handle 7, the answer to dp_online.
const Bytes kOnlineReply = {0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x11, 0, 0,
                            0,    0,    0x00, 0x00, 0x00, 0x0A, 0x00, 0x80, 0,    0,    0, 7};
// In the order of the provider's requests: online, row, offline, unregister. Its size also sets
// how many provider requests the tests expect. The pointers refer to the constants above, which
// must stay defined before it.
const std::vector<const Bytes*> kProviderReplies = {&kOnlineReply, &kStatusZero, &kStatusZero,
                                                    &kStatusZero};

// The provider's online, row, offline and unregister requests.
const std::vector<Bytes>& ProviderRequests() {
  // Built on the first call and shared afterwards. The handle 7 in the row and offline requests is
  // the one kOnlineReply hands out, so the two must change together. The row's total of 0x3E is
  // 62: 30 bytes before the attributes and 16 for each of the two.
  static const std::vector<Bytes> requests = {
      Cat({{0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x10, 0x15},
           {0x00, 0x00, 0x00, 0x0A, 0x00, 0x20},
           Text("APPL"),
           {0x00, 0x00, 0x00, 0x0B, 0x00, 0x23},
           Text("GROUP"),
           {0x00, 0x00, 0x00, 0x09, 0x00, 0x22},
           Text("src")}),
      {0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x10, 0x30, 0x00,
       0x00, 0x00, 0x0A, 0x00, 0x80, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x08,
       0x00, 0x70, 0x00, 0x11, 0x00, 0x00, 0x00, 0x08, 0x00, 0x50, 'A',  '1',  0x00,
       0x00, 0x00, 0x08, 0x00, 0x51, 'x',  'y',  0x00, 0x00, 0x00, 0x08, 0x00, 0x50,
       'B',  '2',  0x00, 0x00, 0x00, 0x08, 0x00, 0x51, 'z',  'z'},
      {0x00, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x10,
       0x25, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x80, 0x00, 0x00, 0x00, 0x07},
      Cat({{0x00, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x10, 0x20, 0x00, 0x00,
            0x00, 0x0A, 0x00, 0x20},
           Text("APPL")}),
  };
  return requests;
}

// The consumer's row subscription for APPL/GROUP with begin (1) or end (0).
Bytes RowSubscription(uint8_t begin) {
  // Begin and end differ only in the last byte. The total 0x2B is 43: 4 + 8 + 10 + 11 + 10.
  return Cat({{0x00, 0x00, 0x00, 0x2B, 0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x20, 0x60, 0x00, 0x00,
               0x00, 0x0A, 0x00, 0x20},
              Text("APPL"),
              {0x00, 0x00, 0x00, 0x0B, 0x00, 0x23},
              Text("GROUP"),
              {0x00, 0x00, 0x00, 0x0A, 0x00, 0x11, 0, 0, 0, begin}});
}

// The consumer's provider-status subscription with begin (1) or end (0).
Bytes StatusSubscription(uint8_t begin) {
  // Carries no names, only the type field and the begin or end value: 4 + 8 + 10 = 22, which is
  // 0x16.
  return {0x00, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x20,
          0x70, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x11, 0,    0,    0,    begin};
}

// The status the stand-in pushes when the provider has gone online (no host information).
const Bytes kProviderOnline = Cat({{0x00, 0x00, 0x00, 0x39, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x20},
                                   Text("APPL"),
                                   {0x00, 0x00, 0x00, 0x0B, 0x00, 0x23},
                                   Text("GROUP"),
                                   {0x00, 0x00, 0x00, 0x09, 0x00, 0x22},
                                   Text("src"),
                                   {0x00, 0x00, 0x00, 0x0F, 0x00, 0x28},
                                   Text("127.0.0.1"),
                                   {0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x10, 0x15}});

// Puts a space before each byte, the first included, so that the text can follow the word "row"
// directly as in the consumer's output: the bytes 0x00 and 0x3E give " 00 3e".
std::string Hex(const Bytes& bytes) {
  std::string text;
  // Exactly a space, two digits and the terminating zero.
  char digits[4];
  for (uint8_t byte : bytes) {
    snprintf(digits, sizeof digits, " %02x", byte);
    text += digits;
  }
  return text;
}

bool SamePort(const sockaddr_in& one, const sockaddr_in& other) {
  return one.sin_port == other.sin_port;
}

TEST(QavfeedOutsideProvider, CProgramGoesOnlineSendsARowAndLeaves) {
  DatagramPeer peer;
  ASSERT_TRUE(peer.ok());
  std::vector<Bytes> requests;
  std::thread collector([&] {
    // Answers strictly in turn, since the provider does not send its next request until the last
    // one has its status.
    for (const Bytes* reply : kProviderReplies) {
      Datagram request;
      if (!peer.Receive(&request, 20)) return;
      requests.push_back(request.bytes);
      peer.Send(*reply, request.sender);
    }
  });
  qtest::ChildProcess program({OUTSIDE_PROVIDER}, PeerEnvironment(peer));
  ASSERT_TRUE(program.started());
  std::string output;
  EXPECT_TRUE(program.Exchange("", &output, 30));
  // A non-zero exit code names the step that failed in outside_provider.c: 1 is online, 4 the
  // sending of the row, 6 the unregister.
  EXPECT_EQ(program.Finish(10), 0) << output;
  // The thread fills requests without a lock, so it must have ended before they are compared.
  collector.join();
  // The number comes from kOnlineReply, so the program read the handle out of the reply.
  EXPECT_EQ(output, "done handle=7\n");
  EXPECT_EQ(requests, ProviderRequests());
}

// While the provider runs, a second program subscribes to its rows and to provider
// status: the stand-in pushes the provider's row and its going online to the
// subscriptions, and the consumer prints exactly those.
TEST(QavfeedOutsideProvider, CConsumerReceivesWhatTheProviderSent) {
  DatagramPeer peer;
  ASSERT_TRUE(peer.ok());
  qtest::ChildProcess consumer({OUTSIDE_SUBSCRIBER}, PeerEnvironment(peer));
  ASSERT_TRUE(consumer.started());
  Datagram rows_begin, status_begin;
  // The two are told apart by order alone: the consumer subscribes to rows first and then to
  // provider status.
  ASSERT_TRUE(peer.Receive(&rows_begin, 20));
  ASSERT_TRUE(peer.Receive(&status_begin, 20));
  EXPECT_EQ(rows_begin.bytes, RowSubscription(1));
  EXPECT_EQ(status_begin.bytes, StatusSubscription(1));

  qtest::ChildProcess provider({OUTSIDE_PROVIDER}, PeerEnvironment(peer));
  ASSERT_TRUE(provider.started());
  std::vector<Bytes> provider_record, rows_record, status_record;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Runs until the provider's four requests and the end of both subscriptions are in. The deadline
  // stops it if a program hangs, and the comparisons below then show what is missing.
  while ((provider_record.size() < kProviderReplies.size() || rows_record.empty() ||
          status_record.empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    Datagram got;
    // A receive that times out is not a failure by itself; the loop goes back to test the
    // deadline.
    if (!peer.Receive(&got, 5)) continue;
    // The consumer's two sockets are recognised by port. A datagram from elsewhere is taken as the
    // provider's, whose port is not known beforehand and may change from call to call.
    if (SamePort(got.sender, rows_begin.sender)) {
      rows_record.push_back(got.bytes);
    } else if (SamePort(got.sender, status_begin.sender)) {
      status_record.push_back(got.bytes);
    } else if (provider_record.size() < kProviderReplies.size()) {
      provider_record.push_back(got.bytes);
      // The size after the push, less one, is the index of this request's reply. The size check in
      // the branch keeps it in range, so a fifth request would be dropped.
      peer.Send(*kProviderReplies[provider_record.size() - 1], got.sender);
      // The first request is the online one, so its arrival is the moment to tell the status
      // subscriber that the provider is there.
      if (provider_record.size() == 1) peer.Send(kProviderOnline, status_begin.sender);
      // The second request is the row. It is passed on byte for byte, which lets the consumer's
      // output be compared with the provider's own request.
      if (provider_record.size() == 2) peer.Send(got.bytes, rows_begin.sender);
    }
  }
  std::string provider_output, consumer_output;
  EXPECT_TRUE(provider.Exchange("", &provider_output, 10));
  EXPECT_EQ(provider.Finish(10), 0) << provider_output;
  EXPECT_TRUE(consumer.Exchange("", &consumer_output, 10));
  EXPECT_EQ(consumer.Finish(10), 0) << consumer_output;

  EXPECT_EQ(provider_record, ProviderRequests());
  // After its begin request each subscription sends just one more datagram, the end.
  EXPECT_EQ(rows_record, std::vector<Bytes>{RowSubscription(0)});
  EXPECT_EQ(status_record, std::vector<Bytes>{StatusSubscription(0)});
  // The row is printed before the status although the status was pushed first, so the order is the
  // consumer's own and not that of arrival. The closing 4117 is the message type 0x1015 in
  // decimal.
  EXPECT_EQ(consumer_output,
            "row" + Hex(ProviderRequests()[1]) + "\nstatus APPL,GROUP,src,127.0.0.1,4117\n");
}

}  // namespace
