// Managed system names as requests carry them, and agent instance names.
#include "qpl/msn.h"

#include <cstddef>
#include <string>

#include "qfn/safety.h"

namespace QPL {
namespace {

constexpr size_t kMaxMsn = 255;

bool MsnCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

}  // namespace

bool IsInstanceName(const String& instance) {
  // One rule for the whole suite; a character beyond ASCII is never part of a name.
  std::string narrow;
  narrow.reserve(instance.length());
  for (unsigned int i = 0; i < instance.length(); ++i) {
    if (instance[i] >= 0x80) return false;
    narrow.push_back(static_cast<char>(instance[i]));
  }
  return qfn::IsInstanceName(narrow);
}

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
