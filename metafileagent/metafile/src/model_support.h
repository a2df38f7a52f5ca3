// Helpers shared by the data model's sources: trace lines by level and engine-storage
// copies of texts.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "xdpudp/storage.h"

// Error and detail trace lines of the file's trace block.
#define MODEL_ERROR(block, ...)                                                                 \
  do {                                                                                          \
    if (::qfn::RAS1_Level(&(block)) & RAS1_ERROR) RAS1_Printf(&(block), __LINE__, __VA_ARGS__); \
  } while (0)
#define MODEL_DETAIL(block, ...)                                                                 \
  do {                                                                                           \
    if (::qfn::RAS1_Level(&(block)) & RAS1_DETAIL) RAS1_Printf(&(block), __LINE__, __VA_ARGS__); \
  } while (0)

namespace xdpudp {

// A NUL-terminated copy of text in engine storage, or null (also for a null text).
inline char* CopyText(std::string_view text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)));
  if (copy != nullptr) memcpy(copy, text.data(), text.size());
  return copy;
}
inline char* CopyText(const char* text) {
  return text != nullptr ? CopyText(std::string_view(text)) : nullptr;
}

// Holds a BSS1 lock for the scope.
class LockHold {
 public:
  explicit LockHold(BSS1_Lock* lock) : lock_(lock) { BSS1_GetLock(lock_); }
  ~LockHold() {
    if (lock_ != nullptr) BSS1_ReleaseLock(lock_);
  }
  // Releases before the scope ends.
  void Release() {
    if (lock_ != nullptr) BSS1_ReleaseLock(lock_);
    lock_ = nullptr;
  }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  BSS1_Lock* lock_;
};

// Plain ASCII comparisons and case, whatever the locale.
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
inline bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}
inline bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace xdpudp
