#include "values.h"

#include <cctype>
#include <cstring>

namespace qlbtool {

namespace {

const unsigned char* const kNoData = reinterpret_cast<const unsigned char*>(0xFBFBFBFBu);

bool IsIn(int type, std::initializer_list<int> types) {
  for (int t : types)
    if (t == type) return true;
  return false;
}

bool CharacterType(int type) {
  return IsIn(type, {448, 449, 452, 453, 1010, 1011, 1014, 1015, 1018, 1019, 1022, 1023});
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

void BigEndianBoolean(int64_t value, unsigned char target[8], int maxLength) {
  const int length = maxLength < 8 ? (maxLength < 0 ? 0 : maxLength) : 8;
  std::memset(target, 0, 8);
  if (length > 0) target[length - 1] = static_cast<unsigned char>(value);
}

// Stores a number by type; false when it does not fit or the type takes none.
bool StoreNumber(int64_t value, unsigned char target[8], int type, int maxLength) {
  std::memset(target, 0, 8);
  switch (type) {
    case 2: {
      if (value < 0 || value > 65535) return false;
      const uint16_t v = static_cast<uint16_t>(value);
      std::memcpy(target, &v, 2);
      return true;
    }
    case 3: {
      if (value < -128 || value > 255) return false;
      target[0] = static_cast<unsigned char>(value);
      return true;
    }
    case 4:
    case 6: {
      if (value < INT32_MIN || value > static_cast<int64_t>(UINT32_MAX)) return false;
      const uint32_t v = static_cast<uint32_t>(value);
      std::memcpy(target, &v, 4);
      return true;
    }
    case 496:
    case 497: {
      if (value < INT32_MIN || value > INT32_MAX) return false;
      const int32_t v = static_cast<int32_t>(value);
      std::memcpy(target, &v, 4);
      return true;
    }
    case 500:
    case 501: {
      if (value < -32768 || value > 32767) return false;
      const int16_t v = static_cast<int16_t>(value);
      std::memcpy(target, &v, 2);
      return true;
    }
    case 1004:
      if (value != 0 && value != 1) return false;
      BigEndianBoolean(value, target, maxLength);
      return true;
    default:
      return false;
  }
}

}  // namespace

bool NullableType(int sqlType) {
  return IsIn(sqlType, {449, 453, 497, 501, 1011, 1015, 1019, 1023});
}

int32_t ConvertParameterValue(const std::string& text, unsigned char target[8], int sqlType,
                              int maxLength) {
  bool outOfRange = false;
  std::memset(target, 0, 8);
  if (text.size() >= 2 && (text[1] == 'x' || text[1] == 'X')) {
    unsigned char bytes[8] = {};
    size_t count = 0;
    const std::string digits = text.substr(2);
    for (size_t i = 0; i < digits.size(); i += 2) {
      const int high = HexDigit(digits[i]);
      const int low = i + 1 < digits.size() ? HexDigit(digits[i + 1]) : 0;
      if (count >= 8) {
        outOfRange = true;
        break;
      }
      bytes[count++] = static_cast<unsigned char>(high * 16 + low);
    }
    if (static_cast<int>(count) > maxLength) outOfRange = true;
    if (IsIn(sqlType, {2, 496, 497, 500, 501})) {
      int64_t value = 0;
      if (digits.size() == 1) {
        value = HexDigit(digits[0]);
      } else {
        for (size_t i = 0; i < count; ++i) value = value * 256 + bytes[i];
      }
      if (!outOfRange && !StoreNumber(value, target, sqlType, maxLength)) return kValueWrongType;
    } else {
      const int length = maxLength < 8 ? (maxLength < 0 ? 0 : maxLength) : 8;
      if (sqlType == 1004) {
        int64_t value = 0;
        for (int i = 0; i < length; ++i) value = value * 256 + bytes[i];
        if (value != 0 && value != 1) return kValueWrongType;
      }
      std::memset(target, CharacterType(sqlType) ? ' ' : 0, 8);
      std::memcpy(target, bytes, static_cast<size_t>(length) < count ? length : count);
    }
  } else {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
      negative = true;
      ++i;
    } else if (i < text.size() && text[i] == '+') {
      ++i;
    }
    const std::string digits = text.substr(i);
    int64_t value = 0;
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      outOfRange = true;
    } else {
      value = std::stoll(digits);
      if (negative) value = -value;
      if (value < INT32_MIN || value > static_cast<int64_t>(UINT32_MAX) ||
          (negative && value < INT32_MIN) || (value > INT32_MAX && negative))
        outOfRange = true;
    }
    if (!outOfRange && !StoreNumber(value, target, sqlType, maxLength)) return kValueWrongType;
  }
  return outOfRange ? kValueTruncated : kValueOk;
}

