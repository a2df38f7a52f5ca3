#include "qsoap/request_clock.h"

#include "qfn/bss1.h"
#include "qsoap/signal_record.h"

namespace {

class SystemClock final : public WSQL_RequestClock {
 public:
  int32_t now() override {
    BSS1_Time time{};
    BSS1_GetTime(&time);
    return time.seconds;
  }
  int waitUntil(WSQL_SignalRecord& record, int32_t deadline, int32_t* code) override {
    BSS1_Time until{deadline, 0};
    return record.timedWait(code, until);
  }
};

}  // namespace

WSQL_RequestClock& WSQL_SystemClock() {
  static SystemClock clock;
  return clock;
}
