// The last bytes read from a tailed file, kept with the position they end at. A file
// rewritten in place between two samples (emptied and written again past the end read last,
// or written over from its top) need not shrink; it no longer holds these bytes there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace xdpudp {

struct TailFingerprint {
  static constexpr size_t kMaxBytes = 64;
  int64_t end = -1;  // the position the bytes end at; -1 when none were taken
  size_t length = 0;
  std::array<char, kMaxBytes> bytes{};
};

// The up to 64 bytes of the open file fd just before end, read without moving the file's
// position; none when they cannot be read.
TailFingerprint TakeTailFingerprint(int fd, int64_t end);

// False only when fingerprint was taken at end and the file no longer holds its bytes
// there; a fingerprint of another position tells nothing.
bool TailFingerprintHolds(const TailFingerprint& fingerprint, int fd, int64_t end);

}  // namespace xdpudp
