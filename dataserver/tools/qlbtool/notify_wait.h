// The event block of a request run with asynchronous notification: the sample-ready exit,
// called on a requester thread, posts it; the driver waits for it after each open.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "driver_context.h"

namespace qlbtool {

constexpr int32_t kCancelled1 = 1008;
constexpr int32_t kCancelled2 = 1009;
constexpr int kWaitTimedOut = 11;  // EAGAIN

struct EventBlock {
  std::condition_variable condition;
  std::mutex mutex;
  int32_t postedStatus = 0;  // under mutex
  bool posted = false;       // under mutex
  int32_t deliveredStatus = 0;  // under mutex
  int waitError = 0;
  DriverContext* ctx = nullptr;
  // Whether the request waits with a suppress timeout: then a cancellation does not wake it.
  bool suppressed = false;
};

// The exit the requester calls with a sample's status and the event block.
void SampleReadyExit(int32_t status, uintptr_t parameter);

// Waits for the exit after an open: the delivered status (with a suppress timeout: 0, and
// a timeout shows as the wait error 11). Without a suppress timeout the wait ends after
// the QLBTOOL_NOTIFY_TIMEOUT setting with the wait error 11.
int32_t WaitForNotification(DriverContext& ctx, EventBlock& event);

}  // namespace qlbtool
