/*
 * Turns an event record into one line of text and back. EncodeRecordLine puts fixed fields,
 * escaped texts, a string count, the strings and hex data in an order that DecodeRecordLine
 * repeats through Tokens, so a change to one needs the same change in the other. Faults gather in
 * the flag of Tokens: after the first, further reads bring empty tokens, and the decoder can test
 * once after a run of fields.
 */
#include "record_line.h"

#include <charconv>
#include <cstdio>

namespace qevt::detail {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Blanks, controls, "%" and "|" are written as %XX so that every field is one token;
// the empty text is "-" (and the text "-" itself %2D).
void AppendToken(std::string* out, std::string_view text) {
  if (text.empty()) {
    *out += '-';
    return;
  }
  if (text == "-") {
    *out += "%2D";
    return;
  }
  for (unsigned char c : text) {
    if (c <= ' ' || c == 0x7F || c == '%' || c == '|') {
      *out += '%';
      *out += kHex[c >> 4];
      *out += kHex[c & 15];
    } else {
      *out += static_cast<char>(c);
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the fields of a line in order; any fault leaves ok() false.
class Tokens {
 public:
  explicit Tokens(std::string_view line) : rest_(line) {}

  bool ok() const { return ok_; }

  // Cuts off the text up to the next blank. Two blanks in a row give an empty token and so a
  // fault, which is why an empty text has to be stored as "-".
  std::string_view Next() {
    if (!ok_ || rest_.empty()) {
      ok_ = false;
      return {};
    }
    size_t end = rest_.find(' ');
    std::string_view token = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    if (token.empty()) ok_ = false;
    return token;
  }

  template <class T>
  T Number(int base = 10) {
    std::string_view token = Next();
    if (base == 16) {
      // from_chars takes no "0x", so the prefix is checked and cut here: "0xC0000403" is parsed as
      // "C0000403".
      if (token.size() < 3 || token[0] != '0' || (token[1] != 'x' && token[1] != 'X')) ok_ = false;
      token.remove_prefix(token.size() >= 2 ? 2 : token.size());
    }
    T value{};
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value, base);
    // The whole token must be digits that fit the type: "12x" stops early, and 70000 is out of
    // range for a uint16_t.
    if (error != std::errc() || end != token.data() + token.size()) ok_ = false;
    return value;
  }

  std::string Text() {
    std::string_view token = Next();
    std::string out;
    if (token == "-") return out;
    out.reserve(token.size());
    for (size_t i = 0; i < token.size(); ++i) {
      if (token[i] != '%') {
        out += token[i];
        continue;
      }
      // Both digits must lie within the token, so a text cut off after "%2" is a fault. "%2D"
      // gives 2 * 16 + 13 = 45, the character "-".
      int high = i + 2 < token.size() ? HexDigit(token[i + 1]) : -1;
      int low = i + 2 < token.size() ? HexDigit(token[i + 2]) : -1;
      if (high < 0 || low < 0) {
        ok_ = false;
        return {};
      }
      out += static_cast<char>(high * 16 + low);
      i += 2;
    }
    return out;
  }

  std::vector<uint8_t> Bytes() {
    std::string_view token = Next();
    std::vector<uint8_t> out;
    if (token == "-") return out;
    // Checked before decoding, so that an oversized field is refused without being stored.
    if (token.size() % 2 != 0 || token.size() / 2 > kMaxDataBytes) {
      ok_ = false;
      return out;
    }
    for (size_t i = 0; i < token.size(); i += 2) {
      int high = HexDigit(token[i]), low = HexDigit(token[i + 1]);
      if (high < 0 || low < 0) {
        ok_ = false;
        return {};
      }
      out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return out;
  }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

}  // namespace

std::string EncodeRecordLine(const EventRecord& record, std::string_view readable) {
  std::string out;
  char head[96];
  // Six 32-bit values at their widest take 66 characters with their blanks, so head has room to
  // spare.
  std::snprintf(head, sizeof head, "%u %u %u 0x%08X %u %u ", record.record_number,
                record.time_generated, record.time_written, record.event_id, record.event_type,
                record.category);
  out += head;
  AppendToken(&out, record.source);
  out += ' ';
  AppendToken(&out, record.computer);
  out += ' ';
  AppendToken(&out, record.user_sid);
  out += ' ';
  out += std::to_string(record.strings.size());
  for (const std::string& text : record.strings) {
    out += ' ';
    AppendToken(&out, text);
  }
  out += ' ';
  if (record.data.empty()) out += '-';
  for (uint8_t byte : record.data) {
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  out += " | ";
  // Goes in unescaped, so the caller must keep line ends out of it: the store file is split into
  // lines at each one.
  out += readable;
  return out;
}

std::optional<EventRecord> DecodeRecordLine(std::string_view line) {
  if (line.size() > kMaxRecordLine) return std::nullopt;
  Tokens tokens(line);
  EventRecord record;
  record.record_number = tokens.Number<uint32_t>();
  record.time_generated = tokens.Number<uint32_t>();
  record.time_written = tokens.Number<uint32_t>();
  record.event_id = tokens.Number<uint32_t>(16);
  record.event_type = tokens.Number<uint16_t>();
  record.category = tokens.Number<uint16_t>();
  record.source = tokens.Text();
  record.computer = tokens.Text();
  record.user_sid = tokens.Text();
  size_t count = tokens.Number<size_t>();
  // The count is checked before reserve, so a damaged one cannot ask for a huge allocation.
  if (!tokens.ok() || count > kMaxInsertionStrings) return std::nullopt;
  record.strings.reserve(count);
  for (size_t i = 0; i < count && tokens.ok(); ++i) record.strings.push_back(tokens.Text());
  record.data = tokens.Bytes();
  // The "|" must stand right after the data, which catches a wrong string count. The readable text
  // behind it is not looked at.
  if (tokens.Next() != "|" || !tokens.ok() || record.record_number == 0 || record.source.empty())
    return std::nullopt;
  return record;
}

// Needs the blank after the digits, since a number cut short could pass for a smaller one. The
// rest of the line is not checked: "6 1704161035 17041" still yields 6, though DecodeRecordLine
// refuses it.
std::optional<uint32_t> RecordNumberOfLine(std::string_view line) {
  size_t end = line.find(' ');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  uint32_t number = 0;
  auto [at, error] = std::from_chars(line.data(), line.data() + end, number);
  if (error != std::errc() || at != line.data() + end || number == 0) return std::nullopt;
  return number;
}

}  // namespace qevt::detail
