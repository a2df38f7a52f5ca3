/*
 * Copies a text into malloc memory that the caller must free, giving null for a null text or
 * failed allocation.
 */
#include "qsoapstrings/dup_string.h"

#include <cstdlib>
#include <cstring>

char* dupString(const char* text, size_t length) {
  if (text == nullptr) return nullptr;
  // A length of 0 stands for the whole text, not for an empty copy.
  if (length == 0) length = std::strlen(text);
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}
