// Bounds-checked reads of a codeset's table image; the image comes from a file,
// so every offset is checked before use and a read outside it counts as unmapped.
#pragma once

#include <cstdint>

#include "codeset/codeset_lib.h"
#include "qfn/bytes.h"

namespace qbscore::codeset_detail {

inline constexpr uint16_t kUnmapped = 0xFFFF;

inline bool read16(const Codeset* cs, uint64_t offset, uint16_t* value) {
  if (cs->table == nullptr || offset + 2 > cs->size) return false;
  *value = qfn::LoadLE16(cs->table + offset);
  return true;
}

inline bool read8(const Codeset* cs, uint64_t offset, uint8_t* value) {
  if (cs->table == nullptr || offset + 1 > cs->size) return false;
  *value = cs->table[offset];
  return true;
}

inline bool read32(const Codeset* cs, uint64_t offset, uint32_t* value) {
  if (cs->table == nullptr || offset + 4 > cs->size) return false;
  *value = qfn::LoadLE32(cs->table + offset);
  return true;
}

// Start of the block tables; block and node numbers count 4-byte units from here.
inline uint64_t region2(const Codeset* cs) {
  uint32_t offset = 0;
  read32(cs, 0, &offset);
  return offset;
}

// Offset of entry `low` (of `width` bytes) in the out-of-UCS-2 block of the high byte.
inline bool out_block_entry(const Codeset* cs, uint32_t unit, uint32_t width, uint64_t* offset) {
  uint16_t block = 0;
  if (!read16(cs, kUcvOutIndex + 2ull * ((unit >> 8) & 0xFF), &block)) return false;
  *offset = region2(cs) + 4ull * block + static_cast<uint64_t>(width) * (unit & 0xFF);
  return true;
}

// Entry `byte` of the into-UCS-2 block numbered `block`.
inline uint16_t into_block_value(const Codeset* cs, uint16_t block, uint8_t byte) {
  uint16_t v = kUnmapped;
  if (!read16(cs, region2(cs) + 4ull * block + 2ull * byte, &v)) return kUnmapped;
  return v;
}

inline uint16_t into_entry(const Codeset* cs, uint8_t byte) {
  uint16_t v = kUnmapped;
  if (!read16(cs, kUcvIntoTable + 2ull * byte, &v)) return kUnmapped;
  return v;
}

}  // namespace qbscore::codeset_detail
