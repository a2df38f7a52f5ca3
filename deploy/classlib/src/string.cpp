// QPL::String: construction, access, searches and editing over UTF-16 units.
#include "qpl/string.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "direct_utf8.h"
#include "icu_calls.h"
#include "locale_setup.h"
#include "qlctext/nls2.h"
#include "trace.h"

namespace QPL {
namespace {

// The index of the first zero unit among the first count units, else count; four units
// at a time while none of them is zero.
size_t FirstZeroUnit(const char16_t* units, size_t count) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint64_t word;
    std::memcpy(&word, units + i, sizeof word);
    if (((word - 0x0001000100010001u) & ~word & 0x8000800080008000u) != 0) break;
  }
  while (i < count && units[i] != 0) ++i;
  return i;
}

}  // namespace

namespace {

unsigned int UnitLength(const char16_t* s) {
  unsigned int n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

// ---- Construction and assignment --------------------------------------------------------

String::String() { units_.append(u'\0'); }

String::String(const String& s) : units_(s.units_) {}

String::String(const String& s, unsigned int n) : String() { assign(s, n); }

String::String(const char* s) : String() { assign(s); }

String::String(const char* s, unsigned int n) : String() { assign(s, n); }

String::String(const char16_t* s) : String() { assign(s); }

String::String(String&& s) : units_(std::move(s.units_)) { s.units_.append(u'\0'); }

String::~String() = default;

String& String::operator=(const String& s) {
  if (this != &s) assign(s);
  return *this;
}

String& String::operator=(String&& s) {
  if (this != &s) {
    units_ = std::move(s.units_);
    s.units_.append(u'\0');
  }
  return *this;
}

String& String::operator=(const char16_t* s) { return assign(s); }

String& String::assign(const String& s) {
  if (this != &s) units_ = s.units_;
  return *this;
}

String& String::assign(const String& s, unsigned int n) {
  if (n > s.length()) n = s.length();  // never past the end of s
  return assign(s.getData(), n);
}

String& String::assign(const char16_t* s) {
  if (!s) return clear();
  return assign(s, UnitLength(s));
}

String& String::assign(const char16_t* s, unsigned int n) {
  if (!s) return clear();
  Array<char16_t> units;
  units.reserveCapacity(n + 1);
  units.append(s, n);
  units.append(u'\0');
  units_ = std::move(units);
  return *this;
}

String& String::assign(const char* s, unsigned int n) {
  if (!s) return clear();
  size_t bytes = strnlen(s, n);
  std::string terminated(s, bytes);
  return assign(terminated.c_str());
}

String& String::assign(const char* s) {
  clear();
  if (!s) return *this;
  const size_t n = std::strlen(s) + 1;
  std::u16string direct;
  if (n <= 0xFFFFFFFEu && detail::ProcessTextIsUtf8() &&
      detail::DirectUtf8ToUnits(s, n - 1, direct)) {
    Array<char16_t> units;
    units.reserveCapacity(static_cast<unsigned int>(direct.size() + 1));
    units.append(direct.data(), static_cast<unsigned int>(direct.size()));
    units.append(u'\0');
    units_ = std::move(units);
    return *this;
  }
  NLS2_Locale* loc = locale();
  if (loc == nullptr) return *this;
  // Converted in place: the text, its terminator included, into as many units as it has
  // bytes (no character takes more units than bytes).
  if (n > 0xFFFFFFFEu) return *this;
  Array<char16_t> units;
  units.grow(static_cast<unsigned int>(n));
  int32_t status = 0;
  int32_t written = detail::Icu()->toUtf16(loc, s, static_cast<int32_t>(n), &units[0],
                                           static_cast<int32_t>(n), &status);
  size_t length = 0;
  if (status <= 0 && written > 0) {
    length = static_cast<size_t>(written) < n ? static_cast<size_t>(written) : n - 1;
    // The text ends at its first zero unit: the converted terminator, as a rule.
    length = FirstZeroUnit(units.getData(), length);
  }
  units[static_cast<unsigned int>(length)] = 0;
  units.remove(static_cast<unsigned int>(length + 1), static_cast<unsigned int>(n - length - 1));
  units_ = std::move(units);
  return *this;
}

String& String::clear() {
  units_.clear();
  units_.append(u'\0');
  return *this;
}

// ---- Access -----------------------------------------------------------------------------

void String::outOfBounds(int line) {
  QPL_TRACE_DECLARE();
  RAS1_TRACE(RAS1_ERROR, "IndexOutOfBounds occurred, throwing exception\n");
  throw IndexOutOfBoundsException(line, "qplstr");
}

char16_t String::operator[](unsigned int i) const {
  if (i > length()) outOfBounds(838);
  return units_.getData()[i];
}

char16_t String::operator[](unsigned int i) {
  if (i > length()) outOfBounds(848);
  return units_.getData()[i];
}

// ---- Searches ---------------------------------------------------------------------------

unsigned int String::find(char16_t c, unsigned int pos) const {
  if (pos >= length()) outOfBounds(651);
  const char16_t* data = getData();
  for (unsigned int i = pos; i < length(); ++i)
    if (data[i] == c) return i;
  return NPOS;
}

unsigned int String::find(char c, unsigned int pos) const {
  // Sign extension, as a narrow character widens: 0x80..0xFF become 0xFF80..0xFFFF.
  return find(static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c))), pos);
}

