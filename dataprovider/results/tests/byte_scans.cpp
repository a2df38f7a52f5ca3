#include "byte_scans.h"

#include <cstddef>

extern "C" {
char* __real_strchr(const char* text, int c);
char* __real_strstr(const char* text, const char* wanted);
char* __real_strpbrk(const char* text, const char* accepted);
size_t __real_strlen(const char* text);
int __real_strncmp(const char* a, const char* b, size_t n);
void* __real_memmove(void* to, const void* from, size_t n);
void* __real_memcpy(void* to, const void* from, size_t n);
}

namespace bytescan {
namespace {

bool counting = false;
size_t scanned = 0;

void Add(size_t bytes) {
  if (counting) scanned += bytes;
}

// The bytes up to and with the one found, or the whole text and its terminator.
size_t Through(const char* text, const char* found) {
  return found ? static_cast<size_t>(found - text) + 1 : __real_strlen(text) + 1;
}

}  // namespace

void Start() {
  scanned = 0;
  counting = true;
}

size_t Stop() {
  counting = false;
  return scanned;
}

}  // namespace bytescan

using bytescan::Add;

extern "C" {

char* __wrap_strchr(const char* text, int c) {
  char* found = __real_strchr(text, c);
  Add(bytescan::Through(text, found));
  return found;
}

char* __wrap_strstr(const char* text, const char* wanted) {
  char* found = __real_strstr(text, wanted);
  Add(bytescan::Through(text, found) + __real_strlen(wanted));
  return found;
}

char* __wrap_strpbrk(const char* text, const char* accepted) {
  char* found = __real_strpbrk(text, accepted);
  Add(bytescan::Through(text, found));
  return found;
}

size_t __wrap_strlen(const char* text) {
  size_t length = __real_strlen(text);
  Add(length + 1);
  return length;
}

int __wrap_strncmp(const char* a, const char* b, size_t n) {
  Add(n);
  return __real_strncmp(a, b, n);
}

void* __wrap_memmove(void* to, const void* from, size_t n) {
  Add(n);
  return __real_memmove(to, from, n);
}

void* __wrap_memcpy(void* to, const void* from, size_t n) {
  Add(n);
  return __real_memcpy(to, from, n);
}

}  // extern "C"
