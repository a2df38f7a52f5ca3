// Heuristic parsing of dates and times written as free text: numeric dates with slashes,
// backslashes, dots or hyphens, English month names, week-day names (ignored) and a time
// of day with colons. Each part used is blanked so that later rules do not see it again.
#include "xdpudp/time_string.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "clock.h"
#include "qfn/ras1.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

// Reads a date and time out of free text and returns it as a 16-digit stamp with a zero counter.
// The text is upper-cased and trimmed on the left, then a Parser takes out the time of day, month
// names with their numbers, and finally purely numeric dates. Each step blanks the characters it
// used without changing the text's length, so positions stay valid and later steps see only what
// is left. Fields that are not found stay zero.
RAS1_EPB time_string_trace = {"QAV0_StringToQuendalTime", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr const char* kMonths[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                   "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
constexpr const char* kWeekDays[] = {"SUNDAY",   "MONDAY", "TUESDAY", "WEDNESDAY",
                                     "THURSDAY", "FRIDAY", "SATURDAY"};
constexpr long kBigNumber = 1000000000;  // numbers saturate here; no year or field gets near

struct Fields {
  long year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class Parser {
 public:
  explicit Parser(std::string text) : t_(std::move(text)) {}

  // The order matters. Delimiters are counted before any blanking, and the time goes first so that
  // its digits are not taken for a day or year. Text with slashes skips the word scan, because
  // NumericDate looks up month names between slashes itself.
  Fields Run() {
    CountDelimiters();
    TimeOfDay();
    if (slashes_ == 0) Words();
    if (fields_.month == 0 && (slashes_ == 2 || dots_ == 2 || hyphens_ == 2)) NumericDate();
    return fields_;
  }

 private:
  bool IsBlankFrom(size_t p) const { return t_.find_first_not_of(' ', p) == std::string::npos; }
  void Blank(size_t from, size_t count) {
    for (size_t i = from; i < t_.size() && i < from + count; ++i) t_[i] = ' ';
  }
  // Decimal number at p after blanks (digits only; 0 when there is none); *end gets the
  // position after its digits.
  long NumberAt(size_t p, size_t* end = nullptr) const {
    while (p < t_.size() && t_[p] == ' ') ++p;
    long value = 0;
    while (p < t_.size() && isdigit(static_cast<unsigned char>(t_[p]))) {
      value = value < kBigNumber ? value * 10 + (t_[p] - '0') : kBigNumber;
      ++p;
    }
    if (end != nullptr) *end = p;
    return value;
  }
  // Takes any fragment, even one letter, and the first match wins: "MA" gives March. The table is
  // upper case, so the text must be too.
  static int MonthContaining(const std::string& part) {
    if (part.empty()) return 0;
    for (int m = 0; m < 12; ++m)
      if (strstr(kMonths[m], part.c_str()) != nullptr) return m + 1;
    return 0;
  }

  void CountDelimiters() {
    for (char c : t_) {
      dots_ += c == '.';
      colons_ += c == ':';
      hyphens_ += c == '-';
      slashes_ += c == '/';
    }
    // Backslashes stand in for slashes only when there is no real slash.
    if (slashes_ == 0)
      for (char c : t_) slashes_ += c == '\\';
  }

  void TimeOfDay() {
    // Two colons are read as a fixed HH:MM:SS layout: the hour starts two characters before the
    // first colon and the seconds four after it. In "9:05:07" the start is held at 0. A single
    // colon yields no time.
    if (colons_ == 2) {
      size_t c = t_.find(':');
      size_t start = c >= 2 ? c - 2 : 0;
      fields_.hour = NumberAt(start);
      fields_.minute = NumberAt(c + 1);
      fields_.second = NumberAt(c + 4);
      Blank(start, 8);
    } else if (colons_ > 2) {
      size_t last = t_.rfind(':');
      size_t before = t_.rfind(':', last - 1);
      size_t second_end = 0, minute_end = 0;
      fields_.second = NumberAt(last + 1, &second_end);
      fields_.minute = NumberAt(before + 1, &minute_end);
      size_t hour_start = before;
      while (hour_start > 0 && isdigit(static_cast<unsigned char>(t_[hour_start - 1]))) --hour_start;
      fields_.hour = NumberAt(hour_start);
      Blank(hour_start, before - hour_start + 1);
      Blank(before + 1, minute_end - before - 1);
      Blank(last, second_end - last);
    }
  }

  void Words() {
    for (size_t i = 0; i < t_.size();) {
      char c = t_[i];
      if (isdigit(static_cast<unsigned char>(c)) || strchr("/.: -", c) != nullptr) {
        ++i;
        continue;
      }
      size_t word_end = t_.find(' ', i);
      if (word_end == std::string::npos) word_end = t_.size();
      std::string word = t_.substr(i, word_end - i);
      bool week_day = false;
      // The word is looked for inside the day names, so "TUES" matches, and so does the "T" left
      // from "2023-12-25T10:00:00". Such words are dropped without a trace.
      for (const char* name : kWeekDays) week_day = week_day || strstr(name, word.c_str()) != nullptr;
      // Once a month is known, later words are blanked as unrecognized.
      int month = !week_day && fields_.month == 0 ? MonthOfWord(word) : 0;
      if (month == 0) {
        if (!week_day && (RAS1_Sync(&time_string_trace) & RAS1_DETAIL))
          RAS1_Printf(&time_string_trace, __LINE__, "Remove unrecognized text [%s]\n", word.c_str());
        Blank(i, word.size());
        i = word_end;
        continue;
      }
      fields_.month = month;
      const char* name = kMonths[month - 1];
      // Only a word longer than the full name loses the whole name at once: "DECEMBER25" leaves
      // "25". Otherwise three letters go, and what remains, such as "MBER" of "DECEMBER", is
      // scanned again and discarded.
      size_t prefix = (word.size() > strlen(name) && word.compare(0, strlen(name), name) == 0)
                          ? strlen(name) : 3;
      size_t after = i + prefix;
      Blank(i, prefix);
      // Removes one joining character, such as the hyphen of "DEC-25".
      if (after < word_end && !isdigit(static_cast<unsigned char>(t_[after]))) Blank(after++, 1);
      size_t p = after;
      while (p < word_end && t_[p] == ' ') ++p;
      size_t digits = p;
      while (digits < word_end && isdigit(static_cast<unsigned char>(t_[digits]))) ++digits;
      // Longer runs are not days: the 2023 of "DEC-2023" stays for NumbersAfterMonthName.
      if (digits - p >= 1 && digits - p <= 2) {
        fields_.day = NumberAt(p);
        Blank(p, digits - p);
      }
      // Resumes behind the month, not at the word's end, so the rest of the word is examined too.
      i = after;
    }

    if (fields_.month != 0) {
      NumbersAfterMonthName();
    } else if (!IsBlankFrom(0)) {
      size_t start = t_.find_first_not_of(' ');
      size_t end = 0;
      long number = NumberAt(start, &end);
      // Without a month name, a leading number above 31 must be the year. It is blanked here, and
      // NumericDate picks it up from fields_.year.
      if (number > 31) {
        fields_.year = number;
        Blank(start, end - start);
      }
    }
    // A day and month alone, as in "5 MARCH", get the current local year. Any character still left
    // over blocks this.
    if (IsBlankFrom(0) && fields_.month != 0 && fields_.day != 0 && fields_.year == 0) {
      struct timespec now = xdpudp::internal::Now();
      struct tm local {};
      localtime_r(&now.tv_sec, &local);
      fields_.year = local.tm_year + 1900;
    }
  }

  // A word naming a month: one of more than three characters that occurs inside a month
  // name or starts with a month's first three letters, or exactly those three letters.
  static int MonthOfWord(const std::string& word) {
    if (word.size() < 3) return 0;
    for (int m = 0; m < 12; ++m) {
      bool inside = word.size() > 3 && strstr(kMonths[m], word.c_str()) != nullptr;
      if (inside || word.compare(0, 3, kMonths[m], 3) == 0) return m + 1;
    }
    return 0;
  }

  // With a month named, the numbers left give what the name did not: in order, a number
  // of one or two digits up to 31 is the day, a number above 31 the year.
  void NumbersAfterMonthName() {
    for (size_t p = 0; p < t_.size();) {
      if (!isdigit(static_cast<unsigned char>(t_[p]))) {
        ++p;
        continue;
      }
      size_t end = 0;
      long number = NumberAt(p, &end);
      // For "25-DEC-2023", 25 becomes the day here and 2023 the year below. A number that fits
      // neither stays in the text.
      if (fields_.day == 0 && end - p <= 2 && number >= 1 && number <= 31) {
        fields_.day = number;
        Blank(p, end - p);
      } else if (fields_.year == 0 && number > 31) {
        fields_.year = number;
        Blank(p, end - p);
      }
      p = end;
    }
  }

  void NumericDate() {
    size_t start = t_.find_first_not_of(' ');
    if (start == std::string::npos) return;
    size_t first = t_.find_first_of("/\\.-", start);
    if (first == std::string::npos) return;
    char delimiter = t_[first];
    bool year_before = fields_.year != 0;
    // A leading '-' follows a year blanked before (it is the first delimiter); otherwise
    // it is a sign, skipped.
    if (delimiter == '-' && first == start && !year_before) {
      first = t_.find('-', start + 1);
      if (first == std::string::npos) return;
    }
    // Only a repeat of the same delimiter counts as the second one.
    size_t second = t_.find(delimiter, first + 1);
    long i = year_before ? fields_.year : NumberAt(start);
    // The year now lives in i. Clearing the field lets the all-zero test further down accept
    // "2023-12-25", which arrives here as "-12-25" with the year already set.
    if (year_before && fields_.day == 0) fields_.year = 0;
    long j = NumberAt(first + 1);
    long k = second != std::string::npos ? NumberAt(second + 1) : 0;
    auto part = [&](size_t from, size_t to) {
      std::string s = t_.substr(from, to == std::string::npos ? std::string::npos : to - from);
      size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
      return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    // NumberAt gives 0 for letters, so a zero marks the part that may hold a month name.
    if (i == 0 || j == 0 || k == 0) {
      if (i == 0) {
        fields_.month = MonthContaining(part(start, first));
        fields_.day = j;
        fields_.year = k;
      } else if (j == 0) {
        fields_.month = MonthContaining(part(first + 1, second));
        // Above 31 the first number is the year: "2023/DEC/25" against "25/DEC/2023".
        if (i > 31) {
          fields_.year = i;
          fields_.day = k;
        } else {
          fields_.day = i;
          fields_.year = k;
        }
      } else {
        fields_.year = i;
        fields_.day = 0;
        if (second != std::string::npos) fields_.month = MonthContaining(part(second + 1, std::string::npos));
      }
    }
    // Reached with nothing set when all three parts were numbers; their order is then judged by
    // size.
    if (fields_.month == 0 && fields_.day == 0 && fields_.year == 0) {
      if (i < 32) {
        // Two-digit years at the end fall in the 2000s: 23 becomes 2023 and 99 becomes 2099.
        fields_.year = k < 100 ? k + 2000 : k;
        // Up to 12 the first number is the month, so 12/11/2023 is 11 December; 13 to 31 make it
        // the day, as in 25.12.2023.
        if (i < 13) {
          fields_.month = i;
          fields_.day = j;
        } else {
          fields_.day = i;
          fields_.month = j;
        }
      } else {
        fields_.year = i;
        fields_.month = j;
        fields_.day = k;
      }
    }
  }

  // Shrinks to blanks as parts are used, but never changes length.
  std::string t_;
  Fields fields_;
  int dots_ = 0, colons_ = 0, hyphens_ = 0, slashes_ = 0;
};

}  // namespace

// Null gives null, while blank text gives a stamp of sixteen zeros. The stamp is in storage from
// QAV0_GetStorage.
char* QAV0_StringToQuendalTime(const char* text) {
  if (text == nullptr) return nullptr;
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  size_t start = upper.find_first_not_of(' ');
  Fields f = Parser(start == std::string::npos ? std::string() : upper.substr(start)).Run();

  // Stamps hold years since 1900: 2023 becomes 123, while a year given as 95 stays 95 and so means
  // 1995.
  if (f.year > 1900) f.year -= 1900;
  // A field that does not fit its digits counts as not found.
  if (f.year > 999) f.year = 0;
  // The precision in the format below is a minimum, not a limit, so a wider value would shift all
  // digits after it. Only the width is checked here.
  for (long* two_digits : {&f.month, &f.day, &f.hour, &f.minute, &f.second})
    if (*two_digits > 99) *two_digits = 0;

  auto* stamp = static_cast<char*>(QAV0_GetStorage(20));
  if (stamp == nullptr) return nullptr;
  snprintf(stamp, 20, "%3.3ld%2.2ld%2.2ld%2.2ld%2.2ld%2.2ld000", f.year, f.month, f.day, f.hour,
           f.minute, f.second);
  return stamp;
}
