// EBCDIC statement text through the RPC layer's tables, so there is one copy of them.
#include "ebcdic_text.h"

#include "qrp/qrp.h"

namespace qlbcore {

std::string ToEbcdic(const std::string& ascii) {
  const uint8_t* table = QRPR1_StaticData()->ascii_to_ebcdic;
  std::string out(ascii.size(), '\0');
  for (size_t i = 0; i < ascii.size(); ++i)
    out[i] = static_cast<char>(table[static_cast<unsigned char>(ascii[i])]);
  return out;
}

std::string EbcdicForTrace(const char* ebcdic, size_t length) {
  const uint8_t* table = QRPR1_StaticData()->ebcdic_to_ascii;
  std::string out(length, '?');
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = table[static_cast<unsigned char>(ebcdic[i])];
    if (c >= 0x20 && c < 0x7F) out[i] = static_cast<char>(c);
  }
  return out;
}

}  // namespace qlbcore
