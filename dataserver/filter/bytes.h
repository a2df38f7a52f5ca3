// Loads and stores of the fixed-width fields of plans, pools and rows.
// Plans and pools are in the machine's byte order once translated, so the
// native forms are used; the swapping forms serve the translation.
#pragma once

#include <cstdint>
#include <cstring>

namespace qlbsieve {

template <typename T>
inline T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

inline int16_t ld16(const uint8_t* p) { return load<int16_t>(p); }
inline uint16_t ldu16(const uint8_t* p) { return load<uint16_t>(p); }
inline int32_t ld32(const uint8_t* p) { return load<int32_t>(p); }
inline uint32_t ldu32(const uint8_t* p) { return load<uint32_t>(p); }
inline double ldf64(const uint8_t* p) { return load<double>(p); }

}  // namespace qlbsieve
