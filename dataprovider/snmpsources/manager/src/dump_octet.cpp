// Hexadecimal dump of raw messages for the manager log.
#include <cctype>
#include <cstring>

#include "gnxhost_manager/snmp_mgr_log.h"

namespace gnxhost {
namespace {

constexpr size_t kPerLine = 16;
constexpr size_t kHalf = 8;

// Appends to a terminated text without ever writing past the buffer.
class Appender {
 public:
  Appender(char* buffer, size_t size) : buffer_(buffer), size_(size) {
    used_ = strnlen(buffer, size);
    if (used_ == size) used_ = size - 1;
  }
  void Put(char c) {
    if (used_ + 1 < size_) buffer_[used_++] = c;
  }
  void Put(const char* text) {
    while (*text) Put(*text++);
  }
  ~Appender() { buffer_[used_] = '\0'; }

 private:
  char* buffer_;
  size_t size_;
  size_t used_;
};

void PutCharacters(Appender& out, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    out.Put(std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.');
    if (i + 1 == kHalf) out.Put("  ");
  }
}

}  // namespace

void dumpOctet(const uint8_t* bytes, size_t length, char* buffer, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  if (!buffer || size == 0) return;
  if (!bytes) length = 0;
  Appender out(buffer, size);
  size_t lineStart = 0;
  size_t column = 0;
  for (size_t i = 0; i < length; ++i) {
    out.Put(kHex[bytes[i] >> 4]);
    out.Put(kHex[bytes[i] & 0x0F]);
    out.Put(' ');
    if (++column == kHalf) out.Put("  ");
    if (column == kPerLine && i + 1 < length) {
      out.Put('\t');
      PutCharacters(out, bytes + lineStart, kPerLine);
      out.Put('\n');
      lineStart = i + 1;
      column = 0;
    }
  }
  // The last line, padded so that its tab lines up with the full lines above.
  for (size_t missing = column; missing < kPerLine; ++missing) {
    out.Put("   ");
    if (missing + 1 == kHalf) out.Put("  ");
  }
  out.Put('\t');
  PutCharacters(out, bytes + lineStart, length - lineStart);
  out.Put('\n');
}

}  // namespace gnxhost
