// A stand-in for the data collector's datagram side, written from the wire layout of a
// DCH message: a four-byte total length in network order (counting itself) in front of
// the body, carried in datagrams of at most 8192 bytes. It binds 127.0.0.1 on a free
// port, records every datagram with its arrival time and sender, and sends what the test
// gives it, from its own socket or from a second one (an impostor on another port).
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace datacollector {

struct Datagram {
  std::vector<uint8_t> bytes;
  sockaddr_in sender;
  std::chrono::steady_clock::time_point arrived;
};

class DatagramPeer {
 public:
  DatagramPeer();
  ~DatagramPeer();
  DatagramPeer(const DatagramPeer&) = delete;
  DatagramPeer& operator=(const DatagramPeer&) = delete;

  bool ok() const { return socket_ >= 0 && impostor_ >= 0; }
  int port() const { return port_; }
  // Waits at most `seconds` for one datagram; false on time-out.
  bool Receive(Datagram* out, int seconds);
  // Sends one datagram to the address, from the peer's port or from the impostor's.
  bool Send(const std::vector<uint8_t>& bytes, const sockaddr_in& to, bool from_impostor = false);

 private:
  int socket_ = -1;
  int impostor_ = -1;
  int port_ = 0;
};

// The bytes of a message: the total length then the body.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& body);

}  // namespace datacollector
