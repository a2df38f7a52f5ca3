// Texts with date-time variables: read, then the value inserted on a fixed day.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "qsoapstrings/date_time.h"

namespace {

bool FixedDay(struct tm* now) {
  *now = tm{};
  now->tm_year = 125;
  now->tm_mon = 4;
  now->tm_mday = 7;
  now->tm_hour = 9;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WSQL_setLocalClock(&FixedDay);
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  WSQL_DateTimeVar variable{};
  const int result = parseDateTimeVariable(text.c_str(), &variable);
  if (result != 0 && result != 5 && result != 6) std::abort();
  if (variable.count < 0 || variable.count > 6) std::abort();
  if (result == 0) {
    // The variable lies inside the text, and the value takes two digits per field.
    if (variable.start < 0 || variable.end > static_cast<int>(text.size()) ||
        variable.end <= variable.start)
      std::abort();
    std::string out;
    insertDateTimeValue(text.c_str(), &out, variable);
    if (out.size() > text.size() + 12) std::abort();
  }
  char stamp[17];
  genTimeStamp(stamp);
  if (std::strlen(stamp) != 16) std::abort();
  return 0;
}
