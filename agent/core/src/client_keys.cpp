// Masking of client-key values in instruction texts.
#include "qgn/client_keys.h"

#include <cstring>

#include "qbscore/cry.h"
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

using ValueChange = bool (*)(std::string_view value, std::string* out);

// The text with every client-key value passed through change; an option whose value it
// refuses is left out, keyword and parentheses included.
std::string RewriteClientKeys(const char* instructions, ValueChange change) {
  std::string result;
  if (instructions == nullptr) return result;
  const char* p = instructions;
  while (*p != '\0') {
    const char* keyword = KeywordAt(p);
    if (keyword == nullptr) {
      result.push_back(*p++);
      continue;
    }
    const size_t keywordLength = strlen(keyword);
    const char* value = p + keywordLength;
    const size_t length = ValueLength(value);
    const bool closed = value[length] == ')';
    std::string changed;
    if (change(std::string_view(value, length), &changed)) {
      result.append(p, keywordLength);
      result += changed;
      if (closed) result.push_back(')');
    }
    p = value + length + (closed ? 1 : 0);
  }
  return result;
}

bool Encipher(std::string_view value, std::string* out) {
  if (value.empty()) return true;
  char* text = nullptr;
  uint32_t textLength = 0;
  if (CRY_Encrypt(reinterpret_cast<const unsigned char*>(value.data()),
                  static_cast<uint32_t>(value.size()), &text, &textLength, "AES256",
                  "keyfile") != CRY_OK) {
    if (text != nullptr) CRY_Free(text);
    return false;
  }
  out->assign(text, textLength);
  CRY_Free(text);
  return true;
}

bool Decipher(std::string_view value, std::string* out) {
  if (value.empty()) return true;
  unsigned char* plain = nullptr;
  uint32_t plainLength = 0;
  if (CRY_Decrypt(value.data(), static_cast<uint32_t>(value.size()), &plain, &plainLength) !=
      CRY_OK) {
    if (plain != nullptr) CRY_Free(plain);
    return false;
  }
  out->assign(reinterpret_cast<const char*>(plain), plainLength);
  CRY_Free(plain);
  return true;
}

}  // namespace

std::string Novem_EncipherClientKeys(const char* instructions) {
  return RewriteClientKeys(instructions, &Encipher);
}

std::string Novem_DecipherClientKeys(const char* instructions) {
  return RewriteClientKeys(instructions, &Decipher);
}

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
  // A take-action command among the instructions may hold secret entries of its own.
  return qfn::MaskSecretEntries(masked, qfn::MaskSecret("x"));
}

bool Novem_HasClientKeys(const char* instructions) {
  if (instructions == nullptr) return false;
  for (const char* keyword : kKeywords)
    if (strstr(instructions, keyword) != nullptr) return true;
  return false;
}
