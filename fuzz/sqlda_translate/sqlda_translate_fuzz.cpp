// Fuzz entry of the packed-area and stream conversions: the first four bytes pick the
// partner's representation word, the next four the size the area is said to have; the
// rest is the area. A refused area must come back unchanged, and a stream translation
// never reads past the value it is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qfn/bytes.h"
#include "qlbcore/sqlda.h"

namespace {

void TranslateArea(uint32_t partner, uint32_t claimed, const uint8_t* data, size_t size) {
  std::vector<unsigned char> area(data, data + size);
  const std::vector<unsigned char> before = area;
  // A claimed size beyond the bytes there are is cut to them: the caller knows what it got.
  const uint32_t received = claimed < size ? claimed : static_cast<uint32_t>(size);
  const int32_t status = SQL1_TranslateSqlda(partner, area.data(), received);
  if (status != 0 && area != before) abort();
  if (std::memcmp(area.data() + received, before.data() + received, size - received) != 0) abort();
}

// The same bytes as a stream of values, each of a type and length taken from the stream.
void TranslateStream(uint32_t partner, const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at + 4 <= size) {
    const int32_t type = qfn::LoadLE16(data + at);
    const uint32_t length = qfn::LoadLE16(data + at + 2) % 64;
    at += 4;
    if (length > size - at) return;
    std::vector<unsigned char> value(data + at, data + at + length);  // exactly its bytes
    std::vector<unsigned char> destination(length);
    const unsigned char* cursor = value.data();
    translate_input_output(partner, type, destination.data(), length, &cursor);
    if (cursor < value.data() || cursor > value.data() + length) abort();
    at += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint32_t partner = qfn::LoadLE32(data);
  const uint32_t claimed = qfn::LoadLE32(data + 4);
  TranslateArea(partner, claimed, data + 8, size - 8);
  TranslateStream(partner, data + 8, size - 8);
  return 0;
}