std::string FormatColumn(const ColumnView& column, bool singleColumn) {
  const int printed =
      column.dataLength < 0 ? 0 : (column.dataLength > 1024 ? 1024 : column.dataLength);
  const bool hasData = column.data != nullptr && column.data != kNoData;
  char buffer[64];
  std::string out;
  const int type = column.sqlType;
  if (CharacterType(type)) {
    int width = printed;
    if (IsIn(type, {448, 449, 1010, 1011, 1018, 1019}) && column.maxLength >= 1 &&
        column.maxLength <= 34)
      width = column.maxLength - 2;
    if (width < 0) width = 0;
    std::string text(static_cast<size_t>(width > printed ? width : printed), ' ');
    if (hasData) std::memcpy(text.data(), column.data, static_cast<size_t>(printed));
    out.assign(text, 0, static_cast<size_t>(width));
    out += ' ';
  } else if (IsIn(type, {496, 497, 500, 501, 2})) {
    unsigned char copy[4] = {};
    const int size = type == 496 || type == 497 ? 4 : 2;
    if (hasData)
      std::memcpy(copy, column.data, static_cast<size_t>(printed < size ? printed : size));
    if (size == 4) {
      int32_t v;
      std::memcpy(&v, copy, 4);
      std::snprintf(buffer, sizeof buffer, "%-11d ", v);
    } else if (type == 2) {
      uint16_t v;
      std::memcpy(&v, copy, 2);
      std::snprintf(buffer, sizeof buffer, "%-5u ", static_cast<unsigned>(v));
    } else {
      int16_t v;
      std::memcpy(&v, copy, 2);
      std::snprintf(buffer, sizeof buffer, "%-6d ", static_cast<int>(v));
    }
    out = buffer;
  } else {
    // A dump: groups of four bytes as machine-order numbers, eight groups a line.
    std::string copy(static_cast<size_t>(printed), '\0');
    if (hasData) std::memcpy(copy.data(), column.data, copy.size());
    std::string line = "0x";
    int groups = 0;
    for (size_t at = 0; at < copy.size();) {
      const size_t left = copy.size() - at;
      if (left >= 4) {
        uint32_t v;
        std::memcpy(&v, copy.data() + at, 4);
        std::snprintf(buffer, sizeof buffer, "%08x ", v);
        at += 4;
      } else if (left == 3) {
        uint16_t v;
        std::memcpy(&v, copy.data() + at, 2);
        std::snprintf(buffer, sizeof buffer, "%04x%02x ", v,
                      static_cast<unsigned char>(copy[at + 2]));
        at += 3;
      } else if (left == 2) {
        uint16_t v;
        std::memcpy(&v, copy.data() + at, 2);
        std::snprintf(buffer, sizeof buffer, "%04x ", v);
        at += 2;
      } else {
        std::snprintf(buffer, sizeof buffer, "%02x ", static_cast<unsigned char>(copy[at]));
        at += 1;
      }
      line += buffer;
      if (++groups == 8) {
        out += line + "\n";
        line = "  ";
        groups = 0;
      }
    }
    out += line;
  }
  if (singleColumn) out += "\n";
  return out;
}

}  // namespace qlbtool
