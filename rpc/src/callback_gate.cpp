// The gate of the server's who-are-you callbacks.
#include "callback_gate.h"

#include <cstring>

#include "qtr/qtr.h"

namespace qrp {

int CallbackGate::Find(const uint8_t* address, uint32_t length) const {
  for (uint32_t i = 0; i < count_; ++i) {
    const Sender& s = senders_[i];
    if (QTR1_AddressCompare(s.address, s.length, address, length,
                            QTR1_COMPARE_HOST | QTR1_COMPARE_ENDPOINT) == QTR1_STC_OK)
      return static_cast<int>(i);
  }
  return -1;
}

bool CallbackGate::Enter(const uint8_t* address, uint32_t length, uint32_t limit) {
  if (address == nullptr || length == 0 || length > sizeof senders_[0].address) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  if (count_ >= limit || count_ >= kMaxSenders || Find(address, length) >= 0) return false;
  Sender& s = senders_[count_++];
  s.length = length;
  memcpy(s.address, address, length);
  return true;
}

void CallbackGate::Leave(const uint8_t* address, uint32_t length) {
  std::lock_guard<std::mutex> guard(mutex_);
  int at = Find(address, length);
  if (at < 0) return;
  senders_[at] = senders_[--count_];
}

uint32_t CallbackGate::Waiting() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return count_;
}

}  // namespace qrp
