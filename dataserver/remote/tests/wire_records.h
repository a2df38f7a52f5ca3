// Records of the interface with their variable parts, for the tests to build.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "qlbreq/jqds.h"

// Storage for a record laid out with a one-element array and n more bytes behind it.
template <typename Record>
class Flexible {
 public:
  explicit Flexible(size_t extra) : bytes_(sizeof(Record) + extra) {}
  Record* operator->() { return get(); }
  Record* get() { return reinterpret_cast<Record*>(bytes_.data()); }

 private:
  std::vector<unsigned char> bytes_;
};

// A counted text of the given characters (length characters, then the NUL).
inline Flexible<JQDS_Text> Text(const std::string& characters) {
  Flexible<JQDS_Text> text(characters.size() + 1);
  text->length = static_cast<int32_t>(characters.size());
  std::memcpy(text->text, characters.c_str(), characters.size() + 1);
  return text;
}
