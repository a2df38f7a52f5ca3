// A server in a child process (our own runtime) under a flood of requests
// that each make it call back a sender who never answers: management
// requests that are not idempotent, each on a fresh activity, sent from UDP
// sockets that are closed right after sending. Honest clients must still be
// served within a few seconds, the statistics must still count what
// happened, and a stop must not wait for the callbacks.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "callback_flood.h"
#include "echo_interface.h"
#include "loopback_server.h"
#include "qfn/pfm1.h"
#include "qtest/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using qtest::ChildProcess;

constexpr int kFlood = 30;

// Sends the flood and waits until the server's listener has read it.
void Flood(uint32_t port, bool socket_each) {
  ASSERT_EQ(kFlood, rpcpeer::Flood(port, kFlood, socket_each));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

handle_t BindTo(uint32_t port) {
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  socket__from_name(2, "127.0.0.1", 9, port, address, &length, &st);
  EXPECT_EQ(0u, st);
  handle_t h = rpc__bind(&uuid__nil, address, length, &st);
  EXPECT_EQ(0u, st);
  return h;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The server's counters: calls entered, packets received, packets sent,
// calls made (its callbacks among them).
struct Counters {
  uint32_t calls_in = 0, packets_in = 0, packets_out = 0, calls_out = 0;
};

Counters ReadCounters(handle_t h) {
  uint32_t stats[6] = {}, last = 0;
  status__t st = 0;
  EXPECT_EQ(0u, PFM1_Run([&] { rrpc__inq_stats(h, 5, stats, &last, &st); }));
  EXPECT_EQ(0u, st);
  return {stats[0], stats[1], stats[2], stats[3]};
}

class HostileSenders : public testing::Test {
 protected:
  void SetUp() override {
    child_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{QRP_PEER, "serve"}, Environment());
    std::string line = child_->WaitFor("PORT ");
    port_ = line.empty() ? 0 : static_cast<uint32_t>(atoi(line.c_str() + 5));
    ASSERT_NE(0u, port_);
  }

  // An are-you-there and an echo (not idempotent: the server confirms this
  // client's activity with a callback the first time) within limit seconds.
  void ExpectServed(handle_t h, double limit, const char* when) {
    Clock::time_point start = Clock::now();
    status__t st = 1;
    ASSERT_EQ(0u, PFM1_Run([&] { rrpc__are_you_there(h, &st); })) << when;
    EXPECT_EQ(0u, st) << when;
    EXPECT_LT(Seconds(start), limit) << "are-you-there " << when;
    start = Clock::now();
    std::vector<uint8_t> body = echo::Pattern(64), reply;
    ASSERT_EQ(0u, echo::TryCall(h, 0, body, &reply)) << when;
    EXPECT_EQ(body, reply) << when;
    EXPECT_LT(Seconds(start), limit) << "echo " << when;
  }

  virtual std::vector<std::string> Environment() const { return {}; }

  std::unique_ptr<ChildProcess> child_;
  uint32_t port_ = 0;
};

// Callbacks that would wait a full minute for an answer.
class RefusedCallbacks : public HostileSenders {
 protected:
  std::vector<std::string> Environment() const override { return {"QRPS_CALLBACK_TIMEOUT=60"}; }
};

TEST_F(HostileSenders, OneClosedSocketCannotSilenceTheServer) {
  Handle h(BindTo(port_));
  Counters before = ReadCounters(h);
  Flood(port_, false);
  ExpectServed(h, 2.0, "while the callback waits");
  // The callback to the closed socket has given up by now.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  ExpectServed(h, 2.0, "after the callback");
  Counters after = ReadCounters(h);
  // Entered: two are-you-theres, two echos and the last statistics call; the
  // flood's requests were never executed.
  EXPECT_EQ(before.calls_in + 5, after.calls_in);
  // Made: callbacks to the flooding socket, one at a time (each ends when the
  // closed port refuses it, so a later request of the flood may be called
  // back in turn, never more than one per request), and one to this client.
  EXPECT_GE(after.calls_out, before.calls_out + 2);
  EXPECT_LE(after.calls_out, before.calls_out + kFlood + 1);
  EXPECT_GE(after.packets_in - before.packets_in, static_cast<uint32_t>(kFlood + 5));
  EXPECT_GE(after.packets_out - before.packets_out, 5u);
}

TEST_F(HostileSenders, ManySendersLeaveTasksForHonestClients) {
  Handle h(BindTo(port_));
  Counters before = ReadCounters(h);
  Flood(port_, true);
  // Idempotent calls need no callback: answered while the callbacks wait.
  Clock::time_point start = Clock::now();
  status__t st = 1;
  ASSERT_EQ(0u, PFM1_Run([&] { rrpc__are_you_there(h, &st); }));
  EXPECT_EQ(0u, st);
  EXPECT_LT(Seconds(start), 2.0);
  // A new activity that answers its callback is served once a callback's
  // place is free again.
  start = Clock::now();
  std::vector<uint8_t> body = echo::Pattern(100), reply;
  ASSERT_EQ(0u, echo::TryCall(h, 0, body, &reply));
  EXPECT_EQ(body, reply);
  EXPECT_LT(Seconds(start), 12.0);
  // A known activity needs no callback any more.
  ExpectServed(h, 2.0, "known activity");
  Counters after = ReadCounters(h);
  EXPECT_EQ(before.calls_in + 5, after.calls_in);
  // Half of the listen maximum (8) waited in callbacks at a time: the flood
  // made at least that many and at most one per sender; plus this client's.
  EXPECT_GE(after.calls_out - before.calls_out, 4u + 1u);
  EXPECT_LE(after.calls_out - before.calls_out, static_cast<uint32_t>(kFlood + 1));
}

TEST_F(HostileSenders, StopDoesNotWaitForCallbacks) {
  Flood(port_, true);
  Clock::time_point start = Clock::now();
  child_->Signal(SIGTERM);
  EXPECT_NE("", child_->WaitFor("DONE", 10));
  EXPECT_EQ(0, child_->Finish(10));
  EXPECT_LT(Seconds(start), 3.0);
}

// The flood's sockets are closed, so each callback draws a port-unreachable
// from this host: the callbacks end at once, not after their time-out, and
// their places serve honest clients again, whose own callbacks are answered.
TEST_F(RefusedCallbacks, ARefusedCallbackEndsAtOnce) {
  Handle h(BindTo(port_));
  Counters before = ReadCounters(h);
  Flood(port_, true);
  Clock::time_point start = Clock::now();
  std::vector<uint8_t> body = echo::Pattern(100), reply;
  ASSERT_EQ(0u, echo::TryCall(h, 0, body, &reply));
  EXPECT_EQ(body, reply);
  EXPECT_LT(Seconds(start), 3.0) << "the new activity waited for the flood's callbacks";
  ExpectServed(h, 2.0, "after refused callbacks");
  // A second flood finds every callback place free again.
  Flood(port_, true);
  start = Clock::now();
  Handle second(BindTo(port_));
  ASSERT_EQ(0u, echo::TryCall(second, 0, body, &reply));
  EXPECT_LT(Seconds(start), 3.0);
  Counters after = ReadCounters(h);
  // Every sender of both floods was called back (none waited for a place
  // long enough to be dropped for good), and so were the two honest clients.
  EXPECT_GE(after.calls_out - before.calls_out, 2u * 4u + 2u);
  EXPECT_LE(after.calls_out - before.calls_out, 2u * kFlood + 2u);
}

// The thread that reads a call runs it and sends its reply before it reads the socket
// again. A hostile sender's datagrams that reach the socket just ahead of an honest call
// must not hold that call: a request whose callback goes to a socket that never answers
// (the callback may wait a minute), a flood of junk, and datagrams of the largest size.
// The honest client's activity is known beforehand, so its calls need no callback.
TEST_F(RefusedCallbacks, NoSenderAheadInTheSocketHoldsTheNextCall) {
  Handle h(BindTo(port_));
  ExpectServed(h, 2.0, "before the hostile senders");
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port_));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Stays open and never reads: each callback to it waits for its full time.
  int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  std::mt19937 random(port_ + 2);
  auto send = [&](const std::vector<uint8_t>& packet) {
    sendto(silent, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&server),
           sizeof server);
  };
  const struct {
    const char* sender;
    std::function<void()> ahead;
  } cases[] = {
      {"a request whose callback is never answered",
       [&] { send(rpcpeer::ManagementRequest(random)); }},
      {"a trickle of such requests on fresh activities",
       [&] {
         for (int i = 0; i < 5; ++i) send(rpcpeer::ManagementRequest(random));
       }},
      {"a flood of junk datagrams",
       [&] {
         std::vector<uint8_t> junk(80);
         for (int i = 0; i < 2000; ++i) {
           for (uint8_t& b : junk) b = static_cast<uint8_t>(random());
           send(junk);
         }
       }},
      {"datagrams of the largest size",
       [&] {
         std::vector<uint8_t> big = rpcpeer::ManagementRequest(random);
         big.resize(65000, 0xA5);
         for (int i = 0; i < 50; ++i) send(big);
       }},
  };
  for (const auto& c : cases) {
    for (int round = 0; round < 5; ++round) {
      c.ahead();
      const Clock::time_point start = Clock::now();
      std::vector<uint8_t> body = echo::Pattern(64), reply;
      ASSERT_EQ(0u, echo::TryCall(h, 0, body, &reply)) << c.sender;
      EXPECT_EQ(body, reply) << c.sender;
      // A held call would wait for the never-answered callback (up to a minute); 3 s is
      // the bound of the file's other cases, room for a loaded machine.
      EXPECT_LT(Seconds(start), 3.0) << c.sender << ", round " << round;
    }
  }
  close(silent);
}

