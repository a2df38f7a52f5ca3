// The file provider's trace lines by level, and engine-storage copies of texts.
#pragma once

#include <cstring>
#include <string_view>

#include "qfn/ras1.h"
#include "xdpudp/storage.h"

#define FILE_ERROR(block, ...)                                                                  \
  do {                                                                                          \
    if (::qfn::RAS1_Level(&(block)) & RAS1_ERROR) RAS1_Printf(&(block), __LINE__, __VA_ARGS__); \
  } while (0)
#define FILE_DETAIL(block, ...)                                                                  \
  do {                                                                                           \
    if (::qfn::RAS1_Level(&(block)) & RAS1_DETAIL) RAS1_Printf(&(block), __LINE__, __VA_ARGS__); \
  } while (0)

namespace xdpudp::file {

// A NUL-terminated copy of text in engine storage, or null.
inline char* CopyText(std::string_view text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)));
  if (copy != nullptr) memcpy(copy, text.data(), text.size());
  return copy;
}

}  // namespace xdpudp::file