unsigned int String::find(char16_t c, char16_t esc, unsigned int pos) const {
  if (pos >= length()) outOfBounds(678);
  const char16_t* data = getData();
  for (unsigned int i = pos; i < length(); ++i) {
    if (data[i] != c) continue;
    if (i == pos || data[i - 1] != esc) return i;
    unsigned int run = 0;
    for (unsigned int k = i; k > 0 && data[k - 1] == esc; --k) ++run;
    if (run % 2 == 0) return i;
  }
  return NPOS;
}

unsigned int String::find(const String& s, unsigned int pos) const {
  unsigned int n = s.length();
  if (n == 0 || n > length() || pos > length() - n) return NPOS;
  const char16_t* data = getData();
  for (unsigned int i = pos; i + n <= length(); ++i)
    if (std::memcmp(data + i, s.getData(), n * sizeof(char16_t)) == 0) return i;
  return NPOS;
}

unsigned int String::rfind(char16_t c) const {
  const char16_t* data = getData();
  for (unsigned int i = length(); i > 0; --i)
    if (data[i - 1] == c) return i - 1;
  return NPOS;
}

// ---- Editing ----------------------------------------------------------------------------

String& String::append(const String& s) {
  units_.insert(length(), s.getData(), s.length());
  return *this;
}

String& String::append(const String& s, unsigned int n) {
  if (n > s.length()) outOfBounds(495);
  units_.insert(length(), s.getData(), n);
  return *this;
}

String& String::erase(unsigned int pos, unsigned int n) {
  if (n == 0 || static_cast<unsigned long long>(pos) + n > length()) outOfBounds(520);
  units_.remove(pos, n);
  return *this;
}

String& String::erase(unsigned int pos) {
  return erase(pos, pos < length() ? length() - pos : 0);
}

String& String::trim() {
  const char16_t* data = getData();
  unsigned int start = 0, end = length();
  while (start < end && isWhiteSpace(data[start])) ++start;
  while (end > start && isWhiteSpace(data[end - 1])) --end;
  if (start == end) return clear();
  if (start == 0 && end == length()) return *this;
  String kept;
  kept.assign(data + start, end - start);
  return assign(kept);
}

String& String::removeEscapes(char16_t esc) {
  const char16_t* data = getData();
  Array<char16_t> units;
  units.reserveCapacity(length() + 1);
  for (unsigned int i = 0; i < length(); ++i) {
    if (data[i] == esc) {
      if (i + 1 == length()) break;  // a lone escape at the end stands for nothing
      ++i;
    }
    units.append(data[i]);
  }
  units.append(u'\0');
  units_ = std::move(units);
  return *this;
}

