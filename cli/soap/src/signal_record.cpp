#include "qsoap/signal_record.h"

#include <cerrno>

WSQL_SignalRecord::WSQL_SignalRecord() {
  qth::pthread_mutex_init(&mutex_, nullptr);
  qth::pthread_cond_init(&condition_, nullptr);
}

WSQL_SignalRecord::~WSQL_SignalRecord() {
  qth::pthread_cond_destroy(&condition_);
  qth::pthread_mutex_destroy(&mutex_);
}

void WSQL_SignalRecord::lock() { qth::pthread_mutex_lock(&mutex_); }
void WSQL_SignalRecord::unlock() { qth::pthread_mutex_unlock(&mutex_); }

void WSQL_SignalRecord::post(int32_t code) {
  lock();
  postHeld(code);
  unlock();
}

void WSQL_SignalRecord::postHeld(int32_t code) {
  code_ = code;
  posted_ = 1;
  qth::pthread_cond_signal(&condition_);
}

int WSQL_SignalRecord::wait(int32_t* code) {
  lock();
  int rc = waitHeld(code, nullptr);
  unlock();
  return rc;
}

int WSQL_SignalRecord::timedWait(int32_t* code, const BSS1_Time& deadline) {
  lock();
  int rc = waitHeld(code, &deadline);
  unlock();
  return rc;
}

int WSQL_SignalRecord::waitHeld(int32_t* code, const BSS1_Time* deadline) {
  int error = 0;
  while (posted_ == 0 && error == 0) {
    int rc = deadline == nullptr ? qth::pthread_cond_wait(&condition_, &mutex_)
                                 : qth::pthread_cond_timedwait(&condition_, &mutex_, deadline);
    if (rc == 0) continue;
    error = errno;
    if (error == EINTR)
      error = 0;  // retried
    else if (error == 0)
      error = EINVAL;  // a failure without its number
    else if (error == EAGAIN)
      error = WSQL_WAIT_TIMEDOUT;
  }
  if (posted_ != 0) error = 0;
  *code = code_;
  code_ = 0;
  posted_ = 0;
  return error;
}

int WSQL_waitSignal(WSQL_SignalRecord* record, int32_t* code) { return record->wait(code); }

int WSQL_timedWaitSignal(WSQL_SignalRecord* record, int32_t* code, const BSS1_Time* deadline) {
  return record->timedWait(code, *deadline);
}
