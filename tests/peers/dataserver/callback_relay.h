// The way a call-back leaves the double: its runtime calls a relay on loopback, which
// sends every packet on to the requester from the source address a test asks for
// (127.0.0.1, or 127.0.0.2 for a caller that is not the path's host), the headers of the
// call's own packets in the sender's representation, and hands the requester's packets
// (its answers and its who-are-you call-backs) back to the runtime.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "body_codec.h"

namespace dsdouble {

class CallbackRelay {
 public:
  CallbackRelay(const sockaddr_in& target, in_addr_t source, Sender sender);
  ~CallbackRelay();
  CallbackRelay(const CallbackRelay&) = delete;
  CallbackRelay& operator=(const CallbackRelay&) = delete;
  bool ok() const { return front_ >= 0 && back_ >= 0; }
  // The loopback port the runtime calls.
  uint16_t port() const;

 private:
  void Run();
  sockaddr_in target_;
  Sender sender_;
  int front_;  // faces the requester, bound to the source address
  int back_;   // faces the double's runtime
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace dsdouble
