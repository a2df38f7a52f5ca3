// The clock of the request registry: the seconds that expiry times are counted in, and the
// wait of the expiry thread between its scans. Tests give a clock of their own.
#pragma once

#include <cstdint>

class WSQL_SignalRecord;

class WSQL_RequestClock {
 public:
  virtual ~WSQL_RequestClock() = default;
  // Seconds since 1970.
  virtual int32_t now() = 0;
  // Waits on the record until it is posted or the clock reaches deadline: 0 with the posted
  // code, WSQL_WAIT_TIMEDOUT, or the wait's error.
  virtual int waitUntil(WSQL_SignalRecord& record, int32_t deadline, int32_t* code) = 0;
};

// The basic-services clock.
WSQL_RequestClock& WSQL_SystemClock();
