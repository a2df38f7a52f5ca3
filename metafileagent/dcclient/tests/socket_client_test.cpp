// The client role against the data collector's datagram stand-in: replies of several
// datagrams, silent and broken peers, the pacing of long requests and replies sent from
// a port other than the data collector's.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datagram_peer.h"
#include "qavfeed/dch_socket.h"

namespace {

using datacollector::Datagram;
using datacollector::DatagramPeer;
using Clock = std::chrono::steady_clock;

// The settings are read once per process, by the first object: each case is a process.
std::unique_ptr<ipcSock> ClientOf(const DatagramPeer& peer, int retry) {
  setenv("QAV_DCH_HOSTNAME", "127.0.0.1", 1);
  setenv("QAVA_DCH_ADDR", "127.0.0.1", 1);
  setenv("QAVA_DCH_PORT", std::to_string(peer.port()).c_str(), 1);
  auto client = std::make_unique<ipcSock>(3, 0, nullptr);
  client->setRetry(retry);
  return client;
}

// The client's address, learnt from a first request.
sockaddr_in Hello(DatagramPeer& peer, ipcSock& client) {
  const char hello[] = {0, 0, 0, 8, 'h', 'e', 'l', 'o'};
  EXPECT_EQ(client.ipcWrite(hello, sizeof hello, 0), 8);
  Datagram request;
  EXPECT_TRUE(peer.Receive(&request, 5));
  return request.sender;
}

std::vector<uint8_t> Filled(size_t size, uint8_t first) {
  std::vector<uint8_t> bytes(size);
  for (size_t at = 0; at < size; ++at) bytes[at] = static_cast<uint8_t>(first + at * 7);
  return bytes;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(QavfeedSocketClient, ReplyOfThreeDatagramsIsOneBuffer) {
  DatagramPeer peer;
  ASSERT_TRUE(peer.ok());
  auto client = ClientOf(peer, 0);
  ASSERT_EQ(client->errorState(), 0);
  sockaddr_in to = Hello(peer, *client);
  // 20000 = 0x00004E20, written out by hand.
  std::vector<uint8_t> whole = Filled(20000, 3);
  whole[0] = 0x00, whole[1] = 0x00, whole[2] = 0x4E, whole[3] = 0x20;
  for (auto [at, size] : {std::pair{0, 8192}, {8192, 8192}, {16384, 3616}})
    ASSERT_TRUE(peer.Send({whole.begin() + at, whole.begin() + at + size}, to));
  char* message = nullptr;
  ASSERT_EQ(client->ipcRead(&message, 5), 20000);
  EXPECT_EQ(std::vector<uint8_t>(message, message + 20000), whole);
  free(message);
}

TEST(QavfeedSocketClient, SilentPeerWithoutRetryGivesNothing) {
  DatagramPeer peer;
  auto client = ClientOf(peer, 0);
  char* message = nullptr;
  auto start = Clock::now();
  EXPECT_EQ(client->ipcRead(&message, 1), 0);
  EXPECT_GE(SecondsSince(start), 0.9);
  EXPECT_EQ(message, nullptr);
}

// A peer that stops after the first part of a message fails the read after the ten
// seconds of a later wait, with the retry switch off and on alike.
TEST(QavfeedSocketClient, MissingSecondDatagramFailsAfterTenSeconds) {
  DatagramPeer peer;
  auto client = ClientOf(peer, 0);
  sockaddr_in to = Hello(peer, *client);
  for (int retry : {0, 1}) {
    client->setRetry(retry);
    std::vector<uint8_t> first = {0x00, 0x00, 0x27, 0x10};  // 10000 bytes announced
    first.resize(8192, 0x55);
    ASSERT_TRUE(peer.Send(first, to));
    char* message = nullptr;
    auto start = Clock::now();
    EXPECT_EQ(client->ipcRead(&message, 2), -1) << "retry " << retry;
    EXPECT_GE(SecondsSince(start), 9.5);
    EXPECT_LT(SecondsSince(start), 14);
    EXPECT_EQ(message, nullptr);
  }
}

TEST(QavfeedSocketClient, LongRequestGoesOutOneDatagramPerSecond) {
  DatagramPeer peer;
  auto client = ClientOf(peer, 0);
  std::vector<uint8_t> request = Filled(9000, 1);
  request[0] = 0x00, request[1] = 0x00, request[2] = 0x23, request[3] = 0x28;  // 9000
  int sent = 0;
  std::thread writer(
      [&] { sent = client->ipcWrite(reinterpret_cast<const char*>(request.data()), 9000, 0); });
  Datagram first, second;
  bool both = peer.Receive(&first, 5) && peer.Receive(&second, 5);
  writer.join();
  EXPECT_EQ(sent, 9000);
  ASSERT_TRUE(both);
  EXPECT_EQ(first.bytes.size(), 8192u);
  EXPECT_EQ(second.bytes.size(), 808u);
  double apart = std::chrono::duration<double>(second.arrived - first.arrived).count();
  EXPECT_GE(apart, 0.95);
  EXPECT_LT(apart, 2.0);
  first.bytes.insert(first.bytes.end(), second.bytes.begin(), second.bytes.end());
  EXPECT_EQ(first.bytes, request);
}

// A same-user impostor answering from another port is never read: the reply that
// counts is the data collector's, and with only the impostor the read times out.
TEST(QavfeedSocketClient, ReplyFromAnotherPortIsNeverRead) {
  DatagramPeer peer;
  auto client = ClientOf(peer, 0);
  sockaddr_in to = Hello(peer, *client);
  ASSERT_TRUE(peer.Send({0x00, 0x00, 0x00, 0x06, 'B', 'A'}, to, true));
  char* message = nullptr;
  EXPECT_EQ(client->ipcRead(&message, 1), 0);
  ASSERT_TRUE(peer.Send({0x00, 0x00, 0x00, 0x06, 'B', 'A'}, to, true));
  ASSERT_TRUE(peer.Send({0x00, 0x00, 0x00, 0x06, 'o', 'k'}, to));
  ASSERT_EQ(client->ipcRead(&message, 5), 6);
  EXPECT_EQ(std::string(message + 4, 2), "ok");
  free(message);
}

// Forged and broken replies: each ends the read at once, never with a message.
TEST(QavfeedSocketClient, ForgedRepliesEndTheRead) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> datagrams;
    int result;
  } cases[] = {
      {"total below its own four bytes", {{0x00, 0x00, 0x00, 0x02, 'x'}}, -1},
      {"total of zero", {{0x00, 0x00, 0x00, 0x00, 'x'}}, -1},
      {"total above 32 datagrams", {{0x00, 0x04, 0x00, 0x01, 'x'}}, -1},
      {"negative total", {{0xFF, 0xFF, 0xFF, 0xF0, 'x'}}, -1},
      {"more bytes than the total", {{0x00, 0x00, 0x00, 0x05, 'x', 'y'}}, -1},
      {"second datagram overshoots", {{0x00, 0x00, 0x00, 0x08, 'a'}, {'b', 'c', 'd', 'e'}}, -1},
      {"two bytes carry no length", {{0x00, 0x01}}, 0},
      {"empty datagram", {{}}, 0},
  };
  DatagramPeer peer;
  auto client = ClientOf(peer, 0);
  sockaddr_in to = Hello(peer, *client);
  for (const Case& test : cases) {
    for (const auto& datagram : test.datagrams) ASSERT_TRUE(peer.Send(datagram, to));
    char* message = nullptr;
    EXPECT_EQ(client->ipcRead(&message, 2), test.result) << test.name;
    EXPECT_EQ(message, nullptr) << test.name;
  }
}

