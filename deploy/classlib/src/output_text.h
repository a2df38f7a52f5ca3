// One of a child's output streams as runCommand reads it, kept as the text it returns.
//
// While the bytes are plain ASCII (1 to 127) and the process's code page is UTF-8, each
// block is widened straight into the UTF-16 text: that is what the conversion gives for
// them, and a UTF-8 sequence never spans an ASCII byte. From the first other byte on, the
// bytes are kept as read and converted once, at the end, as String converts narrow text.
// The text is so the conversion of all the bytes, without a second copy of the output or
// a conversion of its ASCII part.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "qpl/array.h"
#include "qpl/string.h"

namespace QPL::detail {

// Bytes as they grow, read straight into their storage; realloc lets the system move a
// large block without copying it.
class OutputBytes {
 public:
  // Room for n more bytes behind the text, or null when no memory is left.
  char* room(size_t n);
  // The n bytes placed in the room become part of the text.
  void commit(size_t n);
  size_t size() const { return size_; }
  const char* c_str() const { return data_ ? data_.get() : ""; }

 private:
  struct Free {
    void operator()(char* block) const;
  };
  std::unique_ptr<char, Free> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

class OutputText {
 public:
  OutputText();

  // Room for n more bytes, to be read into and then committed; null when no memory is
  // left for them.
  char* room(size_t n);
  // The first n bytes read into the room belong to the output; false when no memory is
  // left for them.
  bool commit(size_t n);
  // Bytes read so far.
  size_t size() const { return size_; }
  // The bytes as read, for traces.
  std::string bytes() const;
  // The text of all the bytes; the output is left empty.
  String take();

 private:
  bool widening_;                  // the code page is UTF-8 and every byte so far widened
  Array<char16_t> units_;          // the widened ASCII beginning, without a terminator
  size_t unit_room_ = 0;           // units that units_ has room for
  OutputBytes rest_;               // the bytes from the first that did not widen
  std::unique_ptr<char[]> block_;  // where a block is read before it is widened
  size_t block_size_ = 0;
  size_t size_ = 0;
};

}  // namespace QPL::detail
