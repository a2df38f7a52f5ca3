// A loopback relay in front of the double's RPC runtime, which makes the double a sender of
// another data representation on the wire. The runtime writes every header in this host's
// representation; the relay rewrites the response and fault packets it sends back with
// their header's integer fields big-endian and the header's representation bytes set to
// the answers' (which the double wrote in that representation), as a big-endian or EBCDIC
// proxy would send them. Every other packet passes as it came, both ways: a client's
// requests go to the runtime's port, its answers to a call the runtime made back to it
// (who are you) go to the socket that call came from.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace proxy {

// Rewrites one packet the runtime sent as described above into representation (a
// representation word of the monitoring-server double's codec, monitor::kBigAscii ...).
void ToSenderHeader(uint8_t* packet, size_t length, uint32_t representation);

class Relay {
 public:
  // Listens on a free loopback port in front of the runtime's loopback port.
  Relay(uint16_t runtime_port, uint32_t representation);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // The port clients call; 0 when the relay could not start.
  uint16_t port() const { return port_; }

 private:
  // One client address, the socket its packets reach the runtime from, and where the
  // runtime's last call to it came from.
  struct Client {
    sockaddr_in address;
    int upstream;
    sockaddr_in caller;
    bool called;
  };
  static constexpr size_t kMaxClients = 16;
  static constexpr size_t kMaxPacket = 65536;

  void Run();
  int UpstreamFor(const sockaddr_in& from);

  uint16_t runtime_port_;
  uint32_t representation_;
  int socket_ = -1;
  uint16_t port_ = 0;
  std::vector<Client> clients_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace proxy
