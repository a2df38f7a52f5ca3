#include "qsoap/path_maker.h"

WSQL_PathMaker::Turn WSQL_PathMaker::take(std::chrono::steady_clock::time_point deadline,
                                          int* status) {
  std::unique_lock<std::mutex> hold(lock_);
  if (!making_) {
    making_ = true;
    return Turn::kMake;
  }
  const uint64_t turn = turns_;
  ++waiting_;
  const bool ended = ended_.wait_until(hold, deadline, [&] { return turns_ != turn; });
  --waiting_;
  if (!ended) return Turn::kTimedOut;
  *status = outcome_;
  return Turn::kMade;
}

void WSQL_PathMaker::done(int status) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    making_ = false;
    ++turns_;
    outcome_ = status;
  }
  ended_.notify_all();
}

uint32_t WSQL_PathMaker::waiting() {
  std::lock_guard<std::mutex> hold(lock_);
  return waiting_;
}
