// The stack the calling thread really runs on, as the system set it up, for tests of the
// stack-size settings.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace qtest {

// The C library hands a new thread a cached stack of an ended one when that is up to four
// times the size asked for, so a thread's stack shows the size it was given only while the
// cache is off: the tests of stack sizes run with GLIBC_TUNABLES=glibc.pthread.stack_cache_size=0
// in their environment, and fail when it is missing.
inline bool StackCacheIsOff() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables != nullptr &&
         std::strstr(tunables, "glibc.pthread.stack_cache_size=0") != nullptr;
}

// Usable bytes of the calling thread's stack (guard page excluded); 0 when the system
// cannot tell.
inline std::size_t CurrentThreadStackSize() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  std::size_t size = 0;
  if (pthread_attr_getstacksize(&attributes, &size) != 0) size = 0;
  pthread_attr_destroy(&attributes);
  return size;
}

// Whether a thread that asked for `asked` bytes of stack runs on what it was given: every
// build but ThreadSanitizer's gives the size asked. ThreadSanitizer keeps its own data of
// each thread in the thread-local block at the top of its stack and raises a stack asked
// below that block and 128 KiB to that size (921,216 bytes for 131,072), and the C library
// may then hand the thread the stack of a detached one that has just ended (the cache is
// only emptied of threads that are gone) when that is up to four times the raised size:
// there, only "at least the size asked" holds.
inline bool RunsOnTheStackAskedFor(std::size_t real, std::size_t asked) {
#if defined(__SANITIZE_THREAD__)
  return real >= asked;
#else
  return real == asked;
#endif
}

}  // namespace qtest