// A flood of small datagrams under the largest total stops at the 32nd.
TEST(QavfeedSocketClient, FloodStopsAtThirtyTwoDatagrams) {
  DatagramPeer peer;
  auto client = ClientOf(peer, 0);
  sockaddr_in to = Hello(peer, *client);
  std::vector<uint8_t> first = {0x00, 0x04, 0x00, 0x00};  // 32 x 8192
  first.resize(100, 1);
  ASSERT_TRUE(peer.Send(first, to));
  for (int n = 1; n < 40; ++n) ASSERT_TRUE(peer.Send(std::vector<uint8_t>(100, 2), to));
  char* message = nullptr;
  EXPECT_EQ(client->ipcRead(&message, 2), -1);
  EXPECT_EQ(message, nullptr);
}

TEST(QavfeedSocketClient, SettingsAndAddress) {
  DatagramPeer peer;
  setenv("QAVA_DCH_TIMEOUT", "7", 1);
  auto client = ClientOf(peer, 0);
  EXPECT_EQ(client->timeout(), 7);
  EXPECT_EQ(client->sockError(), 0);
  EXPECT_GT(client->sockPortUDP(), 0);
  EXPECT_EQ(client->releaseIPC(), 0);
  // Type of service 1 also holds a stream socket; neither role leaves socket 0 in use.
  ipcSock with_stream(1, 0, nullptr);
  EXPECT_EQ(with_stream.errorState(), 0);
  EXPECT_GT(with_stream.sockPortTCP(), 0);
}

TEST(QavfeedSocketClient, UnresolvableCollectorFailsTheClient) {
  setenv("QAV_DCH_HOSTNAME", "127.0.0.1", 1);
  setenv("QAVA_DCH_ADDR", "no-such-host.invalid", 1);
  ipcSock client(3, 0, nullptr);
  EXPECT_EQ(client.errorState(), 1);
  EXPECT_EQ(client.sockError(), 1);
}

}  // namespace
