// What one collection does with a column: which attribute its name selects, its value in
// UTF-8, and its text read as a number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qavengine::odbc {

// An attribute as the matching sees it.
struct AttributeName {
  std::string_view name;
  bool hasValue;  // filled already in this row
};

// The index of the attribute the column fills, or -1. column is the column's name as the
// collection keeps it: the first comparison with a name holding "_" replaces its invalid
// characters by "_" for the rest of the collection. position counts from 1.
int MatchColumn(std::string* column, int position, const std::vector<AttributeName>& attributes);

// The leading decimal number of a text (blanks and a sign before it), held to the 32-bit
// range; held is set when it was.
int32_t ReadInteger32(std::string_view text, bool* held);
int64_t ReadInteger64(std::string_view text, bool* held);
// A text with "." as a floating-point number, otherwise as an integer; 0 for no number.
double ReadDecimal(std::string_view text);

// The trace name of an SQL type: "SQL_CHAR" ... or "Unknown".
const char* SqlTypeName(int sqlType);
bool IsCharacterType(int sqlType);

}  // namespace qavengine::odbc
