/*
 * Renders a value as text under a display hint, a chain of specifications that each give an octet
 * count, a format letter and optional separators. DisplayHintSpec holds one specification at a
 * time together with its place in the hint, and parseNext moves it on. stringFromHint alternates
 * between rendering groups of octets and parsing the next specification; once the hint is used up,
 * the last specification serves for the rest of the value.
 */
#include "gnxhost_results/display_hint.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace gnxhost {

namespace {
// Digits stop being added once the count reaches this bound, so a long run of digits cannot
// overflow the 32-bit count.
constexpr int32_t kMaxOctets = 1 << 20;

// The test for zero is needed because strchr also finds the terminating zero of its string.
bool isFormat(char c) { return c && std::strchr("aAdDoOtTxX", c) != nullptr; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

DisplayHintSpec::DisplayHintSpec(const char* hint) { parseNext(hint, false); }

void DisplayHintSpec::clear(size_t position) {
  position_ = position;
  repeat_ = false;
  octets_ = 0;
  format_ = ' ';
  separator_ = 0;
  terminator_ = 0;
}

bool DisplayHintSpec::hasMore(const char* hint) const {
  return hint && position_ < std::strlen(hint);
}

// Reads one specification: "1x:" gives one octet, hexadecimal, separator ':', and "*1x:;" adds a
// repeat and the terminator ';'. At the end of the hint a continuing call returns true and leaves
// the fields alone, which is what lets the last specification go on applying.
bool DisplayHintSpec::parseNext(const char* hint, bool continue_parsing) {
  std::string_view text = hint ? hint : "";
  if (!continue_parsing) position_ = 0;
  if (position_ >= text.size()) {
    if (continue_parsing) return true;
    clear(0);
    return false;
  }
  size_t start = position_;
  size_t p = position_;
  bool repeat = text[p] == '*';
  if (repeat) ++p;
  int32_t octets = 0;
  size_t digits = p;
  while (p < text.size() && isDigit(text[p])) {
    if (octets < kMaxOctets) octets = octets * 10 + (text[p] - '0');
    ++p;
  }
  // At least one digit and a format letter are required. On failure the octet count becomes 0 and
  // the position stays at the start of the rejected part.
  if (p == digits || p >= text.size() || !isFormat(text[p])) {
    clear(start);
    return false;
  }
  repeat_ = repeat;
  octets_ = octets;
  format_ = text[p++];
  separator_ = 0;
  terminator_ = 0;
  // A digit or '*' begins the next specification, so neither can be a separator or terminator.
  if (p < text.size() && text[p] != '*' && !isDigit(text[p])) {
    separator_ = text[p++];
    if (repeat_ && p < text.size() && text[p] != '*' && !isDigit(text[p])) terminator_ = text[p++];
  }
  position_ = p;
  return true;
}

// In hexadecimal text p counts octets, two digits each. With "1x:" the value "0x0a1b2c" gives
// "0a:1b:2c".
std::string stringFromHint(const char* hint, const char* value, int32_t length) {
  std::string out;
  out.reserve(256);
  if (!value || length <= 0) return out;
  const size_t n = static_cast<size_t>(length);
  std::string_view raw(value, n);
  const bool prefixed = raw.substr(0, 2) == "0x";
  const std::string_view hex = prefixed ? raw.substr(2) : raw;
  const size_t hex_length = hex.size();
  // True when the hexadecimal text has no octet at position p (rendering ends).
  auto past_hex = [&](size_t p) { return 2 * p + 1 >= hex_length; };  // 2P >= L - 1
  auto last_hex = [&](size_t p) { return 2 * p + 3 >= hex_length; };  // 2P + 2 >= L - 1

  DisplayHintSpec spec(hint);
  if (spec.getOctetLength() <= 0) return out;
  size_t p = 0;
  int32_t count = 1;
  while (p < n) {
    // The count is one signed byte of the value; 0, or a byte of 128 and above, renders no group.
    if (spec.isRepeat()) count = static_cast<signed char>(raw[p++]);
    while (p < n && count > 0) {
      size_t g = std::min(static_cast<size_t>(spec.getOctetLength()), n - p);
      if (spec.isHex()) {
        if (past_hex(p)) return out;
        out.append(hex.substr(2 * p, 2 * g));
        // Returning before the separator is added keeps the text from ending in one.
        if (last_hex(p)) return out;
      } else if (spec.isDecimal()) {
        if (!prefixed) {
          out.append(raw.substr(p, g));
        } else {
          if (past_hex(p)) return out;
          std::string digits(hex.substr(2 * p, 2 * g));
          char number[32];
          std::snprintf(number, sizeof number, "%d",
                        static_cast<int32_t>(std::strtoul(digits.c_str(), nullptr, 16)));
          out.append(number);
          if (last_hex(p)) return out;
        }
      } else if (spec.isOctal()) {
        uint32_t number = 0;
        // Octets combine with the highest first: bytes 1 and 2 give 258, printed as "402". Beyond
        // four octets only the last four count.
        for (size_t i = 0; i < g; ++i) number = (number << 8) | static_cast<unsigned char>(raw[p + i]);
        char text[16];
        std::snprintf(text, sizeof text, "%o", number);
        out.append(text);
      } else if (spec.isASCII() || spec.isUTF8()) {
        out.append(raw.substr(p, g));
      }
      p += g;
      if (spec.hasSeparator() && p < n) out += spec.getSeparator();
      --count;
    }
    if (p < n && spec.hasTerminator()) out += spec.getTerminator();
    count = 1;
    if (!spec.parseNext(hint, true) || spec.getOctetLength() <= 0) break;
  }
  return out;
}

}  // namespace gnxhost
