// Fuzz entry of the agent interface's receiving conversions: mutated thresholds and
// instructions from senders of each representation become predicates and texts, which
// are then used the way a request uses them.
//
// Input: one flag byte (bit 0 a big-endian sender, bit 1 an EBCDIC one, bit 2 the
// instructions rather than the thresholds, bits 3-4 the threshold kind 1 to 3), the
// plan length and the literal-pool length (two bytes each, little-endian), then the data.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qgn/predicate.h"
#include "qgn/rpx_converters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > 0xFFFF) return 0;
  uint8_t flags = data[0];
  uint32_t drep = ((flags & 1) ? 0x0u : 0x1u) | ((flags & 2) ? 0x10u : 0x0u);
  uint16_t planLen = static_cast<uint16_t>(data[1] | (data[2] << 8));
  uint16_t litLen = static_cast<uint16_t>(data[3] | (data[4] << 8));
  const uint8_t* body = data + 5;
  auto count = static_cast<uint16_t>(size - 5);
  if (flags & 4) {
    // The text's length as the sender gives it may exceed the bytes that came.
    Novem_RPX_InstructionsXmit xmit{planLen, count, body};
    char* text = nullptr;
    Novem_RPX_Instructions_from_xmit_rep(drep, &xmit, &text);
    if (text != nullptr && strlen(text) > count) __builtin_trap();
    Novem_RPX_Instructions_free(&text);
    return 0;
  }
  uint16_t type = static_cast<uint16_t>(1 + ((flags >> 3) & 3) % 3);
  Novem_RPX_ThresholdsXmit xmit{type, planLen, litLen, count, count, body};
  Novem_RPX_Thresholds predicate = nullptr;
  Novem_RPX_Thresholds_from_xmit_rep(drep, &xmit, &predicate);
  if (predicate != nullptr) {
    FLT1_FILTERINFO* info = nullptr;
    for (int i = 0; i < 16 && predicate->GetFilterInfo(&info) == 0; ++i) {
    }
    predicate->PrintSelf();
  }
  Novem_RPX_Thresholds_free(&predicate);
  return 0;
}
