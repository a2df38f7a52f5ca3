// A growable array in a monotonic arena. What it outgrows stays in the arena, which frees
// everything at once; the array itself has nothing to free, so that a block made of such
// arrays is dropped with the arena in one step instead of one per array. The arena is
// handed to each call that grows the array rather than kept in it, so that an array takes
// 16 bytes: a block holds three of them, and a file thousands of blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace gnxhost {

template <typename T>
class ArenaArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "the arena frees the elements without running anything");

 public:
  ArenaArray() = default;
  ArenaArray(const ArenaArray&) = delete;
  ArenaArray& operator=(const ArenaArray&) = delete;

  void reserve(size_t capacity, std::pmr::monotonic_buffer_resource* arena) {
    if (capacity <= capacity_) return;
    if (capacity > kMaxElements) throw std::length_error("ArenaArray::reserve");
    T* grown = static_cast<T*>(arena->allocate(capacity * sizeof(T), alignof(T)));
    if (size_ != 0) std::memcpy(grown, data_, size_ * sizeof(T));
    data_ = grown;
    capacity_ = static_cast<uint32_t>(capacity);
  }
  // The first growth makes room for first_capacity elements, later ones double it.
  void push_back(const T& value, std::pmr::monotonic_buffer_resource* arena,
                 size_t first_capacity = 4) {
    if (size_ == capacity_) reserve(capacity_ == 0 ? first_capacity : size_t{capacity_} * 2, arena);
    data_[size_++] = value;
  }
  void insert(size_t at, const T& value, std::pmr::monotonic_buffer_resource* arena) {
    push_back(value, arena);
    std::memmove(data_ + at + 1, data_ + at, (size_ - 1 - at) * sizeof(T));
    data_[at] = value;
  }
  // count copies of value in place of the elements.
  void assign(size_t count, const T& value, std::pmr::monotonic_buffer_resource* arena) {
    size_ = 0;
    reserve(count, arena);
    for (size_t i = 0; i < count; ++i) data_[i] = value;
    size_ = static_cast<uint32_t>(count);
  }
  // Exchanges the elements (both arrays in the same arena).
  void swap(ArenaArray& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  const T& at(size_t index) const {
    if (index >= size_) throw std::out_of_range("ArenaArray::at");
    return data_[index];
  }
  T& operator[](size_t index) { return data_[index]; }
  const T& operator[](size_t index) const { return data_[index]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  static constexpr size_t kMaxElements = UINT32_MAX;

  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace gnxhost
