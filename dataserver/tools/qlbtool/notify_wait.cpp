#include "notify_wait.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "output.h"
#include "settings.h"

namespace qlbtool {

namespace {

// The 24-character local-time text.
std::string TimeText(std::time_t when) {
  char text[32] = {};
  struct tm local {};
  localtime_r(&when, &local);
  std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local);
  return text;
}

}  // namespace

void SampleReadyExit(int32_t status, uintptr_t parameter) {
  auto* event = reinterpret_cast<EventBlock*>(parameter);
  if (event == nullptr) {
    std::printf("Sample-ready exit error: driven with NULL parameter \n");
    return;
  }
  DriverContext& ctx = *event->ctx;
  char message[256];
  Print(ctx, "Sample-ready exit being driven: status = %d parm = %p\n", status,
        static_cast<void*>(event));
  const bool cancelled = status == kCancelled1 || status == kCancelled2;
  if (cancelled)
    MessageInto(ctx, message, sizeof message, "Sample-ready exit cancellation complete");
  {
    // Notified under the lock: once the waiter has it again it may end the block.
    std::lock_guard<std::mutex> hold(event->mutex);
    event->deliveredStatus = status;
    // A waiter with a suppress timeout ends with its timeout; any other is woken.
    if (!(cancelled && event->suppressed)) {
      event->postedStatus = status;
      event->posted = true;
      event->condition.notify_all();
    }
  }
  if (!cancelled) MessageInto(ctx, message, sizeof message, "Sample-ready exit execution complete");
}

int32_t WaitForNotification(DriverContext& ctx, EventBlock& event) {
  // What came before the wait is out before it, however long it takes.
  std::fflush(ctx.out);
  if (ctx.suppress <= 0) {
    const auto limit = std::chrono::seconds(qfn::ReadSetting(kNotifyTimeout));
    std::unique_lock<std::mutex> hold(event.mutex);
    if (!event.condition.wait_for(hold, limit, [&] { return event.posted; })) {
      event.waitError = kWaitTimedOut;
      return 0;
    }
    const int32_t delivered = event.postedStatus;
    event.posted = false;
    event.postedStatus = 0;
    return delivered;
  }
  const auto start = std::chrono::system_clock::now();
  const auto until = start + std::chrono::seconds(ctx.suppress);
  const std::time_t now = std::chrono::system_clock::to_time_t(start);
  const std::time_t deadline = std::chrono::system_clock::to_time_t(until);
  if (!ctx.noprint.load()) {
    PrintAlways(ctx, "QLBPUFI Suppress Timeout set at %s\n\n", TimeText(now).c_str());
    Message(ctx, "                            for %s\n", TimeText(deadline).c_str());
  }
  int32_t delivered;
  {
    std::unique_lock<std::mutex> hold(event.mutex);
    if (!event.posted && !event.condition.wait_until(hold, until, [&] { return event.posted; }))
      event.waitError = kWaitTimedOut;
    delivered = event.postedStatus;
    event.posted = false;
    event.postedStatus = 0;
  }
  if (!ctx.noprint.load()) {
    PrintAlways(ctx, "QLBPUFI Timed wait wakeup at %s\n", TimeText(std::time(nullptr)).c_str());
    PrintAlways(ctx, "                         for %s\n", TimeText(deadline).c_str());
    Message(ctx, "status: %d errno: %d", delivered, event.waitError);
  }
  return 0;
}

}  // namespace qlbtool
