/*
 * Reads a one-line secret from an inherited descriptor, bounded in time and size, and clears the
 * stack copy. The caller owns the returned string and wipes it with the second function.
 */
#include "launch_token.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "qfn/bss1.h"
#include "qfn/settings.h"

namespace cpci {

namespace {
constexpr size_t kMaxTokenBytes = 128;
constexpr int kDeadlineMs = 5000;
}  // namespace

std::string ReadLaunchToken() {
  const char* name = BSS1_GetEnv("CP_LAUNCH_TOKEN_FD", nullptr);
  if (!name) return {};
  std::optional<int64_t> fd = qfn::ParseInteger(name, 0, 1 << 20);
  if (!fd) return {};
  int descriptor = static_cast<int>(*fd);
  // The descriptor may be anything when another program started this one: a terminal
  // that never ends a line, say. The wait has a deadline and the text a cap.
  char text[kMaxTokenBytes];
  size_t length = 0;
  // Fixed before the loop, so each poll gets only what is left of the five seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (length < sizeof text && !std::memchr(text, '\n', length)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) break;
    pollfd entry{descriptor, POLLIN, 0};
    int n = poll(&entry, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ssize_t got = read(descriptor, text + length, sizeof text - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<size_t>(got);
  }
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0) {
    // The number stays occupied, and a later read on it meets end of file.
    dup2(null, descriptor);
    close(null);
  }
  // Without a line feed the token is empty: a text cut short by the cap, the deadline or end of
  // file is not returned in part.
  const void* line_end = std::memchr(text, '\n', length);
  size_t token_length =
      line_end ? static_cast<size_t>(static_cast<const char*>(line_end) - text) : 0;
  // "abc \r\n" gives "abc".
  while (token_length > 0 && (text[token_length - 1] == '\r' || text[token_length - 1] == ' '))
    --token_length;
  std::string token(text, token_length);
  explicit_bzero(text, sizeof text);
  return token;
}

void WipeLaunchToken(std::string& token) {
  if (!token.empty()) explicit_bzero(token.data(), token.size());
  token.clear();
}

}  // namespace cpci
