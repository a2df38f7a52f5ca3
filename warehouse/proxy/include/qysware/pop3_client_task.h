// The mailbox client mode's timer thread: each pop runs one polling pass that loads every
// waiting export message into the warehouse under its sender's customer id and deletes
// the messages whose rows went in.
#pragma once

#include <cstdint>

#include "qys/base.h"
#include "qys/timer.h"

class POP3ClientTask : public JQTimerThread {
 public:
  POP3ClientTask(int32_t interval, int16_t startHour, const char* argument, uint32_t options,
                 const char* name)
      : JQTimerThread(interval, startHour, argument, options, name) {}
  void run() override;
  // One polling pass; the status of its last message, else of the session's end.
  static JQXCode runPass();
};

// Once per process, in mailbox client mode only: the task with a pass at once and then
// every QYS_POP3INTERVAL seconds. 0, 3 or 4.
int initPOP3ClientTask();
int termPOP3ClientTask();
