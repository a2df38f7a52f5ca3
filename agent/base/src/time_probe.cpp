// The time tables' row: the clock as fixed-width text fields.
#include "qgn/time_probe.h"

#include <cstdio>
#include <cstring>

#include "qfn/ras1.h"
#include "qgn/framework.h"

namespace {

// Copies text into a field of width characters, blank-padded, not terminated.
void Field(char* row, size_t offset, size_t width, const char* text) {
  size_t n = strnlen(text, width);
  memcpy(row + offset, text, n);
  memset(row + offset + n, ' ', width - n);
}

void Number(char* row, size_t offset, size_t width, int value) {
  char text[16];
  snprintf(text, sizeof text, "%0*d", static_cast<int>(width), value);
  Field(row, offset, width, text);
}

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

int QGN_FillTimeProbeRow(char* row, time_t when, int utc) {
  RAS1_DECLARE("QGN");
  struct tm t {};
  if ((utc != 0 ? QGN_gmtime(&when, &t) : QGN_localtime(&when, &t)) == nullptr) return 0;
  Number(row, 0, 2, t.tm_sec);
  Number(row, 2, 2, t.tm_min);
  Number(row, 4, 2, t.tm_hour);
  Number(row, 6, 2, t.tm_mday);
  Number(row, 8, 2, t.tm_mon + 1);
  Number(row, 10, 2, t.tm_year % 100);
  Number(row, 12, 2, t.tm_wday + 1);
  Number(row, 14, 3, t.tm_yday);
  Number(row, 17, 1, t.tm_isdst > 0 ? 1 : 0);
  Field(row, 18, 3, kDays[t.tm_wday % 7]);
  Field(row, 21, 3, kMonths[t.tm_mon % 12]);
  char text[32] = "";
  QGN_asctime(&t, text);
  Field(row, 24, 24, text);
  memset(row + 48, 0, 4);  // kill delay
  char systime[32];
  snprintf(systime, sizeof systime, "%03d%02d%02d%02d%02d%02d000", t.tm_year, t.tm_mon + 1,
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  Field(row, 52, 16, systime);
  memset(row + 68, ' ', 32);  // the caller's origin node
  memcpy(row + 100, systime + 1, 6);
  memcpy(row + 106, systime + 7, 6);
  RAS1_TRACE(RAS1_DETAIL, "Timestamp = %s", systime);
  return 0;
}

int QGN_SetTimeProbeData(char* row, int utc) { return QGN_FillTimeProbeRow(row, time(nullptr), utc); }
