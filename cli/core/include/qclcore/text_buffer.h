// A growable text buffer: one byte always stays free for the terminating NUL, and the
// storage beyond the text is zero-filled.
#pragma once

#include <cstdint>

class QOP_TextBuffer {
 public:
  explicit QOP_TextBuffer(uint32_t size = 0);  // 0: 10240 bytes
  virtual ~QOP_TextBuffer();
  QOP_TextBuffer(const QOP_TextBuffer&) = delete;
  QOP_TextBuffer& operator=(const QOP_TextBuffer&) = delete;

  // With text written straight into the storage after the end (setPending), its length
  // is added first.
  uint32_t length();
  char* data() const { return data_; }
  uint32_t capacity() const { return capacity_; }
  void setPending() { pending_ = true; }
  int append(const char* bytes, uint32_t count);  // 0, or 1 when growing fails
  int grow(uint32_t count);                       // 0, or 1 without storage
  // Empty again: length 0 and the direct-write mark cleared.
  void reset();
  // The most bytes the storage may take (0: no limit); growing past it fails as growing
  // without storage does, and a grown buffer stops at it.
  void setLimit(uint32_t bytes) { limit_ = bytes; }

 private:
  char* data_ = nullptr;
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;
  bool pending_ = false;
  uint32_t limit_ = 0;
};
