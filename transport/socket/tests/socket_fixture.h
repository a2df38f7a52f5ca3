// Small helpers for tests of descriptors and monitors: loopback sockets made
// through the socket layer, and plain peers to poke them.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bitset>
#include <chrono>
#include <cstring>
#include <thread>

#include "socket_anchor.h"
#include "socket_descriptor.h"
#include "socket_names.h"

namespace qtrb_test {

inline sockaddr_in loopback4(uint16_t port = 0) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A descriptor bound to 127.0.0.1 on a free port; `address` gets the port.
inline QTRB_asd_t* bound_descriptor(int type, sockaddr_in* address, uint32_t options = 0) {
  *address = loopback4();
  QTR1_ad_t ad{sizeof *address, address};
  QTRB_asd_t* asd = nullptr;
  EXPECT_EQ(0u, QTRB_NewSocket(&asd, &qtrb::anchor().ipv4, &ad, nullptr, type, options));
  if (asd != nullptr && type == QTRB_DATAGRAM) {
    int on = 1;
    EXPECT_EQ(0u, asd->vector->alter(asd, &on, OPT_NONBLOCKING));
  }
  return asd;
}

// A plain datagram socket that sends to `to`.
class DatagramPeer {
 public:
  explicit DatagramPeer(const sockaddr_in& to) : to_(to) { fd_ = ::socket(AF_INET, SOCK_DGRAM, 0); }
  ~DatagramPeer() { ::close(fd_); }
  DatagramPeer(const DatagramPeer&) = delete;
  DatagramPeer& operator=(const DatagramPeer&) = delete;
  void send(const char* text) {
    ASSERT_EQ(static_cast<ssize_t>(std::strlen(text)),
              ::sendto(fd_, text, std::strlen(text), 0, reinterpret_cast<const sockaddr*>(&to_),
                       sizeof to_));
  }

 private:
  sockaddr_in to_;
  int fd_;
};

// Reads datagrams until the descriptor would block; returns how many.
inline int drain(QTRB_asd_t* asd) {
  char buffer[2048];
  sockaddr_in from{};
  uint32_t from_length = sizeof from;
  int count = 0;
  for (;;) {
    uint32_t received = 0;
    QTR1_stc_t status = QTRB_SocketRecvFrom(asd, buffer, sizeof buffer, &received, &from,
                                            sizeof from, &from_length);
    if (status == QTR1_STC_NOTREADY) return count;
    EXPECT_EQ(0u, status);
    if (status != 0) return count;
    ++count;
  }
}

// Waits until `count` monitor waits hold the descriptor (one driving its
// events, the others as proxies), so a test acts on sleeping waiters.
inline bool wait_until_held(QTRB_asd_t* asd, size_t count = 1) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    uint8_t held;
    {
      std::lock_guard<qfn::Lock> hold(*asd->stripe);
      held = asd->asdWait | asd->asdProxy;
    }
    if (std::bitset<8>(held).count() >= count) {
      // Past the scan; the sleep follows without taking any lock.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace qtrb_test
