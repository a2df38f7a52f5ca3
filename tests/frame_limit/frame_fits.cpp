// A buffer just under the frame limit: the build takes it.
#include <cstddef>
#include <cstring>

namespace qframe {

std::size_t CountFits(const char* text, std::size_t length) {
  char buffer[15 * 1024];
  std::size_t kept = length < sizeof buffer ? length : sizeof buffer;
  std::memcpy(buffer, text, kept);
  std::size_t count = 0;
  for (std::size_t i = 0; i < kept; ++i) count += buffer[i] == '\n';
  return count;
}

}  // namespace qframe
