// Managed system names as requests carry them.
#include "qpl/msn.h"

#include <cstddef>

namespace QPL {
namespace {

constexpr size_t kMaxMsn = 255;

bool MsnCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

}  // namespace

bool IsSafeMsn(const std::string& msn) {
  if (msn.empty() || msn.size() > kMaxMsn) return false;
  size_t part = 0;
  for (char c : msn) {
    if (c == ':') {
      if (part == 0) return false;
      part = 0;
    } else if (MsnCharacter(c)) {
      ++part;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace QPL
