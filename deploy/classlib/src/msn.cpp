// Managed system names as requests carry them, and agent instance names.
#include "qpl/msn.h"

#include <cstddef>

namespace QPL {
namespace {

constexpr size_t kMaxMsn = 255;
constexpr unsigned int kMaxInstanceName = 64;

bool MsnCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

bool InstanceCharacter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_' || c == u'-';
}

}  // namespace

bool IsInstanceName(const String& instance) {
  if (instance.length() > kMaxInstanceName) return false;
  for (unsigned int i = 0; i < instance.length(); ++i)
    if (!InstanceCharacter(instance[i])) return false;
  return true;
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
