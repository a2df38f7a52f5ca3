#include "column_values.h"

#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "xdpudp/threads.h"

namespace qavengine::odbc {
namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The digits of the leading number with its sign; empty when there is none.
std::string_view LeadingNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  size_t start = at;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  size_t digits = at;
  while (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) ++at;
  if (at == digits) return {};
  return text.substr(start, at - start);
}

template <typename Integer>
Integer ReadHeld(std::string_view text, bool* held) {
  *held = false;
  std::string_view number = LeadingNumber(text);
  if (number.empty()) return 0;
  bool negative = number.front() == '-';
  if (number.front() == '+' || negative) number.remove_prefix(1);
  // Digits as an unsigned magnitude first, so that the bound is known without overflow.
  uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), magnitude);
  (void)end;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<Integer>::max());
  if (error == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0)) {
    *held = true;
    return negative ? std::numeric_limits<Integer>::min() : std::numeric_limits<Integer>::max();
  }
  if (negative) return static_cast<Integer>(-static_cast<int64_t>(magnitude - 1) - 1);
  return static_cast<Integer>(magnitude);
}

}  // namespace

int MatchColumn(std::string* column, int position, const std::vector<AttributeName>& attributes) {
  bool startsWithDigit = !column->empty() && isdigit(static_cast<unsigned char>((*column)[0]));
  bool substituted = false;
  for (size_t i = 0; i < attributes.size(); ++i) {
    const AttributeName& a = attributes[i];
    if (EqualNoCase(a.name, *column)) return static_cast<int>(i);
    if (startsWithDigit && !a.hasValue) {
      bool held = false;
      if (ReadInteger32(*column, &held) == position) return static_cast<int>(i);
    }
    if (!substituted && a.name.find('_') != std::string_view::npos) {
      substituted = true;
      QAV0_SubValidNameCharacter(column->data());
      if (EqualNoCase(a.name, *column)) return static_cast<int>(i);
    }
  }
  return -1;
}

int32_t ReadInteger32(std::string_view text, bool* held) { return ReadHeld<int32_t>(text, held); }

int64_t ReadInteger64(std::string_view text, bool* held) { return ReadHeld<int64_t>(text, held); }

double ReadDecimal(std::string_view text) {
  if (text.find('.') == std::string_view::npos) {
    bool held = false;
    return static_cast<double>(ReadInteger64(text, &held));
  }
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  text.remove_prefix(at);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  (void)end;
  if (error != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

const char* SqlTypeName(int sqlType) {
  switch (sqlType) {
    case SQL_CHAR:
      return "SQL_CHAR";
    case SQL_VARCHAR:
      return "SQL_VARCHAR";
    case SQL_LONGVARCHAR:
      return "SQL_LONGVARCHAR";
    case SQL_WCHAR:
      return "SQL_WCHAR";
    case SQL_WVARCHAR:
      return "SQL_WVARCHAR";
    case SQL_WLONGVARCHAR:
      return "SQL_WLONGVARCHAR";
    default:
      return "Unknown";
  }
}

bool IsCharacterType(int sqlType) { return strcmp(SqlTypeName(sqlType), "Unknown") != 0; }

}  // namespace qavengine::odbc
