#include "tail_fingerprint.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace xdpudp {
namespace {

// Reads length bytes at offset into data, through interruptions and short reads.
bool ReadAt(int fd, char* data, size_t length, int64_t offset) {
  while (length > 0) {
    ssize_t got = pread(fd, data, length, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    length -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

}  // namespace

TailFingerprint TakeTailFingerprint(int fd, int64_t end) {
  TailFingerprint fingerprint;
  if (fd < 0 || end < 0) return fingerprint;
  size_t length = static_cast<size_t>(std::min<int64_t>(end, TailFingerprint::kMaxBytes));
  if (!ReadAt(fd, fingerprint.bytes.data(), length, end - static_cast<int64_t>(length)))
    return fingerprint;
  fingerprint.end = end;
  fingerprint.length = length;
  return fingerprint;
}

bool TailFingerprintHolds(const TailFingerprint& fingerprint, int fd, int64_t end) {
  if (fingerprint.end < 0 || fingerprint.end != end || fingerprint.length == 0) return true;
  std::array<char, TailFingerprint::kMaxBytes> now{};
  int64_t start = end - static_cast<int64_t>(fingerprint.length);
  return ReadAt(fd, now.data(), fingerprint.length, start) &&
         memcmp(now.data(), fingerprint.bytes.data(), fingerprint.length) == 0;
}

}  // namespace xdpudp
