// Masking of client-key values in instruction texts.
#include "qgn/client_keys.h"

#include <cstring>

#include "qfn/safety.h"

namespace {

constexpr const char* kKeywords[] = {"IK1(", "IK2(", "EGG1("};

// The keyword that starts at text, or null.
const char* KeywordAt(const char* text) {
  for (const char* keyword : kKeywords)
    if (strncmp(text, keyword, strlen(keyword)) == 0) return keyword;
  return nullptr;
}

// Length of an option's value: up to the matching ")" (nesting counted), or the rest
// of the text when it never closes.
size_t ValueLength(const char* value) {
  int depth = 0;
  size_t n = 0;
  for (; value[n] != '\0'; ++n) {
    if (value[n] == '(') {
      ++depth;
    } else if (value[n] == ')') {
      if (depth == 0) break;
      --depth;
    }
  }
  return n;
}

}  // namespace

std::string Novem_MaskClientKeys(const char* instructions) {
  std::string masked;
  if (instructions == nullptr) return masked;
  const char* p = instructions;
  while (*p != '\0') {
    const char* keyword = KeywordAt(p);
    if (keyword == nullptr) {
      masked.push_back(*p++);
      continue;
    }
    const size_t keywordLength = strlen(keyword);
    masked.append(p, keywordLength);
    p += keywordLength;
    const size_t length = ValueLength(p);
    masked += qfn::MaskSecret(std::string_view(p, length));
    p += length;
  }
  return masked;
}

bool Novem_HasClientKeys(const char* instructions) {
  if (instructions == nullptr) return false;
  for (const char* keyword : kKeywords)
    if (strstr(instructions, keyword) != nullptr) return true;
  return false;
}
