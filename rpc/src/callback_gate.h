// A who-are-you callback waits on a sender that may never answer. The gate
// keeps such callbacks from holding the server: at most one outstanding
// callback per sender address (host and port), and no more than a bounded
// number waiting at once, so the other call tasks keep serving.
#pragma once

#include <cstdint>
#include <mutex>

namespace qrp {

class CallbackGate {
 public:
  static constexpr uint32_t kMaxSenders = 256;  // the listen maximum

  // True when a callback to this sender may start now; limit is the most
  // callbacks that may wait at once. A true answer must be paired with Leave.
  bool Enter(const uint8_t* address, uint32_t length, uint32_t limit);
  void Leave(const uint8_t* address, uint32_t length);
  uint32_t Waiting() const;

 private:
  struct Sender {
    uint32_t length;
    uint8_t address[104];
  };
  int Find(const uint8_t* address, uint32_t length) const;  // mutex held

  mutable std::mutex mutex_;
  Sender senders_[kMaxSenders] = {};
  uint32_t count_ = 0;
};

}  // namespace qrp
