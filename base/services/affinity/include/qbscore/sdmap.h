// The static affinity symbol map: the global affinity and the 192 single-bit
// affinities, each with its symbol. Constant data, readable from any thread.
#pragma once
#include <cstdint>

struct sdmap_row_t {
  uint32_t index;
  const char* symbol;
  const char* affinity;  // 32 characters
};

inline constexpr uint32_t kSdmapRows = 193;
inline constexpr uint32_t kSdmapSymbolLength = 18;  // prefix and three digits

const sdmap_row_t* sdmap_get(const char* text, uint32_t length);
int sdmap_get_index(const char* text, uint32_t length);
int sdmap_get_index_from_dynamic(const char* symbol, uint32_t length);
int sdmap_get_index_from_static(const char* bits, uint32_t length);
const sdmap_row_t* sdmap_get_by_index(int index);
uint32_t sdmap_copy_symbol(char* out, const char* text, uint32_t maximum);