// An honest sender on a lossy network: the first who-are-you callback the server sends it
// is lost (this sender ignores it). The callback's request goes again within its time,
// the sender answers that one, and its call is served.
TEST_F(HostileSenders, ALostCallbackRequestIsSentAgainInTime) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  timeval step{0, 200 * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port_));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::mt19937 random(port_ + 1);
  std::vector<uint8_t> request = rpcpeer::ManagementRequest(random);
  ASSERT_EQ(sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&server),
                   sizeof server),
            static_cast<ssize_t>(request.size()));
  const Clock::time_point start = Clock::now();
  int callbacks = 0;
  bool served = false;
  double second_callback_after = 0;
  while (!served && Seconds(start) < 6.0) {
    uint8_t packet[2048];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    ssize_t n = recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (n < 80) continue;
    bool ours = memcmp(packet + 40, request.data() + 40, 16) == 0;
    if (packet[1] == 0 && !ours) {     // a request on another activity: the callback
      if (++callbacks == 1) continue;  // lost on the way
      if (callbacks == 2) second_callback_after = Seconds(start);
      // The answer, from the packet layout: the callback's header as a response, and the
      // body of who_are_you: this call's sequence number and status 0, little-endian.
      std::vector<uint8_t> answer(packet, packet + 80);
      answer[1] = 2;
      answer[2] = 0;
      answer[4] = 0x10;
      answer[74] = 8;
      answer[75] = 0;
      answer.insert(answer.end(), {request[64], request[65], request[66], request[67], 0, 0, 0, 0});
      sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    } else if (ours && packet[1] == 2) {
      served = true;
    }
  }
  close(fd);
  EXPECT_TRUE(served) << callbacks << " callback requests came";
  EXPECT_GE(callbacks, 2);
  EXPECT_LT(second_callback_after, 2.0) << "the callback's request went again too late";
}

}  // namespace
