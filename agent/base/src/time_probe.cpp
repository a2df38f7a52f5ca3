// The time tables' row: the clock as fixed-width text fields.
#include "qgn/time_probe.h"

#include <cstdio>
#include <cstring>

#include "qfn/fixed_field.h"
#include "qfn/ras1.h"
#include "qgn/framework.h"

namespace {

// Copies text into a field of width characters, blank-padded, not terminated.
void Field(char* row, size_t offset, size_t width, const char* text) {
  size_t n = strnlen(text, width);
  memcpy(row + offset, text, n);
  memset(row + offset + n, ' ', width - n);
}

// True when value has at most width decimal digits and no sign.
bool Fits(int value, size_t width) {
  int limit = 1;
  for (size_t i = 0; i < width; ++i) limit *= 10;
  return value >= 0 && value < limit;
}

// Zero-padded as "%0*d" writes it, cut to the field. A pass of many situations fills a
// row for each, so the usual values are written digit by digit; a sign or a value wider
// than the field keeps the C library's form.
void Number(char* row, size_t offset, size_t width, int value) {
  if (Fits(value, width)) {
    qfn::WriteDecimalField(row + offset, width, static_cast<uint64_t>(value));
    return;
  }
  char text[16];
  snprintf(text, sizeof text, "%0*d", static_cast<int>(width), value);
  Field(row, offset, width, text);
}

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The first 24 characters of asctime's text ("Sun Jan  5 07:08:09 2025"), or none when the
// C library gives none (years it cannot write). Fields in their usual ranges are written
// directly; any other goes through the C library.
void ClockText(struct tm* t, char* text) {
  if (t->tm_wday >= 0 && t->tm_wday < 7 && t->tm_mon >= 0 && t->tm_mon < 12 &&
      Fits(t->tm_mday, 2) && Fits(t->tm_hour, 2) && Fits(t->tm_min, 2) && Fits(t->tm_sec, 2) &&
      t->tm_year >= 1000 - 1900 && t->tm_year <= 9999 - 1900) {
    memcpy(text, kDays[t->tm_wday], 3);
    text[3] = ' ';
    memcpy(text + 4, kMonths[t->tm_mon], 3);
    text[7] = ' ';
    if (t->tm_mday < 10) {
      text[8] = ' ';
      text[9] = static_cast<char>('0' + t->tm_mday);
    } else {
      qfn::WriteDecimalField(text + 8, 2, static_cast<uint64_t>(t->tm_mday));
    }
    text[10] = ' ';
    qfn::WriteDecimalField(text + 11, 2, static_cast<uint64_t>(t->tm_hour));
    text[13] = ':';
    qfn::WriteDecimalField(text + 14, 2, static_cast<uint64_t>(t->tm_min));
    text[16] = ':';
    qfn::WriteDecimalField(text + 17, 2, static_cast<uint64_t>(t->tm_sec));
    text[19] = ' ';
    qfn::WriteDecimalField(text + 20, 4, static_cast<uint64_t>(t->tm_year + 1900));
    text[24] = '\0';
    return;
  }
  QGN_asctime(t, text);
}

// "YYYMMDDhhmmss000": years since 1900 in three digits, then the date and time.
void SystemTime(const struct tm& t, char (&text)[32]) {
  const int parts[] = {t.tm_year, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  bool usual = Fits(parts[0], 3);
  for (size_t i = 1; i < 6; ++i) usual = usual && Fits(parts[i], 2);
  if (!usual) {
    snprintf(text, sizeof text, "%03d%02d%02d%02d%02d%02d000", t.tm_year, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec);
    return;
  }
  qfn::WriteDecimalField(text, 3, static_cast<uint64_t>(parts[0]));
  for (size_t i = 1; i < 6; ++i)
    qfn::WriteDecimalField(text + 1 + 2 * i, 2, static_cast<uint64_t>(parts[i]));
  memcpy(text + 13, "000", 4);
}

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
  ClockText(&t, text);
  Field(row, 24, 24, text);
  memset(row + 48, 0, 4);  // kill delay
  char systime[32];
  SystemTime(t, systime);
  Field(row, 52, 16, systime);
  memset(row + 68, ' ', 32);  // the caller's origin node
  memcpy(row + 100, systime + 1, 6);
  memcpy(row + 106, systime + 7, 6);
  RAS1_TRACE(RAS1_DETAIL, "Timestamp = %s", systime);
  return 0;
}

int QGN_SetTimeProbeData(char* row, int utc) { return QGN_FillTimeProbeRow(row, time(nullptr), utc); }
