// Time stamps with a per-second counter, their display text and week days.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "clock.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

// Turns clock readings into 16-digit local-time stamps and turns such stamps back into display
// text or week-day names. A stamp is three digits of years since 1900, two each for month, day,
// hour, minute and second, then a three-digit counter. Current-time readings go through Now, which
// uses the installed clock or, when that is null, the system's real-time clock. The counter is
// shared by all threads under a lock.
std::atomic<xdpudp::Clock> stamp_clock{nullptr};

// The counter shared by every thread: stamps of one second stay distinct.
struct Counter {
  std::mutex lock;
  time_t second = -1;
  int value = 0;
};

// The first call for a second gives 0, and a change to any other second, earlier or later,
// restarts it. Steps shrink as the value grows: 0, 10 ... 100, 105 ... 400, 403 ... 802, 803 ...
// 999, where it stays.
int NextCount(time_t clock) {
  static Counter counter;
  std::lock_guard<std::mutex> hold(counter.lock);
  if (clock != counter.second) {
    counter.second = clock;
    counter.value = 0;
    return 0;
  }
  int c = counter.value;
  int step = c <= 99 ? 10 : c <= 399 ? 5 : c <= 799 ? 3 : 1;
  counter.value = c + step > 999 ? 999 : c + step;
  return counter.value;
}

// Week day (0 = Sunday) of the first of each month, 1991 to 2009.
constexpr int kFirstYear = 1991;
constexpr int kYears = 19;

int FirstWeekDay(int year, int month) {  // month 1-12, Gregorian calendar
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the previous year, so a leap day falls at the end of the
  // counted year.
  if (month < 3) --year;
  return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + 1) % 7;
}

constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// Returns -1 on any non-digit, which callers must tell apart from a real value.
int Digits(const char* text, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

namespace xdpudp {
void SetClock(Clock clock) { stamp_clock.store(clock); }

struct timespec internal::Now() {
  Clock clock = stamp_clock.load();
  if (clock != nullptr) return clock();
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

time_t ClockSeconds() { return internal::Now().tv_sec; }
}  // namespace xdpudp

using xdpudp::internal::Now;

// A caller's buffer needs 17 bytes; a null one is replaced by storage from QAV0_GetStorage. Each
// call also advances the counter.
char* QAV0_ConvertTimeToQuendalTime(const time_t* clock, char* buffer) {
  if (clock == nullptr) return nullptr;
  if (buffer == nullptr) {
    buffer = static_cast<char*>(QAV0_GetStorage(20));
    if (buffer == nullptr) return nullptr;
  }
  struct tm local {};
  localtime_r(clock, &local);
  int count = NextCount(*clock);
  // A leap second would read 60; it is written as 00 of the same minute.
  int second = local.tm_sec >= 60 ? 0 : local.tm_sec;
  char text[64];
  snprintf(text, sizeof text, "%3.3d%2.2d%2.2d%2.2d%2.2d%2.2d%3.3d", local.tm_year % 1000,
           local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, second, count);
  memcpy(buffer, text, 16);
  buffer[16] = '\0';
  return buffer;
}

char* QAV0_GetQuendalTime(char* buffer) {
  time_t clock = Now().tv_sec;
  return QAV0_ConvertTimeToQuendalTime(&clock, buffer);
}

int QAV0_QuendalTimeToString(const char* stamp, char* output) {
  if (stamp == nullptr || output == nullptr) return 0;
  // Short stamps are padded with '0' characters: "124" shows as "2024/00/00 00:00:00 000". An
  // unreadable year shows as 1900.
  char s[17] = "0000000000000000";
  memcpy(s, stamp, strnlen(stamp, 16));
  int century_year = Digits(s, 3);
  // The text is 23 characters plus terminator, so output needs 24 bytes.
  return snprintf(output, 24, "%4.4d/%c%c/%c%c %c%c:%c%c:%c%c %c%c%c",
                  (century_year < 0 ? 0 : century_year) + 1900, s[3], s[4], s[5], s[6], s[7],
                  s[8], s[9], s[10], s[11], s[12], s[13], s[14], s[15]);
}

int QAV0_QuendalTimeToWeekDay(const char* stamp, char* output) {
  if (stamp == nullptr || output == nullptr || strnlen(stamp, 7) < 7) return 0;
  int year = Digits(stamp, 3) - (kFirstYear - 1900);
  int month = Digits(stamp + 3, 2) - 1;
  int day = Digits(stamp + 5, 2) - 1;
  // Also catches unreadable digits, since -1 becomes negative after the subtractions. Day 31 is
  // accepted in every month.
  if (year < 0 || year >= kYears || month < 0 || month > 11 || day < 0 || day > 30) return 0;
  // For "1000310" the first of March 2000 is 3 (Wednesday); day index 9 adds 2, giving 5,
  // "Friday".
  int week_day = (FirstWeekDay(kFirstYear + year, month + 1) + day % 7) % 7;
  size_t length = strlen(kDayNames[week_day]);
  // No terminator is written; the caller must use the returned length.
  memcpy(output, kDayNames[week_day], length);
  return static_cast<int>(length);
}

// Despite its name, gives milliseconds within the current minute, 0 to 59999.
int QAV0_GetTimeOfDay() {
  struct timespec now = Now();
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  int second = local.tm_sec >= 60 ? 59 : local.tm_sec;
  return second * 1000 + static_cast<int>(now.tv_nsec / 1000000);
}
