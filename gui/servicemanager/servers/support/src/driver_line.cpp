#include "driver_line.h"

#include <vector>

#include "svcbase/string_tokenizer.h"

namespace svcsupport {

namespace {

// The decimal number at the front of text, up to its first non-digit, capped; 0 without
// a digit.
long LeadingNumber(const std::string& text, size_t from = 0) {
  long number = 0;
  for (size_t i = from; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    number = number > kLevelNumberCap / 10 ? kLevelNumberCap : number * 10 + (text[i] - '0');
  return number;
}

// The parts of text between separators, each a decimal number; false when a part is not.
bool NumberParts(const std::string& text, char separator, size_t count, std::vector<long>* parts) {
  size_t at = 0;
  for (size_t part = 0; part < count; ++part) {
    size_t end = part + 1 < count ? text.find(separator, at) : text.size();
    if (end == std::string::npos) return false;
    std::string field = text.substr(at, end - at);
    if (field.empty() || field.size() > 9 ||
        field.find_first_not_of("0123456789") != std::string::npos)
      return false;
    parts->push_back(LeadingNumber(field));
    at = end + 1;
  }
  return true;
}

bool LeapYear(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The local time of "year/month/day" and "hours:minutes:seconds"; 0 for what is no
// calendar value, so that such a build is never the latest.
time_t BuildTime(const std::string& date, const std::string& time) {
  std::vector<long> day, clock;
  if (!NumberParts(date, '/', 3, &day) || !NumberParts(time, ':', 3, &clock)) return 0;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const long year = day[0], month = day[1], monthDay = day[2];
  if (year < 1 || year > 9999 || month < 1 || month > 12 || monthDay < 1) return 0;
  if (monthDay > kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0)) return 0;
  if (clock[0] > 23 || clock[1] > 59 || clock[2] > 59) return 0;
  std::tm local{};
  local.tm_year = static_cast<int>(year - 1900);
  local.tm_mon = static_cast<int>(month - 1);
  local.tm_mday = static_cast<int>(monthDay);
  local.tm_hour = static_cast<int>(clock[0]);
  local.tm_min = static_cast<int>(clock[1]);
  local.tm_sec = static_cast<int>(clock[2]);
  local.tm_isdst = -1;
  time_t seconds = mktime(&local);
  return seconds == static_cast<time_t>(-1) ? 0 : seconds;
}

}  // namespace

DriverLine ReadDriverLine(const std::string& line) {
  DriverLine read;
  svcbase::CStringTokenizer tokens(line, " ", false);
  for (std::string keyword = tokens.NextToken(); !keyword.empty(); keyword = tokens.NextToken()) {
    if (keyword == "DRIVER") {
      read.driver = tokens.NextToken();
      read.level = tokens.NextToken();
      read.levelNumber = LeadingNumber(read.level, 1);
    } else if (keyword == "SIZE" || keyword == "PLATFORM") {
      tokens.NextToken();
    } else if (keyword == "BUILT") {
      std::string date = tokens.NextToken();
      std::string time = tokens.NextToken();
      read.built = BuildTime(date, time);
    }
  }
  return read;
}

}  // namespace svcsupport
