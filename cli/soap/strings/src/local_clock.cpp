/*
 * Supplies the local time from a replaceable clock function, kept in one atomic pointer for the
 * whole process. WSQL_localTime calls the current clock and hands its result to
 * WSQL_copyLocalTime, which clears the target when there is none.
 */
#include <atomic>
#include <cstring>
#include <ctime>

#include "qsoapstrings/date_time.h"

namespace {

bool SystemLocalTime(struct tm* now) {
  const time_t seconds = std::time(nullptr);
  return localtime_r(&seconds, now) != nullptr;
}

std::atomic<WSQL_LocalClock> local_clock{&SystemLocalTime};

}  // namespace

void WSQL_setLocalClock(WSQL_LocalClock clock) {
  // A null clock restores the system clock, so the stored pointer is never null and can be called
  // unchecked.
  local_clock.store(clock != nullptr ? clock : &SystemLocalTime);
}

bool WSQL_localTime(struct tm* now) {
  struct tm local {};
  const bool known = local_clock.load()(&local);
  WSQL_copyLocalTime(now, known ? &local : nullptr, sizeof *now);
  return known;
}

void WSQL_copyLocalTime(struct tm* target, const struct tm* local, size_t size) {
  if (target == nullptr) return;
  // The size is cut to one struct tm, so neither the clearing nor the copy runs past the record.
  if (size > sizeof *target) size = sizeof *target;
  if (local == nullptr)
    std::memset(target, 0, size);
  else
    std::memcpy(target, local, size);
}
