// The double's EBCDIC: code page 1047 through the national-language layer's
// converters, byte by byte, so that the agent's own character tables are checked
// against an independent conversion rather than against themselves.
#include <array>
#include <mutex>

#include "qlctext/nls2.h"
#include "wire.h"

namespace monitor {

namespace {

constexpr uint32_t kEbcdicPage = 1047;
constexpr uint32_t kLatin1Page = 819;

struct Tables {
  std::array<uint8_t, 256> to_ebcdic{};
  std::array<uint8_t, 256> to_ascii{};
};

uint8_t TranslateByte(uint32_t to, uint32_t from, uint8_t b) {
  char in = static_cast<char>(b), out = 0;
  int32_t consumed = 0, status = 0;
  int32_t n = NLS2_TranslateString(to, &out, 1, from, &in, 1, &consumed, 0, &status);
  return n == 1 && status <= 0 ? static_cast<uint8_t>(out) : uint8_t{'?'};
}

const Tables& Get() {
  static Tables tables;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int b = 0; b < 256; ++b) {
      tables.to_ebcdic[b] = TranslateByte(kEbcdicPage, kLatin1Page, static_cast<uint8_t>(b));
      tables.to_ascii[b] = TranslateByte(kLatin1Page, kEbcdicPage, static_cast<uint8_t>(b));
    }
  });
  return tables;
}

}  // namespace

uint8_t ToEbcdic(uint8_t ascii) { return Get().to_ebcdic[ascii]; }
uint8_t ToAscii(uint8_t ebcdic) { return Get().to_ascii[ebcdic]; }

}  // namespace monitor
