/*
 * Maps event types between the log's numbers, an index from 0 to 4 and their names, and formats an
 * event's time for the table and for the log file. The index ties these together, so the name
 * lists must keep the same order.
 */
#include <strings.h>

#include <cstdio>
#include <ctime>

#include "gnxhost_eventlog/win_log_query_class.h"

namespace gnxhost {

int32_t EventTypeIndex(uint16_t event_type) {
  switch (event_type) {
    case 0:  // success
    case 4:  // information
      return 2;
    case 1:
      return 0;
    case 2:
      return 1;
    case 8:
      return 3;
    case 16:
      return 4;
    default:
      return kEventTypeOther;
  }
}

int32_t EventTypeIndexOfName(const char* name) {
  static const char* const kNames[] = {"Error", "Warning", "Informational", "Success Audit",
                                       "Fail Audit"};
  for (int32_t i = 0; i < 5; ++i)
    if (name && strcasecmp(name, kNames[i]) == 0) return i;
  return kEventTypeOther;
}

// Uses local time and counts years from 1900: 5 March 2024, 14:07:09 gives "1240305140709000",
// which fills the 16 bytes of Time_Generated.
std::string EventTimeStamp(int64_t seconds) {
  time_t when = static_cast<time_t>(seconds);
  struct tm local {};
  localtime_r(&when, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%03d%02d%02d%02d%02d%02d%03d", local.tm_year % 1000,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0);
  return text;
}

// The cast to unsigned keeps times past 2038, held as negative 32-bit values, from turning into
// dates before 1970.
WinLogQueryInstance::WinLogQueryInstance(Fields fields)
    : fields_(std::move(fields)),
      timestamp_(EventTimeStamp(static_cast<uint32_t>(fields_.generated))) {}

std::string WinLogQueryInstance::getAscTimeGen() const {
  time_t when = static_cast<time_t>(static_cast<uint32_t>(fields_.generated));
  struct tm local {};
  localtime_r(&when, &local);
  char text[64] = {};
  if (!asctime_r(&local, text)) return "";
  std::string out(text);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  // Drops the weekday: "Tue Mar  5 14:07:09 2024" becomes "Mar  5 14:07:09 2024".
  return out.size() > 4 ? out.substr(4) : out;
}

const char* WinLogQueryInstance::getTypeName() const {
  static const char* const kNames[] = {"Error", "Warning", "Information", "AuditSuccess",
                                       "AuditFailure"};
  return fields_.type >= 0 && fields_.type < 5 ? kNames[fields_.type] : "Uknown";
}

}  // namespace gnxhost
