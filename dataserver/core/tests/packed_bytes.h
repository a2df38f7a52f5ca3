// Packed descriptor areas written by hand, for the tests that pin their bytes.
#pragma once

#include <initializer_list>
#include <vector>

namespace packed_bytes {

using Bytes = std::vector<unsigned char>;

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A 40-byte entry: type, length, value offset, name length, then the 30-byte name field.
inline Bytes Entry(Bytes fixed, Bytes name) {
  name.resize(30, 0);
  return Join({fixed, name});
}

}  // namespace packed_bytes
