// The test of one file name against the brace patterns of a file path, and the
// values (sequence numbers, dates, hexadecimal log times) by which matching files are
// ordered.
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fileprovider_trace.h"
#include "xdpudp/decimal_prefix.h"
#include "xdpudp/file_spec_control.h"
#include "xdpudp/model.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB check_trace = {"file_pattern_check", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr const char* kMonthNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr int kLongNumericPattern = 20;

bool IsDateSeparator(char c) { return c == ':' || c == '-' || c == '/' || c == '\\'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAnyPosition(char c) { return c == '?' || c == '$'; }

// Position of the month name in text, without regard to case: its number 1 to 12, or 0.
int MonthFromName(std::string_view text) {
  for (int month = 0; month < 12; ++month) {
    for (size_t at = 0; at + 3 <= text.size(); ++at) {
      bool same = true;
      for (size_t i = 0; i < 3 && same; ++i)
        same = std::toupper(static_cast<unsigned char>(text[at + i])) == kMonthNames[month][i];
      if (same) return month + 1;
    }
  }
  return 0;
}

// Digits from the start of text, as strtoll reads them; nothing past 64 bits (and, unlike
// strtoll, nothing without digits, which the callers count as 0).
std::optional<int64_t> DecimalPrefix(std::string_view text) {
  std::optional<int64_t> value = xdpudp::ReadDecimalPrefix(text);
  if (!value.has_value()) {
    // No digits at all reads as 0; only a number too long for 64 bits is refused.
    size_t i = 0;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '-' || text[i] == '+'))
      ++i;
    if (i >= text.size() || !IsDigit(text[i])) return 0;
  }
  return value;
}

// The first eight characters as a 32-bit hexadecimal number (as far as they are digits).
int64_t HexTime(std::string_view text) {
  uint32_t value = 0;
  for (size_t i = 0; i < text.size() && i < 8 && std::isxdigit(static_cast<unsigned char>(text[i]));
       ++i) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    value = value * 16 + static_cast<uint32_t>(IsDigit(c) ? c - '0' : c - 'a' + 10);
  }
  return value;
}

std::string_view Slice(std::string_view text, size_t offset, size_t length) {
  if (offset >= text.size()) return {};
  return text.substr(offset, length);
}

// What the flags of earlier patterns carry into later ones.
struct CheckFlags {
  bool date = false;
  bool monthName = false;
  bool interspersed = false;
  bool anyPosition = false;
  int month = 0;
};

// Outcome of one pattern at one shift.
enum class Fit { kFits, kRetryOrFail, kPassOver };

void Classify(std::string_view pattern, std::string_view substring, CheckFlags& flags) {
  bool year = pattern.find('Y') != std::string_view::npos;
  bool month = pattern.find('M') != std::string_view::npos;
  bool day = pattern.find('D') != std::string_view::npos;
  if (year && month && day) {
    flags.date = true;
    if (pattern.find("MMM") != std::string_view::npos) {
      if (int number = MonthFromName(substring); number > 0) {
        flags.month = number;
        flags.monthName = true;
      }
    }
    return;
  }
  size_t firstHash = pattern.find('#');
  size_t firstAny = pattern.find('?');
  if (firstAny == std::string_view::npos) firstAny = pattern.find('$');
  if (firstHash == std::string_view::npos || firstAny == std::string_view::npos) return;
  if (firstAny < firstHash) {
    if (pattern.find_first_of("?$", firstHash + 1) != std::string_view::npos)
      flags.interspersed = true;
  } else {
    size_t lastHash = pattern.rfind('#');
    size_t between = pattern.find_first_of("?$", firstHash + 1);
    if (between != std::string_view::npos && between < lastHash) flags.interspersed = true;
  }
}

// The digit check over the pattern positions from the numeric offset up to the numeric
// length (the bound is the length, not offset plus length); true when it reached it.
bool DigitsFit(const FilePatternInfo& info, std::string_view pattern, std::string_view substring,
               const CheckFlags& flags) {
  for (int position = info.FileSpecNumericOffset; position < info.FileSpecNumericLength;
       ++position) {
    size_t at = static_cast<size_t>(position);
    if (at >= substring.size()) return false;
    char expected = at < pattern.size() ? pattern[at] : '\0';
    if (flags.interspersed && IsAnyPosition(expected)) continue;
    char c = substring[at];
    if (IsDigit(c)) continue;
    if (flags.date && (flags.monthName || IsDateSeparator(c))) continue;
    if (expected == '$') continue;
    return false;
  }
  return true;
}

// The value of a date field: the digits of the field, or nothing when the field is absent.
int64_t DateField(std::string_view field) {
  std::optional<int64_t> value = DecimalPrefix(field.substr(0, 11));
  return value.value_or(0);
}

// The date fields the date patterns of one name have given so far; a date split over
// several patterns ({YYYY}{MM}) orders by all of them together, not by its last part.
struct DateParts {
  std::optional<int64_t> year;
  std::optional<int64_t> month;
  std::optional<int64_t> day;

  bool Any() const { return year.has_value() || month.has_value() || day.has_value(); }
  void Merge(const DateParts& later) {
    if (later.year.has_value()) year = later.year;
    if (later.month.has_value()) month = later.month;
    if (later.day.has_value()) day = later.day;
  }
  int64_t Value() const {
    return year.value_or(0) * 100000 + month.value_or(0) * 1000 + day.value_or(0);
  }
};

