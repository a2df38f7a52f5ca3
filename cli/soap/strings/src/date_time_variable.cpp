/*
 * Replaces a variable between two dollar signs, made of two-letter tokens, with digits of the
 * local time. parseDateTimeVariable finds the dollar signs, has FieldOf turn the pairs between
 * them into field codes and stores codes and position in a record. insertDateTimeValue rebuilds
 * the text from that record, so it needs the same source that was parsed. A start of -1 in the
 * record means that there is nothing to replace.
 */
#include <cctype>
#include <cstdio>
#include <cstring>

#include "qsoapstrings/date_time.h"

namespace {

constexpr int kMaxFields = 6;

// The previous field matters only for mm: yymm gives a month, hhmm a minute, and mm at the start
// or after dd sets malformed. An unrecognised pair such as zz is merely unknown, and the parser
// goes on.
unsigned char FieldOf(char first, char second, unsigned char previous, bool* malformed) {
  const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(first)));
  const char b = static_cast<char>(std::tolower(static_cast<unsigned char>(second)));
  if (a == 'y' && b == 'y') return WSQL_FIELD_YEAR;
  if (a == 'd' && b == 'd') return WSQL_FIELD_DAY;
  if (a == 'h' && b == 'h') return WSQL_FIELD_HOUR;
  if (a == 'm' && b == 'i') return WSQL_FIELD_MINUTE;
  if (a == 'm' && b == 'o') return WSQL_FIELD_MONTH;
  if (a == 's' && b == 's') return WSQL_FIELD_SECOND;
  if (a == 'm' && b == 'm') {
    // Month after a year, minute after an hour; anywhere else it cannot be told.
    if (previous == WSQL_FIELD_YEAR) return WSQL_FIELD_MONTH;
    if (previous == WSQL_FIELD_HOUR) return WSQL_FIELD_MINUTE;
    *malformed = true;
  }
  return WSQL_FIELD_UNKNOWN;
}

}  // namespace

int parseDateTimeVariable(const char* text, WSQL_DateTimeVar* variable) {
  *variable = WSQL_DateTimeVar{};
  // Set before the first exit, so that after a return of 5 insertDateTimeValue copies the source
  // unchanged.
  variable->start = -1;
  if (text == nullptr) return 5;
  const char* first = std::strchr(text, '$');
  const char* second = first != nullptr ? std::strchr(first + 1, '$') : nullptr;
  // Indexes are 16-bit: a variable further in is no variable.
  if (second == nullptr || second - text >= 0x7FFF) return 5;
  variable->start = static_cast<int16_t>(first - text);
  // One past the closing dollar sign: in ab$yymmdd$cd the signs are at 2 and 9, so start is 2 and
  // end is 10. The limit above keeps this sum at 32767 or less.
  variable->end = static_cast<int16_t>(second - text + 1);
  const char* at = first + 1;
  for (int field = 0; field < kMaxFields; ++field, at += 2) {
    if (at[0] == '$') {
      variable->end = static_cast<int16_t>(at - text + 1);
      return 0;
    }
    // A pair that would take in the closing dollar sign: an odd number of characters,
    // which would otherwise be read on past the variable.
    if (at[0] == '\0' || at[1] == '\0' || at + 1 == second) return 6;
    bool malformed = false;
    const unsigned char previous =
        field > 0 ? variable->fields[field - 1] : static_cast<unsigned char>(WSQL_FIELD_UNKNOWN);
    variable->fields[field] = FieldOf(at[0], at[1], previous, &malformed);
    if (malformed) return 6;
    ++variable->count;
  }
  // Six pairs were read. Text between them and the closing dollar sign is not examined, but end
  // already lies behind that sign, so the insertion drops it.
  return 0;
}

int insertDateTimeValue(const char* source, std::string* target, const WSQL_DateTimeVar& variable) {
  target->clear();
  if (source == nullptr) return 0;
  const size_t length = std::strlen(source);
  // A start beyond this source's end is treated like no variable, which keeps the assign below
  // within the text.
  if (variable.start < 0 || static_cast<size_t>(variable.start) > length) {
    target->assign(source, length);
    return 0;
  }
  target->assign(source, static_cast<size_t>(variable.start));
  struct tm now {};
  // The result can be ignored because the record is cleared when no local time is known; yymmdd
  // then gives 000100.
  WSQL_localTime(&now);
  const int count = variable.count < kMaxFields ? variable.count : kMaxFields;
  for (int i = 0; i < count; ++i) {
    int value = -1;
    switch (variable.fields[i]) {
      case WSQL_FIELD_YEAR:
        // tm_year counts from 1900: 125 becomes 2025 and is written as 25.
        value = (now.tm_year + 1900) % 100;
        break;
      case WSQL_FIELD_MONTH:
        value = now.tm_mon + 1;
        break;
      case WSQL_FIELD_DAY:
        value = now.tm_mday;
        break;
      case WSQL_FIELD_HOUR:
        value = now.tm_hour;
        break;
      case WSQL_FIELD_MINUTE:
        value = now.tm_min;
        break;
      case WSQL_FIELD_SECOND:
        value = now.tm_sec;
        break;
      default:
        break;  // an unknown field writes nothing
    }
    if (value < 0) continue;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", value % 100);
    target->append(digits);
  }
  const size_t end = static_cast<size_t>(variable.end);
  // An end at or past the source's length leaves no tail to append, and the check avoids forming a
  // pointer beyond the text.
  if (end < length) target->append(source + end);
  return 0;
}
