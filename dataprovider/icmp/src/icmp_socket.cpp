/*
 * Opens ICMP sockets, raw first and datagram when permission is denied, each opener closing the
 * held descriptor so that an object owns at most one, and computes the checksum.
 */
#include "qicmp/icmp_socket.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace qicmp {

bool IcmpSocket::open(int family, int protocol) {
  if (openRaw(family, protocol)) return true;
  // Without CAP_NET_RAW the kernel's ping sockets do the same exchange.
  if (errno != EPERM && errno != EACCES) return false;
  return openPing(family, protocol);
}

bool IcmpSocket::openRaw(int family, int protocol) {
  // Closing first keeps close() from overwriting the errno that open() reads after a failed
  // socket().
  reset();
  fd_ = socket(family, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  raw_ = fd_ >= 0;
  return raw_;
}

bool IcmpSocket::openPing(int family, int protocol) {
  reset();
  fd_ = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  return fd_ >= 0;
}

void IcmpSocket::reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  raw_ = false;
}

uint16_t InternetChecksum(const uint8_t* bytes, size_t count) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < count; i += 2) {
    uint16_t word = 0;
    memcpy(&word, bytes + i, 2);
    sum += word;
  }
  if (i < count) {
    uint16_t last = 0;
    memcpy(&last, bytes + i, 1);
    sum += last;
  }
  sum = (sum >> 16) + (sum & 0xffff);
  // The first fold can carry again: 0x1ffff becomes 0x10000, and this second one brings the low
  // half to 1.
  sum += sum >> 16;
  return static_cast<uint16_t>(~sum);
}

}  // namespace qicmp
