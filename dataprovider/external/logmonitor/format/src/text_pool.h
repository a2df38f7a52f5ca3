// The texts of a configuration's blocks and slots: copies that end in a NUL, cut one after
// another from pieces of the arena, so that each copy is a few instructions rather than a
// call into the arena.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <string_view>

namespace gnxhost {

class TextPool {
 public:
  explicit TextPool(std::pmr::monotonic_buffer_resource* arena) : arena_(arena) {}
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;

  std::string_view Copy(std::string_view text) {
    size_t need = text.size() + 1;
    if (need > left_) Refill(need);
    char* copy = next_;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    next_ += need;
    left_ -= need;
    return {copy, text.size()};
  }

  std::pmr::monotonic_buffer_resource* arena() const { return arena_; }

 private:
  static constexpr size_t kPieceBytes = 16 * 1024;

  void Refill(size_t need) {
    size_t size = std::max(need, kPieceBytes);
    next_ = static_cast<char*>(arena_->allocate(size, 1));
    left_ = size;
  }

  std::pmr::monotonic_buffer_resource* arena_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

}  // namespace gnxhost
