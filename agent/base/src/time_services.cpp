// Time services: the time-zone offset with its daily re-check, the 16-character time
// stamp and the broken-down time conversions.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base_settings.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qgn/framework.h"
#include "time_zone.h"

namespace {

BSS1_Lock g_zoneLock{};
int32_t g_offset = 0;        // seconds to add to local time to get UTC
int g_daylight = -1;         // daylight flag at the last computation (-1: never computed)
time_t g_nextCheck = 0;
int32_t g_adjustHour = 2;
bool g_adjustHourRead = false;

void TraceOffset(time_t nextCheck) {
  RAS1_DECLARE("QGN");
  if ((RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) == 0) return;
  int32_t magnitude = g_offset < 0 ? -g_offset : g_offset;
  const char* sign = g_offset < 0 ? "-" : "+";
  const char* effect = g_daylight > 0 ? "in" : "not in";
  if (magnitude % 3600 == 0) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "*INFO: Time offset is %s%d hours, daylight saving %s effect",
                sign, magnitude / 3600, effect);
  } else {
    RAS1_Printf(&RAS1__EPB_, __LINE__,
                "*INFO: Time offset is %s%d hours %d minutes, daylight saving %s effect", sign,
                magnitude / 3600, magnitude % 3600 / 60, effect);
  }
  char text[32] = "";
  QGN_ctime(&nextCheck, text);
  text[strcspn(text, "\n")] = '\0';
  RAS1_Printf(&RAS1__EPB_, __LINE__, "*INFO: Time check is %s", text);
}

}  // namespace

namespace qgn_detail {
void InitTimeZoneLock() { BSS1_InitializeLock(&g_zoneLock); }
int32_t StoredOffset() { return g_offset; }
}  // namespace qgn_detail

void Novem_SetTimeZoneOffset(time_t* now) {
  if (!g_adjustHourRead) {
    g_adjustHour = static_cast<int32_t>(qfn::ReadSetting(qgn_base_settings::kDaylightAdjustHour));
    g_adjustHourRead = true;
  }
  struct tm local {};
  if (QGN_localtime(now, &local) == nullptr) return;

  // The broken-down time carries the zone's real distance from UTC, daylight saving
  // included, to the second; half-hour zones and daylight shifts other than one hour
  // come out right.
  int32_t offset = static_cast<int32_t>(-local.tm_gmtoff);
  int daylight = local.tm_isdst > 0 ? 1 : 0;

  struct tm check = local;
  check.tm_hour = g_adjustHour;
  check.tm_min = 0;
  check.tm_sec = 0;
  time_t next = mktime(&check);
  if (local.tm_hour >= g_adjustHour) next += 24 * 60 * 60;

  bool changed = offset != g_offset || daylight != g_daylight;
  g_offset = offset;
  g_daylight = daylight;
  g_nextCheck = next;
  if (changed) TraceOffset(next);
}

int32_t Novem_GetTimeZoneOffset() {
  Novem_EnsureFramework();
  time_t now = time(nullptr);
  BSS1_GetLock(&g_zoneLock);
  if (now >= g_nextCheck) Novem_SetTimeZoneOffset(&now);
  int32_t offset = g_offset;
  BSS1_ReleaseLock(&g_zoneLock);
  return offset;
}

time_t Novem_GetTimeCheck() { return g_nextCheck; }
int Novem_GetDaylightState() { return g_daylight; }

int Novem_FormatTimeStamp(time_t when, char* buffer) {
  struct tm local {};
  if (QGN_localtime(&when, &local) == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  char text[64];
  snprintf(text, sizeof text, "%03d%02d%02d%02d%02d%02d%03d", local.tm_year, local.tm_mon + 1,
           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0);
  memcpy(buffer, text, 16);
  buffer[16] = '\0';
  return 16;
}

int Novem_GenerateTimeStamp(char* buffer, int milliseconds) {
  time_t when = time(nullptr) - milliseconds / 1000;
  return Novem_FormatTimeStamp(when, buffer);
}

struct tm* QGN_localtime(time_t* when, struct tm* result) {
  RAS1_DECLARE("QGN");
  if (result == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Error, input struct tm pointer is NULL");
    return nullptr;
  }
  if (when == nullptr || localtime_r(when, result) == nullptr) {
    memset(result, 0, sizeof *result);
    RAS1_TRACE(RAS1_ERROR, "Error returned from C-lib localtime() routine");
    return nullptr;
  }
  return result;
}

struct tm* QGN_gmtime(time_t* when, struct tm* result) {
  RAS1_DECLARE("QGN");
  if (result == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Error, input struct tm pointer is NULL");
    return nullptr;
  }
  if (when == nullptr || gmtime_r(when, result) == nullptr) {
    memset(result, 0, sizeof *result);
    RAS1_TRACE(RAS1_ERROR, "Error returned from C-lib gmtime() routine");
    return nullptr;
  }
  return result;
}

char* QGN_asctime(struct tm* broken, char* buffer) {
  RAS1_DECLARE("QGN");
  if (buffer == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Error, input buffer pointer is NULL");
    return nullptr;
  }
  // The C library writes at most 26 characters for years of four digits; others fail.
  if (broken == nullptr || broken->tm_year < -1900 || broken->tm_year > 8099) {
    buffer[0] = '\0';
    return nullptr;
  }
  char text[64];
  if (asctime_r(broken, text) == nullptr || strlen(text) > 25) {
    buffer[0] = '\0';
    return nullptr;
  }
  strcpy(buffer, text);
  return buffer;
}

char* QGN_ctime(time_t* when, char* buffer) {
  RAS1_DECLARE("QGN");
  if (buffer == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Error, input buffer pointer is NULL");
    return nullptr;
  }
  struct tm local {};
  if (when == nullptr || localtime_r(when, &local) == nullptr) return nullptr;
  char text[64];
  if (local.tm_year > 8099 || asctime_r(&local, text) == nullptr || strlen(text) > 25) {
    return nullptr;
  }
  strcpy(buffer, text);
  return buffer;
}
