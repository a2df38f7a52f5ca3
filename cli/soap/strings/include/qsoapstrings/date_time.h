// Date-time variables (a text between two dollar signs, such as $yymmdd$, that stands for
// the current local date and time), the hub's 16-character time stamp, and the one local
// clock they read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// Field codes of a date-time variable.
enum WSQL_DateTimeField : unsigned char {
  WSQL_FIELD_UNKNOWN = 0,
  WSQL_FIELD_YEAR = 1,
  WSQL_FIELD_MONTH = 2,
  WSQL_FIELD_DAY = 3,
  WSQL_FIELD_HOUR = 4,
  WSQL_FIELD_MINUTE = 5,
  WSQL_FIELD_SECOND = 6,
};

// What parseDateTimeVariable read of a text.
struct WSQL_DateTimeVar {
  int16_t count;  // two-character fields read, 0 to 6
  int16_t start;  // index of the first dollar sign, -1 without a variable
  int16_t end;    // index just behind the closing dollar sign
  unsigned char fields[6];
};

// 0 when a variable was found and read; 5 when the text has no pair of dollar signs (start
// is then -1); 6 when the variable is malformed: "mm" where it follows neither a year nor
// an hour, or an odd number of characters between the dollar signs within the six fields.
int parseDateTimeVariable(const char* text, WSQL_DateTimeVar* variable);

// The source with its variable replaced by the current local date and time, into target
// (replacing what it held). 0.
int insertDateTimeValue(const char* source, std::string* target, const WSQL_DateTimeVar& variable);

// Writes the current local time stamp: 16 digits and a NUL (buffer of at least 17).
void genTimeStamp(char* buffer);

// Copies the broken-down local time into target (size bytes), or clears target for none.
void WSQL_copyLocalTime(struct tm* target, const struct tm* local, size_t size);

// The clock that gives the current local time: true with *now filled, false when the
// platform gives none. WSQL_setLocalClock replaces it (null: the system's clock again);
// tests set a fixed day.
using WSQL_LocalClock = bool (*)(struct tm* now);
void WSQL_setLocalClock(WSQL_LocalClock clock);
// The current local time from that clock; false (and *now cleared) when it gives none.
bool WSQL_localTime(struct tm* now);
