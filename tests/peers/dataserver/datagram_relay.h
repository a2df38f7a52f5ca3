// The port the double announces: a relay on loopback between the callers and the double's
// own runtime socket, through a socket of the relay's own for each caller (so that the
// runtime tells the callers of several processes apart). The runtime writes every header
// little-endian ASCII: the relay rewrites the headers of replies into the sender's representation
// (the bodies are in it already); everything else passes unchanged. While silent, the callers'
// datagrams are dropped, so that no answer of any kind (no reply, no "working") leaves. While
// stalling, the relay answers the callers itself and passes nothing on: "working" to every ping
// (requests dropped), or a reply that trickles (a fragment of 200 bytes every 0.8 s, never
// the last); a caller's quit is reported ("QUIT after N working|fragments").
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "body_codec.h"

namespace dsdouble {

// Rewrites a packet header (80 bytes, little-endian ASCII) into the sender's representation.
void RewriteHeader(uint8_t* header, Sender sender);

enum class Stall : int { kNone, kWorking, kTrickle };

class DatagramRelay {
 public:
  // Relays to the runtime's socket at the loopback port; raises nothing: ok() says
  // whether its sockets could be made. report receives the relay's own lines.
  DatagramRelay(uint16_t serverPort, Sender sender,
                std::function<void(const std::string&)> report = nullptr);
  ~DatagramRelay();
  DatagramRelay(const DatagramRelay&) = delete;
  DatagramRelay& operator=(const DatagramRelay&) = delete;
  bool ok() const { return front_ >= 0; }
  uint16_t port() const;
  void SetSilent(bool silent) { silent_ = silent; }
  void SetStall(Stall stall) { stall_ = stall; }
  // Ends the relay once every request it passed on has had its reply passed back (or a
  // few seconds have gone by): a runtime that stops at a caller's request has answered it
  // already, and the answer must reach the caller before the double ends.
  void FinishReplies();

 private:
  void Run();
  int front_;  // faces the callers
  uint16_t serverPort_;
  Sender sender_;
  std::function<void(const std::string&)> report_;
  std::atomic<bool> silent_{false};
  std::atomic<Stall> stall_{Stall::kNone};
  std::atomic<bool> stop_{false};
  std::atomic<bool> finishing_{false};
  std::thread thread_;
};

}  // namespace dsdouble
