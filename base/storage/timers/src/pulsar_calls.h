// The pulsar creates (also in the operation vector) and what they share with the timer calls.
#pragma once

#include <cstdint>

#include "qbsmem/tmr1.h"

namespace qbsmem {

class TimerService;
struct TimerObject;

int32_t CreatePulsar(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument,
                     TMR1_Handle* handle, int32_t* reason);
int32_t CreateActivePulsar(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument,
                           TMR1_Handle* handle, int32_t* reason);

// The time left of a live timer (live lock held); the reason is kept in the timer.
int32_t TimeLeftOfLive(TimerService& service, TimerObject* timer, int32_t unit, int32_t* timeLeft);

}  // namespace qbsmem
