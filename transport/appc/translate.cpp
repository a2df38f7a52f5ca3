// Names between ASCII and EBCDIC through the stack's CONVERT verb, in place.
#include <cctype>
#include <cstring>

#include "qfn/bytes.h"
#include "verbs.h"

QTRAPPC_TRACE_UNIT();

// Returns 0 when the stack converted the text and 1 when it refused, after dumping the text if
// error tracing is on. Upper-casing happens here, before the verb, for direction 0 with set 1, so
// a refused text may already have been changed.
extern "C" int QTRAPPC_TranslateBuffer(void* text, uint32_t length, uint32_t direction,
                                       uint32_t set) {
  auto* bytes = static_cast<uint8_t*>(text);
  if (direction == 0 && set == 1)
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(toupper(bytes[i]));
  alignas(8) uint8_t vcb[qtrappc::kConvertSize] = {};
  const uint16_t verb = QTRAPPC_CONVERT;
  memcpy(vcb, &verb, sizeof verb);
  vcb[12] = static_cast<uint8_t>(direction);
  vcb[13] = static_cast<uint8_t>(set);
  const uint16_t field = static_cast<uint16_t>(length);
  memcpy(vcb + 14, &field, sizeof field);
  const uint64_t address = reinterpret_cast<uintptr_t>(text);
  // Source and target are the same address, which makes the conversion happen in place; the second
  // one ends at byte 32, the size of the block.
  memcpy(vcb + 16, &address, sizeof address);
  memcpy(vcb + 24, &address, sizeof address);
  ACSSVC_C(vcb);
  const uint16_t primary = qfn::LoadBE16(vcb + qtrappc::kPrimary);
  if (primary == 0) return 0;
  if (QTRAPPC_TRACED(RAS1_ERROR)) {
    char title[80];
    snprintf(title, sizeof title, "APPC CONVERT verb error: Pri(%X) Sec(%lX)", primary,
             static_cast<unsigned long>(qfn::LoadBE32(vcb + qtrappc::kSecondary)));
    RAS1_Dump(&qtrappc_unit_, __LINE__, text, length, title);
  }
  return 1;
}
