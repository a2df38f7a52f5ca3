// Display hints: octet-string formats in the notation of SNMP textual conventions
// (RFC 2579), such as "1x:" or "1d." for an address.
#pragma once

#include <cstdint>
#include <string>

namespace gnxhost {

// One directive of a hint, with the read position in the hint text.
class DisplayHintSpec {
 public:
  explicit DisplayHintSpec(const char* hint);
  // The next directive (with continue_parsing), or the first one again. Without
  // continue_parsing at the end of the hint the directive becomes empty and the
  // result is false; with it the last one stays for the remaining octets.
  bool parseNext(const char* hint, bool continue_parsing);

  bool isRepeat() const { return repeat_; }
  int32_t getOctetLength() const { return octets_; }
  bool isHex() const { return format_ == 'x' || format_ == 'X'; }
  bool isDecimal() const { return format_ == 'd' || format_ == 'D'; }
  bool isOctal() const { return format_ == 'o' || format_ == 'O'; }
  bool isUTF8() const { return format_ == 't' || format_ == 'T'; }
  bool isASCII() const { return format_ == 'a' || format_ == 'A'; }
  bool hasSeparator() const { return separator_ != 0; }
  bool hasTerminator() const { return terminator_ != 0; }
  char getSeparator() const { return separator_; }
  char getTerminator() const { return terminator_; }
  bool hasMore(const char* hint) const;

 private:
  void clear(size_t position);

  size_t position_ = 0;
  bool repeat_ = false;
  int32_t octets_ = 0;
  char format_ = ' ';
  char separator_ = 0;
  char terminator_ = 0;
};

// The value rendered by the hint. A value given as hexadecimal text (with or without
// "0x") is read two digits per octet by the x and d formats; the other formats read its
// bytes.
std::string stringFromHint(const char* hint, const char* value, int32_t length);

}  // namespace gnxhost
