// The port the double announces: a relay on loopback between the callers and the double's
// own runtime socket. The runtime writes every header little-endian ASCII: the relay
// rewrites the headers of replies into the sender's representation (the bodies are in it
// already); everything else passes unchanged. While silent, the callers' datagrams are
// dropped, so that no answer of any kind (no reply, no "working") leaves.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "body_codec.h"

namespace dsdouble {

// Rewrites a packet header (80 bytes, little-endian ASCII) into the sender's representation.
void RewriteHeader(uint8_t* header, Sender sender);

class DatagramRelay {
 public:
  // Relays to the runtime's socket at the loopback port; raises nothing: ok() says
  // whether its sockets could be made.
  DatagramRelay(uint16_t serverPort, Sender sender);
  ~DatagramRelay();
  DatagramRelay(const DatagramRelay&) = delete;
  DatagramRelay& operator=(const DatagramRelay&) = delete;
  bool ok() const { return front_ >= 0 && back_ >= 0; }
  uint16_t port() const;
  void SetSilent(bool silent) { silent_ = silent; }

 private:
  void Run();
  int front_;  // faces the callers
  int back_;   // faces the double's runtime
  uint16_t serverPort_;
  Sender sender_;
  std::atomic<bool> silent_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace dsdouble
