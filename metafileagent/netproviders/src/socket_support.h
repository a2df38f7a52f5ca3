// The socket provider's trace lines, its settings table and a hold of the engine's locks.
#pragma once

#include <cstring>
#include <string_view>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qfn/settings.h"
#include "xdpudp/storage.h"

#define SOCK_ERROR(block, ...)                                                                  \
  do {                                                                                          \
    if (::qfn::RAS1_Level(&(block)) & RAS1_ERROR) RAS1_Printf(&(block), __LINE__, __VA_ARGS__); \
  } while (0)
#define SOCK_DETAIL(block, ...)                                                                  \
  do {                                                                                           \
    if (::qfn::RAS1_Level(&(block)) & RAS1_DETAIL) RAS1_Printf(&(block), __LINE__, __VA_ARGS__); \
  } while (0)

namespace xdpudp::settings {

inline constexpr int64_t kAnyPort = 65535;
inline constexpr qfn::IntSetting kSocketPort{
    "QAVP_DP_PORT", 0, 0, kAnyPort, "port of the socket server; unset: 7500 + DP_PORT_OFFSET"};
inline constexpr qfn::IntSetting kApiPort{"QAVP_API_DPAPI_PORT", 0, 0, kAnyPort,
                                          "port of the API server; unset: 7600 + DP_PORT_OFFSET"};
inline constexpr qfn::IntSetting kMetaServerPort{
    "QAVP_META_SERVER_PORT", 0, 0, kAnyPort,
    "port of the metafile server; unset: 7800 + DP_PORT_OFFSET"};
inline constexpr qfn::IntSetting kExpireFactor{
    "QAVP_DP_EXPIRE_FACTOR", 5, 0, 1000000,
    "a table's time to live times this is the lifetime of a UDP partner's session"};
inline constexpr qfn::TextSetting kSocketAnyAddress{
    "QAVP_SOCK_INADDR_ANY", "N",
    "Y: the socket server listens on every local address, else on the local host's"};

}  // namespace xdpudp::settings

namespace xdpudp::sock {

// Holds one of the engine's locks for a scope.
class LockHold {
 public:
  explicit LockHold(BSS1_Lock* lock) : lock_(lock) { BSS1_GetLock(lock_); }
  ~LockHold() { BSS1_ReleaseLock(lock_); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  BSS1_Lock* lock_;
};

// Releases a held lock for a scope and takes it again at its end.
class LockRelease {
 public:
  explicit LockRelease(BSS1_Lock* lock) : lock_(lock) { BSS1_ReleaseLock(lock_); }
  ~LockRelease() { BSS1_GetLock(lock_); }
  LockRelease(const LockRelease&) = delete;
  LockRelease& operator=(const LockRelease&) = delete;

 private:
  BSS1_Lock* lock_;
};

// A NUL-terminated copy of text in engine storage, or null.
inline char* CopyText(std::string_view text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)));
  if (copy != nullptr) memcpy(copy, text.data(), text.size());
  return copy;
}

inline bool StartsWith(const char* data, int length, std::string_view prefix) {
  return length >= static_cast<int>(prefix.size()) &&
         memcmp(data, prefix.data(), prefix.size()) == 0;
}

}  // namespace xdpudp::sock
