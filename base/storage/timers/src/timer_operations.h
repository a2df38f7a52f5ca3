// The routines of the operation vector that are not exported by name.
#pragma once

#include <cstdint>

#include "qbsmem/tmr1.h"

namespace qbsmem {

int32_t QueryTimer(TMR1_Handle handle, int32_t unit, int32_t* timeLeft);
int32_t CancelTimer(TMR1_Handle handle, int32_t unit, int32_t* timeLeft);
int32_t GetTimerReason(TMR1_Handle handle, int32_t* reason);

int32_t StartPulsar(TMR1_Handle handle, int32_t quantity, int32_t unit);
int32_t QueryPulsar(TMR1_Handle handle, int32_t unit, int32_t* timeLeft);
int32_t StopPulsar(TMR1_Handle handle, int32_t unit, int32_t* timeLeft);
int32_t DestroyParser(TMR1_Handle handle);
int32_t SynchronizePulsar(TMR1_Handle handle, TMR1_Handle other, int32_t mode);
int32_t GetPulsarReason(TMR1_Handle handle, int32_t* reason);

// The vector every anchor and object points to.
extern const TMR1_Vector kTimerVector;

}  // namespace qbsmem
