// The host's sockets anchor, slot 45 of the requester context block: the sockets the host
// listens on, after a count word one 216-byte record each (the address at byte 4, its
// length at byte 108, the printable name at byte 112, the port at byte 212). The host's listener
// serves them on a thread of its own until the anchor ends. Laid out here on its own, not taken
// from the requester.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace dataserverhost {

class HostSockets {
 public:
  // A socket of the family (the runtime's family number) on this host's interfaces, in
  // slot 45, making a context block when there is none; the listener started.
  explicit HostSockets(uint16_t family);
  // Clears slot 45, stops the listener and pops a block it made.
  ~HostSockets();
  HostSockets(const HostSockets&) = delete;
  HostSockets& operator=(const HostSockets&) = delete;
  // Empty when the socket was made and is served, else why not.
  const std::string& failure() const { return failure_; }
  // The socket's printable name, the port in brackets at its end, as the anchor holds it
  // and as a path names the socket to the server.
  std::string Name() const;

 private:
  static constexpr size_t kRecord = 216;
  std::vector<unsigned char> anchor_ = std::vector<unsigned char>(4 + kRecord, 0);
  std::string failure_;
  std::thread listener_;
  void* pushed_ = nullptr;  // the context block made here, when there was none
};

}  // namespace dataserverhost
