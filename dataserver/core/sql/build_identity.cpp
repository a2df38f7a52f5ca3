// The requester's build number: from the build label when it names one, else from the
// week of the compile date.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "qlbcore/requester.h"

namespace {

// The text of the label field after the given number of commas, cut to width.
std::string LabelField(const char* label, int commas, size_t width) {
  // Too few commas, like a null label, give an empty string. In "a,qlb,b,D123x", one comma and
  // width 3 give "qlb"; three commas and width 6 give "D123x".
  if (label == nullptr) return "";
  const char* at = label;
  for (int i = 0; i < commas; ++i) {
    at = std::strchr(at, ',');
    if (at == nullptr) return "";
    ++at;
  }
  const char* end = std::strchr(at, ',');
  const size_t length = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
  return std::string(at, length < width ? length : width);
}

// Three letters to a name: the months fill offsets 0 to 35 and the days follow from 36, Sunday
// first as in tm_wday.
constexpr char kNames[] = "JanFebMarAprMayJunJulAugSepOctNovDecSunMonTueWedThuFriSat";

}  // namespace

namespace qlbcore {

// Tries the label first; only a record with the right component, a known product and a number of
// at least 1 gives the build number directly. Otherwise the number is derived from a date, and the
// description ends with the reason the label was not used.
BuildIdentity IdentifyBuild(const QLB_BuildInfo* record) {
  BuildIdentity identity;
  std::string product, suffix;
  int number = 0;
  if (record != nullptr) {
    product = LabelField(record->label, 1, 3);
    identity.driver = LabelField(record->label, 3, 6);
    for (char& c : identity.driver)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!identity.driver.empty()) {
      // The first character is skipped and at most four digits are read: "d123x" gives number 123
      // and suffix "x". Without digits the number stays 0, which leads to the date branch.
      size_t at = 1;
      while (at < identity.driver.size() && at < 5 &&
             std::isdigit(static_cast<unsigned char>(identity.driver[at])))
        number = number * 10 + (identity.driver[at++] - '0');
      if (at < identity.driver.size()) suffix = identity.driver.substr(at, 1);
    }
  }
  // Only the first three characters are compared, so a longer component name beginning with "qlb"
  // passes too.
  const bool component = record != nullptr && record->component != nullptr &&
                         std::strncmp(record->component, "qlb", 3) == 0;
  const bool productKnown = product == "qhb" || product == "qlb";
  char text[160];
  if (record != nullptr && component && productKnown && number >= 1) {
    identity.build = static_cast<uint32_t>(number);
    std::snprintf(text, sizeof text, "build info: '%.3s/%.3s %.4d/%.4s %.10s.%.10s'",
                  product.c_str(), record->component, number, suffix.c_str(),
                  record->buildNumber != nullptr ? record->buildNumber : "",
                  record->level != nullptr ? record->level : "");
    identity.description = text;
    return identity;
  }
  // Date and time fall back separately to those of compiling this source when the record lacks
  // them.
  const char* date = record != nullptr && record->date != nullptr ? record->date : __DATE__;
  const char* clock = record != nullptr && record->time != nullptr ? record->time : __TIME__;
  // These defaults stand for any part that sscanf cannot convert; month has room for three letters
  // and the terminator.
  char month[4] = {};
  int day = 1, year = 1970, hours = 0, minutes = 0, seconds = 0;
  std::sscanf(date, "%3s %d %d", month, &day, &year);
  std::sscanf(clock, "%d:%d:%d", &hours, &minutes, &seconds);
  // The offset divided by 3 is the month: "Mar" is found at 6 and gives 2, counted from January as
  // 0. A match from 36 on would be a weekday and is treated as January.
  const char* found = std::strstr(kNames, month);
  std::tm when{};
  when.tm_mon =
      found != nullptr && found - kNames < 36 ? static_cast<int>((found - kNames) / 3) : 0;
  when.tm_mday = day;
  when.tm_year = year - 1900;
  when.tm_hour = hours;
  when.tm_min = minutes;
  when.tm_sec = seconds;
  when.tm_isdst = -1;
  // This first call works out tm_wday, which the step back to Monday depends on.
  std::mktime(&when);
  // Back to the Monday of its week.
  when.tm_mday -= when.tm_wday == 0 ? 6 : when.tm_wday - 1;
  // Normalises a day that has dropped below 1: Wednesday 1 May 2024 becomes day -1, then Monday 29
  // April. The call also sets tm_yday to 119, so the build number is 24 * 1000 + 119 + 1 = 24120.
  std::mktime(&when);
  identity.build = static_cast<uint32_t>((when.tm_year % 100) * 1000 + when.tm_yday + 1);
  std::snprintf(text, sizeof text, "build date: '%.3s %.02d/%.02d/%.02d'",
                kNames + 36 + when.tm_wday * 3, when.tm_mon + 1, when.tm_mday, when.tm_year % 100);
  identity.description = text;
  // The null test has to come first, since the later branches read the record.
  if (record == nullptr) {
    identity.description += " info: null ";
  } else if (!component) {
    identity.description += " info: qlb comp ne ";
    identity.description += record->component != nullptr ? record->component : "";
  } else if (!productKnown) {
    identity.description += " info: qhb/qlb prod ne " + product;
  } else {
    identity.description += " info: no bld num ";
  }
  return identity;
}

}  // namespace qlbcore