String& String::insertEscapes(char16_t esc, const String& specials) {
  const char16_t* data = getData();
  Array<char16_t> units;
  units.reserveCapacity(length() + 1);
  for (unsigned int i = 0; i < length(); ++i) {
    bool special = false;
    for (unsigned int k = 0; k < specials.length(); ++k) special |= specials.getData()[k] == data[i];
    if (special) units.append(esc);
    units.append(data[i]);
  }
  units.append(u'\0');
  units_ = std::move(units);
  return *this;
}

// Case mappings come from ICU's character properties, so that they do not depend on the
// process's C locale. ASCII maps as ICU maps it without asking it: only its letters change.
String& String::toUpper() {
  for (unsigned int i = 0; i < length(); ++i) {
    char16_t unit = units_[i];
    if (unit < 0x80) {
      if (unit >= u'a' && unit <= u'z') units_[i] = static_cast<char16_t>(unit - 0x20);
    } else if (const detail::IcuCalls* icu = detail::Icu()) {
      int32_t mapped = icu->toUpper(unit);
      units_[i] = static_cast<char16_t>(mapped <= 0xFFFF ? mapped : unit);
    }
  }
  return *this;
}

String& String::toLower() {
  for (unsigned int i = 0; i < length(); ++i) {
    char16_t unit = units_[i];
    if (unit < 0x80) {
      if (unit >= u'A' && unit <= u'Z') units_[i] = static_cast<char16_t>(unit + 0x20);
    } else if (const detail::IcuCalls* icu = detail::Icu()) {
      int32_t mapped = icu->toLower(unit);
      units_[i] = static_cast<char16_t>(mapped <= 0xFFFF ? mapped : unit);
    }
  }
  return *this;
}

// ICU's white space among ASCII: tab to carriage return, the four separators and space.
bool String::isWhiteSpace(char16_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  const detail::IcuCalls* icu = detail::Icu();
  return icu && icu->isWhitespace(c);
}

String String::substr(unsigned int pos, unsigned int n) const {
  if (n == 0 || static_cast<unsigned long long>(pos) + n > length()) outOfBounds(626);
  String part;
  part.assign(getData() + pos, n);
  return part;
}

String String::substr(unsigned int pos) const {
  if (pos >= length()) outOfBounds(640);
  return substr(pos, length() - pos);
}

// ---- Static members ---------------------------------------------------------------------

int String::compare(const String& a, const String& b) {
  // By lengths, so that a 0 unit inside a text is a unit like any other.
  unsigned int n = a.length() < b.length() ? a.length() : b.length();
  for (unsigned int i = 0; i < n; ++i)
    if (a.getData()[i] != b.getData()[i]) return a.getData()[i] - b.getData()[i];
  if (a.length() == b.length()) return 0;
  return a.length() < b.length() ? -1 : 1;
}

int String::compare(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (*a == 0 || *b == 0) {
      if (*a == *b) return 0;
      return *a == 0 ? -1 : 1;
    }
    if (*a != *b) return *a - *b;
  }
}

String String::replace(const String& text, const String& what, const String& with) {
  QPL_TRACE_DECLARE();
  RAS1_TRACE(RAS1_DETAIL, "Str [%s], replace [%s] with [%s]\n", static_cast<const char*>(text.c_str()),
             static_cast<const char*>(what.c_str()), static_cast<const char*>(with.c_str()));
  String result;
  if (text.find(what, 0) == NPOS) {
    result = text;
  } else {
    unsigned int start = 0;
    while (start < text.length()) {
      unsigned int at = text.find(what, start);
      if (at == NPOS) break;
      if (at > start) result.append(text.substr(start, at - start));
      result.append(with);
      start = at + what.length();
    }
    if (start < text.length()) result.append(text.substr(start));
  }
  RAS1_TRACE(RAS1_DETAIL, "Returning [%s]\n", static_cast<const char*>(result.c_str()));
  return result;
}

char16_t* String::createUnicodeString(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s) + 1;
  char16_t* units = new char16_t[n];
  units[0] = 0;
  std::u16string direct;
  if (detail::ProcessTextIsUtf8() && detail::DirectUtf8ToUnits(s, n - 1, direct)) {
    std::memcpy(units, direct.data(), direct.size() * sizeof(char16_t));
    units[direct.size()] = 0;
  } else if (NLS2_Locale* loc = locale()) {
    int32_t status = 0;
    int32_t written = detail::Icu()->toUtf16(loc, s, static_cast<int32_t>(n), units,
                                             static_cast<int32_t>(n), &status);
    // A failed conversion leaves an empty text; a good one ends at its terminator.
    if (status > 0 || written <= 0) units[0] = 0;
    else units[static_cast<size_t>(written) < n ? written : n - 1] = 0;
  }
  units[n - 1] = 0;
  return units;
}

