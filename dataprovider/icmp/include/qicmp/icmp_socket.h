// The ICMP sockets and the checksum both ICMP users share (the data provider's ping
// source and the SNMP provider's node checks): a raw socket where the process may open
// one (CAP_NET_RAW), else the kernel's ping socket for the same exchange.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qicmp {

// A socket descriptor that closes itself.
class IcmpSocket {
 public:
  IcmpSocket() = default;
  ~IcmpSocket() { reset(); }
  IcmpSocket(const IcmpSocket&) = delete;
  IcmpSocket& operator=(const IcmpSocket&) = delete;
  // Opens a raw socket of the family and protocol, else a ping socket; false when neither.
  // Both are non-blocking and not inherited.
  bool open(int family, int protocol);
  // Opens a raw socket only; false without the right to one.
  bool openRaw(int family, int protocol);
  // Opens a ping socket only.
  bool openPing(int family, int protocol);
  void reset();
  bool isOpen() const { return fd_ >= 0; }
  bool isRaw() const { return raw_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool raw_ = false;
};

// The Internet checksum (RFC 1071) of count bytes: 16-bit words in memory order, an odd
// last byte added alone, the carries folded, the sum inverted. Stored in memory order it
// is the on-wire checksum.
uint16_t InternetChecksum(const uint8_t* bytes, size_t count);

}  // namespace qicmp
