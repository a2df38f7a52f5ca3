// Take-action handlers, and the lock that keeps the delivery of pure events to subnodes
// apart from the subnode manager's discovery updates.
#pragma once

#include <cstdint>

#include "gnxhost_runtime/ptr_vector.h"

namespace gnxhost {

// Registered per task name; handles the take actions whose command starts with that name.
class TaskHandler {
 public:
  TaskHandler() = default;
  // subnode_key and user may be null. May append copied texts to both vectors, one instance
  // per output line. Returns -2 on a time-out, -1 on failure, else the command's code.
  virtual int32_t handleTaskRequest(const char* task_name, const char* command, const char* node,
                                    const char* subnode_key, const char* user, PtrVector* instances,
                                    PtrVector* output) = 0;
  virtual ~TaskHandler() = default;
  TaskHandler(const TaskHandler&) = delete;
  TaskHandler& operator=(const TaskHandler&) = delete;
};

// The process-wide pure-event lock, made on first use. Not recursive.
void acquirePureEventLock();
void releasePureEventLock();

}  // namespace gnxhost
