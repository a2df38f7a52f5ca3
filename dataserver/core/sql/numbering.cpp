// Object numbers shared by all requester object kinds.
#include "qlbcore/sql1.h"

namespace qlbcore {

int16_t ObjectNumbering::next() {
  std::lock_guard<std::mutex> guard(lock_);
  // Wraps through the negative numbers; -1 marks an object being destroyed and 0 is
  // never handed out, so both are skipped.
  counter_ = static_cast<int16_t>(static_cast<uint16_t>(counter_) + 1U);
  if (counter_ == -1 || counter_ == 0) counter_ = 1;
  return counter_;
}

void ObjectNumbering::setLast(int16_t last) {
  std::lock_guard<std::mutex> guard(lock_);
  counter_ = last;
}

}  // namespace qlbcore
