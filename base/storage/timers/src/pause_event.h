// The event a pausing thread waits on, posted by its timer's exit routine or by Terminate.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qbsmem {

struct PauseEvent {
  std::mutex lock;
  std::condition_variable posted_signal;
  bool posted = false;
  int32_t status = 0;  // what the pause answers
};

// The pause timer's exit routine: ends the pause.
void PostEndPause(void* event);
// Ends the pause with status 8 (the service is ending).
void CancelPause(void* event);

}  // namespace qbsmem
