// The warehouse proxy's one clock (seconds since the epoch), replaceable by tests.
#pragma once

#include <ctime>

time_t JQProxyNow();
// Null restores the system clock.
void JQSetProxyClock(time_t (*clock)());
