// The process-wide adaptive wait for agents' answers: the initial and maximum waits, the
// current wait that grows by one second while at least half of the requests go
// unanswered, and the counters behind that decision, under one statistics lock.
#pragma once

#include <mutex>

namespace xdpudp::snmp {

class ResponseWait {
 public:
  // The state of the process, made at the first call.
  static ResponseWait& Process();

  // Seconds to wait for an answer: the larger of the current and the initial wait.
  int WaitSeconds();
  void CountRequest();
  void CountResponse();
  // After a time-out: with at least 50 requests and one response since the last
  // adjustment, lengthens the current wait when requests / responses is 2 or more, and
  // starts counting again.
  void AdjustAfterTimeout();

  int initial() const { return initial_; }
  int current();

  // Tests: the counters and the current wait as they would stand.
  void ResetForTest(int current, int requests, int responses);
  void CountsForTest(int* requests, int* responses);

  static constexpr int kMaximumWait = 25;

 private:
  ResponseWait();
  int initial_;
  std::mutex lock_;  // the counters and the current wait
  int current_ = 5;
  int requests_ = 0;
  int responses_ = 0;
};

}  // namespace xdpudp::snmp
