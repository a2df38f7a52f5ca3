// Byte-order codecs: the one way the suite reads and writes integers in wire and file
// formats. Every format is laid out field by field through these, never by casting structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qfn {

inline uint16_t LoadLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LoadLE64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadLE32(p)) | (static_cast<uint64_t>(LoadLE32(p + 4)) << 32);
}
inline uint16_t LoadBE16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t LoadBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint64_t LoadBE64(const uint8_t* p) {
  return (static_cast<uint64_t>(LoadBE32(p)) << 32) | static_cast<uint64_t>(LoadBE32(p + 4));
}

inline void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void StoreBE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

// Loads in the order a sender's data-representation byte names.
inline uint16_t Load16(const uint8_t* p, bool big_endian) {
  return big_endian ? LoadBE16(p) : LoadLE16(p);
}
inline uint32_t Load32(const uint8_t* p, bool big_endian) {
  return big_endian ? LoadBE32(p) : LoadLE32(p);
}
inline uint64_t Load64(const uint8_t* p, bool big_endian) {
  return big_endian ? LoadBE64(p) : LoadLE64(p);
}
inline void Store16(uint8_t* p, uint16_t v, bool big_endian) {
  big_endian ? StoreBE16(p, v) : StoreLE16(p, v);
}
inline void Store32(uint8_t* p, uint32_t v, bool big_endian) {
  big_endian ? StoreBE32(p, v) : StoreLE32(p, v);
}
inline void Store64(uint8_t* p, uint64_t v, bool big_endian) {
  big_endian ? StoreBE64(p, v) : StoreLE64(p, v);
}

// Reverses a field in place (a received field of the other order).
inline void Swap16(uint8_t* p) {
  uint8_t t = p[0];
  p[0] = p[1];
  p[1] = t;
}
inline void Swap32(uint8_t* p) {
  for (int i = 0; i < 2; ++i) {
    uint8_t t = p[i];
    p[i] = p[3 - i];
    p[3 - i] = t;
  }
}
inline void Swap64(uint8_t* p) {
  for (int i = 0; i < 4; ++i) {
    uint8_t t = p[i];
    p[i] = p[7 - i];
    p[7 - i] = t;
  }
}

// A field in the machine's own byte order: for data already translated to it (the
// filter's plans, pools and rows once received), never for a wire or file format.
template <typename T>
inline T LoadNative(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void StoreNative(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace qfn