// The value of a pattern that fits its digits; kRetryOrFail for a month or day outside its
// range, kPassOver for a number too long for its pattern. A date pattern also gives its
// fields in *date.
Fit PatternValue(const FileSpecControlBlock& block, const FilePatternInfo& info,
                 std::string_view pattern, std::string_view substring, const CheckFlags& flags,
                 int64_t* value, DateParts* date) {
  size_t offset = static_cast<size_t>(info.FileSpecNumericOffset);
  size_t length = static_cast<size_t>(info.FileSpecNumericLength);
  if (block.SarvikLogTime != 0) {
    *value = HexTime(Slice(substring, offset, length));
    return Fit::kFits;
  }
  // The numeric field: the pattern positions from the numeric offset on.
  std::string_view field = Slice(pattern, offset, length);
  if (field.find_first_of("YMD") == std::string_view::npos) {
    std::optional<int64_t> number;
    if (flags.interspersed) {
      std::string digits;
      for (size_t at = offset;
           at < pattern.size() && at < substring.size() && digits.size() < length; ++at)
        if (pattern[at] == '#' && IsDigit(substring[at])) digits += substring[at];
      number = DecimalPrefix(digits);
    } else {
      number = DecimalPrefix(Slice(substring, offset, length));
    }
    if (!number.has_value() || (*number < 0 && length >= kLongNumericPattern)) {
      FILE_ERROR(check_trace,
                 "Warning: Obtained invalid file numeric value %lld, numeric pattern "
                 "<%s> is too long\n",
                 static_cast<long long>(number.value_or(-1)), info.FilePatternSpec);
      return Fit::kPassOver;
    }
    *value = *number;
    return Fit::kFits;
  }
  auto fieldOf = [&](char letter) {
    size_t first = field.find(letter);
    if (first == std::string_view::npos) return std::string_view{};
    size_t size = 0;
    for (char c : field) size += c == letter;
    return Slice(substring, offset + first, size);
  };
  std::string_view yearText = fieldOf('Y');
  std::string_view monthText = fieldOf('M');
  std::string_view dayText = fieldOf('D');
  int64_t year = DateField(yearText);
  if (yearText.size() == 2) year += year < 70 ? 2000 : 1900;
  int64_t month = flags.monthName ? flags.month : DateField(monthText);
  if ((!monthText.empty() || flags.monthName) && (month < 1 || month > 12)) {
    FILE_DETAIL(check_trace, "invalid Month value %lld in <%.*s>\n", static_cast<long long>(month),
                static_cast<int>(substring.size()), substring.data());
    return Fit::kRetryOrFail;
  }
  int64_t day = DateField(dayText);
  if (!dayText.empty() && (day < 1 || day > 31)) {
    FILE_DETAIL(check_trace, "invalid Day value %lld in <%.*s>\n", static_cast<long long>(day),
                static_cast<int>(substring.size()), substring.data());
    return Fit::kRetryOrFail;
  }
  if (!yearText.empty()) date->year = year;
  if (!monthText.empty() || flags.monthName) date->month = month;
  if (!dayText.empty()) date->day = day;
  *value = date->Value();
  return Fit::kFits;
}

void CopySubstring(char* out, std::string_view text) {
  size_t length = text.size() < QAVP_FILE_NAME_SUBSTRING_SIZE - 1
                      ? text.size()
                      : QAVP_FILE_NAME_SUBSTRING_SIZE - 1;
  if (length > 0) memcpy(out, text.data(), length);
  out[length] = '\0';
}

}  // namespace

int QAVP_CheckFilePattern(FileSpecControlBlock* block, const char* fileName, const char* keepName,
                          char* substring, char** testName, int64_t* value) {
  if (block == nullptr || fileName == nullptr || substring == nullptr || testName == nullptr ||
      value == nullptr)
    return 0;
  if (*testName != keepName) QAV0_FreeStorage(testName);
  *testName = xdpudp::file::CopyText(fileName);
  auto fail = [&]() {
    if (*testName != keepName) QAV0_FreeStorage(testName);
    *testName = nullptr;
    return 0;
  };
  std::string_view name = fileName;
  CheckFlags flags;
  DateParts nameDate;
  int shift = 0;
  size_t position = static_cast<size_t>(block->PrefixLength);
  *value = 0;
  substring[0] = '\0';
  const FilePatternInfo* info = block->pFirstPattern;
  while (info != nullptr && shift <= block->AnyCharCount) {
    std::string_view pattern = info->FilePatternSpec != nullptr ? info->FilePatternSpec : "";
    std::string_view text = Slice(name, position + static_cast<size_t>(shift),
                                  static_cast<size_t>(info->FileSpecLength));
    CopySubstring(substring, text);
    *value = 0;
    if (info->FileSpecAnyCharLength > 0) flags.anyPosition = true;
    bool last = info->pNext == nullptr;
    bool canShift = shift < block->AnyCharCount && flags.anyPosition;

    Fit fit = Fit::kPassOver;
    int64_t patternValue = 0;
    DateParts patternDate;
    if (info->FileSpecNumericLength > 0) {
      Classify(pattern, text, flags);
      if (!DigitsFit(*info, pattern, text, flags) && block->SarvikLogTime == 0)
        fit = Fit::kRetryOrFail;
      else
        fit = PatternValue(*block, *info, pattern, text, flags, &patternValue, &patternDate);
    } else if (last) {
      return 1;
    }

    if (fit == Fit::kRetryOrFail) {
      if (canShift) {
        ++shift;
        continue;
      }
      return fail();
    }
    if (fit == Fit::kPassOver && canShift) {
      ++shift;
      continue;
    }
    // Advance to the next pattern; a passed-over pattern counts 0.
    *value = fit == Fit::kFits ? patternValue : 0;
    if (fit == Fit::kFits && patternDate.Any()) {
      nameDate.Merge(patternDate);
      *value = nameDate.Value();
    }
    position += static_cast<size_t>(info->FileSpecLength + info->NonPatternLength -
                                    info->FileSpecAnyCharLength);
    if (last) return 1;
    shift = 0;
    info = info->pNext;
  }
  return fail();
}
