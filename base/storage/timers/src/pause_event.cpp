#include "pause_event.h"

#include "qbsmem/tmr1.h"

namespace qbsmem {
namespace {

void Post(void* argument, int32_t status) {
  auto* event = static_cast<PauseEvent*>(argument);
  // Notified under the lock: the pausing thread cannot return and end the event's life
  // before the notification is done.
  std::lock_guard<std::mutex> lock(event->lock);
  event->status = status;
  event->posted = true;
  event->posted_signal.notify_all();
}

}  // namespace

void PostEndPause(void* event) { Post(event, TMR1_STATUS_DONE); }

void CancelPause(void* event) { Post(event, TMR1_STATUS_FAILED); }

}  // namespace qbsmem
