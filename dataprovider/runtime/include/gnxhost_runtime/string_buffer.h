// A growable NUL-terminated character string, and a tokenizer that splits a text at a
// separator.
#pragma once

#include <cstdint>
#include <memory>

namespace gnxhost {

class StringBuffer {
 public:
  StringBuffer();                          // capacity 31, empty
  explicit StringBuffer(int32_t capacity);
  explicit StringBuffer(const char* text);  // null: empty, capacity 0
  StringBuffer(const char* text, int32_t n);
  StringBuffer(const StringBuffer& other);
  StringBuffer& operator=(const StringBuffer& other);
  virtual ~StringBuffer() = default;

  void assign(const char* text);
  void assign(const char* text, int32_t n);
  void append(char c);
  void append(const char* text);
  void append(const char* buffer, int32_t n);
  void appendInt(int32_t value);
  void appendHex(uint8_t byte);
  void grow(int32_t n);
  // Raises the capacity to at least n, plus the growth percentage of n.
  void ensureCapacity(int32_t n);
  // The share of n that ensureCapacity adds beyond n, in percent; a negative value counts as
  // 0, which is the default.
  void setGrowthPercentage(int32_t percent) { growth_percent_ = percent < 0 ? 0 : percent; }
  int32_t growthPercentage() const { return growth_percent_; }
  void setLength(int32_t n);

  // Searches give -1 when from lies outside [0, length) or nothing is found.
  int32_t indexOf(char c, int32_t from = 0) const;
  int32_t indexOf(const char* text, int32_t from = 0) const;
  int32_t findFirstOf(const char* set, int32_t from) const;
  int32_t findFirstNotOf(const char* set, int32_t from) const;
  // Empty when pos lies outside [0, length).
  StringBuffer substring(int32_t pos) const;
  StringBuffer substring(int32_t pos, int32_t n) const;

  void toUpperCase();
  bool isEmpty() const { return length_ == 0; }
  int32_t length() const { return length_; }
  int32_t capacity() const { return capacity_; }
  const char* getString() const { return storage_.get(); }
  const char* c_str() const { return storage_.get(); }
  const char* charsAt(int32_t pos) const { return storage_.get() + pos; }

 private:
  void reallocate(int32_t capacity);
  void appendRaw(const char* text, int32_t n);
  bool outside(int32_t from) const { return from < 0 || from >= length_; }

  std::unique_ptr<char[]> storage_;  // capacity_ + 1 bytes, NUL-terminated
  int32_t length_ = 0;
  int32_t capacity_ = 0;
  int32_t growth_percent_ = 0;
};

// Splits a copy of the text. Single-character mode: any one character of the separator
// text separates; otherwise the whole separator text does. The separator text is the
// caller's and must outlive the tokenizer.
class StringBufferTokenizer {
 public:
  StringBufferTokenizer(const char* text, const char* separator, bool single_character);
  virtual ~StringBufferTokenizer() = default;
  // The next token (valid until the next call), or null when the text is used up.
  const char* nextToken();

 private:
  StringBuffer token_;
  StringBuffer remaining_;
  const char* separator_;
  bool single_character_;
};

}  // namespace gnxhost
