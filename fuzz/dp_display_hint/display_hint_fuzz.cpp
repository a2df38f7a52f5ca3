// Fuzz entry of display-hint rendering: a mutated hint and value.
//
// Input: the hint, a NUL byte, then the value (all of it the hint when there is no NUL).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "gnxhost_results/display_hint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(text, '\0', size);
  size_t hint_length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
  std::string hint(text, hint_length);
  std::string value = nul ? std::string(text + hint_length + 1, size - hint_length - 1) : std::string();
  std::string rendered =
      gnxhost::stringFromHint(hint.c_str(), value.data(), static_cast<int32_t>(value.size()));
  gnxhost::DisplayHintSpec spec(hint.c_str());
  for (int i = 0; i < 8 && spec.parseNext(hint.c_str(), true); ++i) (void)spec.hasMore(hint.c_str());
  return rendered.size() > (1u << 24) ? 1 : 0;
}