char16_t* String::createUnicodeString(const char* s, unsigned int n) {
  std::string terminated(s, strnlen(s, n));
  return createUnicodeString(terminated.c_str());
}

char16_t* String::copyUnicodeString(const char16_t* s) {
  unsigned int n = UnitLength(s);
  char16_t* copy = new char16_t[n + 1];
  std::memcpy(copy, s, (n + 1) * sizeof(char16_t));
  return copy;
}

void String::releaseUnicodeString(char16_t* s) { delete[] s; }

bool String::convertToInt(const String& s, int* value) {
  QPL_TRACE_DECLARE();
  *value = 0;
  CharStar narrow = s.c_str();
  const char* text = narrow;
  errno = 0;
  char* end = nullptr;
  long number = std::strtol(text, &end, 10);
  if (*end != '\0') {
    RAS1_TRACE(RAS1_ERROR, "Can't convert, buffer is not number: %s\n", text);
    return false;
  }
  // strtol is 64-bit here: everything outside the 32-bit range is refused as well as the
  // two extremes themselves.
  if (errno == ERANGE || number >= INT_MAX || number <= INT_MIN) {
    RAS1_TRACE(RAS1_ERROR, "Can't convert, number is too large: %s\n", text);
    return false;
  }
  *value = static_cast<int>(number);
  return true;
}

CharStar String::c_str() const {
  // Room for the longest character of any code page: 4 bytes for each unit.
  size_t capacity = (static_cast<size_t>(length()) + 1) * 4;
  std::string direct;
  if (detail::ProcessTextIsUtf8() && detail::DirectUnitsToUtf8(getData(), length(), direct))
    return CharStar(direct.c_str());
  std::unique_ptr<char[]> buffer(new char[capacity]);
  buffer[0] = '\0';
  if (NLS2_Locale* loc = locale()) {
    int32_t status = 0;
    int32_t written =
        detail::Icu()->fromUtf16(loc, getData(), static_cast<int32_t>(capacity), buffer.get(),
                                 static_cast<int32_t>(length() + 1), &status);
    if (status > 0 || written <= 0) buffer[0] = '\0';
  }
  buffer[capacity - 1] = '\0';
  return CharStar(buffer.get());
}

// ---- Free operators ---------------------------------------------------------------------

String operator+(const String& a, const String& b) {
  String sum(a);
  sum.append(b);
  return sum;
}

bool operator==(const String& a, const String& b) { return String::compare(a, b) == 0; }
bool operator==(const String& a, const char* b) { return a == String(b); }
bool operator==(const char* a, const String& b) { return String(a) == b; }
bool operator!=(const String& a, const String& b) { return String::compare(a, b) != 0; }

std::ostream& operator<<(std::ostream& out, const String& s) {
  char hex[8];
  for (unsigned int i = 0; i < s.length(); ++i) {
    char16_t unit = s.getData()[i];
    if (unit >= 1 && unit <= 127) {
      out.put(static_cast<char>(unit));
    } else {
      std::snprintf(hex, sizeof hex, "\\x%04X", static_cast<unsigned>(unit));
      out << hex;
    }
  }
  return out;
}

// ---- CharStar ---------------------------------------------------------------------------

CharStar::CharStar(const char* s) {
  size_t n = std::strlen(s) + 1;
  text_ = new char[n];
  std::memcpy(text_, s, n);
}

CharStar::CharStar(const CharStar& other) : CharStar(other.text_) {}

CharStar& CharStar::operator=(const CharStar& other) {
  if (this != &other) {
    CharStar copy(other);
    std::swap(text_, copy.text_);
  }
  return *this;
}

CharStar::~CharStar() { delete[] text_; }

}  // namespace QPL
