// A row being written into a fixed buffer: appends stop at the buffer's end, so a row
// never passes its size whatever the values hold.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qavsnmp {

class RowText {
 public:
  RowText(char* buffer, int size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }
  void Append(const char* text) { AppendBytes(text, strlen(text)); }
  void AppendBytes(const char* text, size_t length) {
    size_t room = static_cast<size_t>(size_ - 1 - length_);
    if (length > room) length = room;
    memcpy(buffer_ + length_, text, length);
    length_ += static_cast<int>(length);
    buffer_[length_] = '\0';
  }
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char piece[64];
    va_list arguments;
    va_start(arguments, format);
    int written = vsnprintf(piece, sizeof(piece), format, arguments);
    va_end(arguments);
    if (written > 0) AppendBytes(piece, strnlen(piece, sizeof(piece)));
  }
  int length() const { return length_; }

 private:
  char* buffer_;
  int size_;
  int length_ = 0;
};

}  // namespace qavsnmp
