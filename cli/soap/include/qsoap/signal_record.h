// A signal record: a code posted by one thread and taken by another that waits for it.
// Posting stores the code and a flag under the record's mutex and wakes the waiter; taking
// hands the code over and resets both.
#pragma once

#include <cstdint>

#include "qfn/bss1.h"
#include "qth/pthread.h"

// The threads layer's time-out of a deadline wait.
inline constexpr int WSQL_WAIT_TIMEDOUT = 11;

class WSQL_SignalRecord {
 public:
  WSQL_SignalRecord();
  ~WSQL_SignalRecord();
  WSQL_SignalRecord(const WSQL_SignalRecord&) = delete;
  WSQL_SignalRecord& operator=(const WSQL_SignalRecord&) = delete;

  void lock();
  void unlock();

  void post(int32_t code);
  // With the mutex held.
  void postHeld(int32_t code);

  // Waits until posted, then takes the code: 0, or the wait's error.
  int wait(int32_t* code);
  // Until posted or the deadline passes: 0, WSQL_WAIT_TIMEDOUT, or the wait's error.
  int timedWait(int32_t* code, const BSS1_Time& deadline);
  // As the two above with the mutex held once by the caller; deadline null waits untimed.
  int waitHeld(int32_t* code, const BSS1_Time* deadline);

 private:
  qth::pthread_cond_t condition_ = 0;
  qth::pthread_mutex_t mutex_ = nullptr;
  int32_t code_ = 0;
  int32_t posted_ = 0;
};

// The record forms of the registry's callers.
int WSQL_waitSignal(WSQL_SignalRecord* record, int32_t* code);
int WSQL_timedWaitSignal(WSQL_SignalRecord* record, int32_t* code, const BSS1_Time* deadline);
