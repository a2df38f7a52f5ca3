// Operator new and delete over malloc and free, so that a block's bytes can be read just
// before it goes back; the search runs only on a thread that watches.
#include "qtest/freed_text_watch.h"

#include <malloc.h>
#include <string.h>

#include <cstdlib>
#include <new>

namespace {

struct Watched {
  const char* text = nullptr;
  size_t length = 0;
  int hits = 0;
};

// Per thread: what another thread frees (a peer's own copy of the text) is not the
// watching code's doing.
thread_local Watched watched;

void Look(void* block, size_t size) {
  if (block == nullptr || watched.text == nullptr || size < watched.length) return;
  if (memmem(block, size, watched.text, watched.length) != nullptr) ++watched.hits;
}

void* Allocate(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* block) noexcept {
  if (block != nullptr) Look(block, malloc_usable_size(block));
  std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, size_t size) noexcept {
  Look(block, size);
  std::free(block);
}
void operator delete[](void* block, size_t size) noexcept { operator delete(block, size); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }

namespace qtest {

FreedTextWatch::FreedTextWatch(std::string text) : text_(std::move(text)) {
  watched = Watched{text_.c_str(), text_.size(), 0};
}

FreedTextWatch::~FreedTextWatch() { watched = Watched{}; }

int FreedTextWatch::Count() const { return watched.hits; }

}  // namespace qtest
