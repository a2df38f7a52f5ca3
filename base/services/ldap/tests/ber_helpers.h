// Small helpers shared by the BER and control tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qbscore/lber.h"

namespace qbscore::test {

inline std::vector<uint8_t> bytes_of(const BerElement* ber) {
  const char* b = ber_bytes_start(ber);
  const char* c = ber_bytes_cursor(ber);
  return b ? std::vector<uint8_t>(b, c) : std::vector<uint8_t>();
}

inline std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// A reading element over a copy of the given bytes; free with ber_free(ber, 1).
inline BerElement* reader(const std::vector<uint8_t>& data) {
  berval bv{static_cast<ber_len_t>(data.size()), const_cast<char*>(reinterpret_cast<const char*>(data.data()))};
  return ber_init(&bv);
}

struct BerDeleter {
  void operator()(BerElement* b) const { ber_free(b, 1); }
};

}  // namespace qbscore::test
