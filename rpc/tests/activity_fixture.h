// A loopback server in the test process and a plain UDP socket that sends it
// hand-made packets, for tests of the server's activity state machine.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "loopback_server.h"
#include "packet_header.h"
#include "qtest/free_port.h"
#include "server.h"

namespace activity_fixture {

using namespace qrp;
using Bytes = std::vector<uint8_t>;

inline std::atomic<uint32_t> g_clock{1000000};
inline uint32_t TestClock() { return g_clock; }

// The interface table's index of an interface, looked up under the lock its registrations
// take: the listening thread registers the server's own interfaces meanwhile.
inline int LockedFindInterface(const uuid__t* id, uint32_t version) {
  QRPR0_Lock(1, __FILE__, __LINE__);
  int index = FindInterface(id, version);
  QRPR0_Unlock(1);
  return index;
}

class RpcActivityMachine : public testing::Test {
 protected:
  void SetUp() override {
    SetClock(TestClock);
    qtest::LoopbackSocket own = qtest::BindLoopback(SOCK_DGRAM);
    fd_ = own.fd;
    ASSERT_GE(fd_, 0);
    server_ = own.address;
    server_.sin_port = htons(static_cast<uint16_t>(server.port()));
    activity_ = uuid__t{0x01020304, 0x0506, 0, 2, {7, 7, 7, 7, 7, 7, 7}};
  }
  void TearDown() override {
    close(fd_);
    SetClock(nullptr);
  }

  Bytes Packet(uint8_t type, uint32_t sequence, uint8_t flags, uint16_t opnum = 0,
               const Bytes& body = {}, uint16_t ihint = 0xFFFF, uint16_t ahint = 0xFFFF,
               const rpc__if_spec_t& spec = echo::kSpec) {
    Bytes p(80 + body.size(), 0);
    p[0] = 4;
    p[1] = type;
    p[2] = flags;
    p[4] = 0x10;
    hdr::SetUUID(p.data(), hdr::kInterface, spec.id);
    hdr::SetUUID(p.data(), hdr::kActivity, activity_);
    hdr::SetU32(p.data(), hdr::kIfVersion, spec.version);
    hdr::SetU32(p.data(), hdr::kSequence, sequence);
    hdr::SetU16(p.data(), hdr::kOpnum, opnum);
    hdr::SetU16(p.data(), hdr::kIfHint, ihint);
    hdr::SetU16(p.data(), hdr::kActHint, ahint);
    hdr::SetU16(p.data(), hdr::kBodyLength, static_cast<uint16_t>(body.size()));
    std::copy(body.begin(), body.end(), p.begin() + 80);
    return p;
  }
  // Sends to the server's socket, or to another one of the runtime's (a client call of
  // the server's comes from a socket of its own).
  void Send(const Bytes& p, const sockaddr_in* to = nullptr) {
    const sockaddr_in* target = to ? to : &server_;
    ASSERT_EQ(static_cast<ssize_t>(p.size()),
              sendto(fd_, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(target),
                     sizeof *target));
  }
  // The next packet from the server, or an empty one after the wait; from, when
  // given, takes the sender's address.
  Bytes Receive(int milliseconds = 1000, sockaddr_in* from = nullptr) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return {};
    Bytes b(2048);
    socklen_t length = sizeof(sockaddr_in);
    ssize_t n = recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(from),
                         from ? &length : nullptr);
    b.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return b;
  }
  // A request body of two fragments (944 bytes and the rest).
  void SendInTwo(uint32_t sequence, const Bytes& body) {
    for (uint16_t f = 0; f < 2; ++f) {
      Bytes part(body.begin() + (f ? 944 : 0), f ? body.end() : body.begin() + 944);
      Bytes p = Packet(hdr::kRequest, sequence,
                       hdr::kClientRequest | hdr::kIdempotent | hdr::kFrag | (f ? hdr::kLastFrag : 0), 0, part);
      hdr::SetU16(p.data(), hdr::kFragment, f);
      Send(p);
    }
  }
  // The record of an activity hint, looked up under the call lock that guards the chunks
  // the listening thread adds.
  Activity* Record(uint16_t hint) {
    ServerPAB* s = ServerBlock();
    LockCall(s);
    Activity* a = ActivityAt(s, static_cast<uint16_t>(~hint));
    UnlockCall(s);
    return a;
  }
  // A record's fields, read under its group's lock, which the server's threads hold while
  // they change them.
  template <typename Read>
  static auto Locked(Activity* a, Read read) {
    LockGroupOf(a);
    auto value = read(*a);
    UnlockGroupOf(a);
    return value;
  }
  static uint32_t StateOf(Activity* a) {
    return Locked(a, [](const Activity& r) { return static_cast<uint32_t>(r.state); });
  }

  LoopbackServer server;
  int fd_ = -1;
  sockaddr_in server_{};
  uuid__t activity_{};
};

}  // namespace activity_fixture
