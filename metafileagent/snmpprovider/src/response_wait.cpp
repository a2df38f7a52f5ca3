// The adaptive response wait, set up once per process.
#include "response_wait.h"

#include <cstring>
#include <mutex>

#include "snmp_settings.h"
#include "snmp_trace.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/trace_component.h"

namespace xdpudp::snmp {

namespace {

RAS1_EPB wait_trace = {"response_wait", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr int kDefaultWait = 5;
constexpr int kAdjustAfterRequests = 50;
constexpr int kProductCodeIndex = 1;

}  // namespace

ResponseWait& ResponseWait::Process() {
  // A function-local static is the once-gate: two first exchanges at the same moment
  // make one state.
  static ResponseWait wait;
  return wait;
}

ResponseWait::ResponseWait() : initial_(static_cast<int>(Read(kGetInitWait))) {
  if (initial_ <= 0) initial_ = kDefaultWait;
  if (initial_ > kMaximumWait) {
    const char* product = QAV0_QueryProductSpec(kProductCodeIndex);
    if (product == nullptr || strcmp(product, "VZ") != 0) initial_ = kMaximumWait;
  }
  // The current wait starts at the initial one, so that a setting below the default
  // shortens the waits too.
  current_ = initial_;
  SNMP_DETAIL(wait_trace, "SNMP initial response wait %d seconds\n", initial_);
}

int ResponseWait::WaitSeconds() {
  std::lock_guard<std::mutex> hold(lock_);
  int wait = current_;
  if (wait < initial_ || wait > kMaximumWait || wait == 0) wait = initial_;
  return wait;
}

int ResponseWait::current() {
  std::lock_guard<std::mutex> hold(lock_);
  return current_;
}

void ResponseWait::CountRequest() {
  std::lock_guard<std::mutex> hold(lock_);
  ++requests_;
}

void ResponseWait::CountResponse() {
  std::lock_guard<std::mutex> hold(lock_);
  ++responses_;
}

void ResponseWait::AdjustAfterTimeout() {
  std::lock_guard<std::mutex> hold(lock_);
  if (requests_ < kAdjustAfterRequests || responses_ < 1) return;
  if (requests_ / responses_ >= 2 && current_ < kMaximumWait) {
    ++current_;
    SNMP_DETAIL(wait_trace,
                "SNMP response wait raised to %d seconds after %d requests, %d answers\n", current_,
                requests_, responses_);
  }
  requests_ = 0;
  responses_ = 0;
}

void ResponseWait::ResetForTest(int current, int requests, int responses) {
  std::lock_guard<std::mutex> hold(lock_);
  current_ = current;
  requests_ = requests;
  responses_ = responses;
}

void ResponseWait::CountsForTest(int* requests, int* responses) {
  std::lock_guard<std::mutex> hold(lock_);
  *requests = requests_;
  *responses = responses_;
}

}  // namespace xdpudp::snmp
