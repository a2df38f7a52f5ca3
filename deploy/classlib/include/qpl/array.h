// QPL::Array: the deploy library's growable array.
//
// Slots below the size are the content; a new or cleared array has room for 8. Growth
// beyond the room doubles it, so building a long array element by element is linear.
// A bad index or range prints "IndexOutOfBoundsException qplarryi:<line>" on standard
// output and throws IndexOutOfBoundsException with that line; the array is unchanged.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "qpl/index_exception.h"

namespace QPL {

template <typename T>
class Array {
 public:
  Array() : data_(Allocate(kInitialCapacity)), capacity_(kInitialCapacity) {}
  Array(const Array& other) { init(other); }
  Array& operator=(const Array& other) {
    if (data_.get() != other.data_.get()) init(other);
    return *this;
  }
  // A moved-from array is a new empty one.
  Array(Array&& other) : data_(std::move(other.data_)), size_(other.size_), capacity_(other.capacity_) {
    other.clear();
  }
  Array& operator=(Array&& other) {
    if (this != &other) {
      data_ = std::move(other.data_);
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.clear();
    }
    return *this;
  }
  ~Array() = default;

  void clear() {
    data_ = Allocate(kInitialCapacity);
    size_ = 0;
    capacity_ = kInitialCapacity;
  }

  // Makes room for n elements in all.
  void reserveCapacity(unsigned int n) {
    if (n <= capacity_) return;
    if constexpr (kPlain) {
      // In place where the allocator can: a long array built an element at a time is
      // not copied at every doubling.
      void* grown = std::realloc(data_.get(), static_cast<size_t>(n) * sizeof(T));
      if (grown == nullptr) throw std::bad_alloc();
      data_.release();
      data_.reset(static_cast<T*>(grown));
    } else {
      Storage bigger = Allocate(n);
      std::move(data_.get(), data_.get() + size_, bigger.get());
      data_ = std::move(bigger);
    }
    capacity_ = n;
  }

  // Adds n slots at the end; they hold whatever the storage holds there.
  void grow(unsigned int n) {
    makeRoom(n);
    size_ += n;
  }

  unsigned int getSize() const { return size_; }
  const T* getData() const { return data_.get(); }

  T& operator[](unsigned int i) {
    if (i >= size_) fail(259);
    return data_[i];
  }
  const T& operator[](unsigned int i) const {
    if (i >= size_) fail(247);
    return data_[i];
  }

  void append(const T& value) {
    T copy(value);  // value may live in this array
    makeRoom(1);
    data_[size_++] = std::move(copy);
  }
  void append(const T* values, unsigned int n) { insertAt(size_, values, n); }
  // Replaces the last element by value and appends last after it: a text's unit in the
  // place of its terminator, and the terminator behind it.
  void replaceLastAndAppend(T value, T last) {
    if (size_ == 0) fail(259);  // as an index past the end
    makeRoom(1);
    data_[size_ - 1] = std::move(value);
    data_[size_++] = std::move(last);
  }

  void insert(unsigned int i, const T* values, unsigned int n) {
    if (i > size_) fail(305);
    insertAt(i, values, n);
  }
  void insert(unsigned int i, const T& value) { insert(i, &value, 1); }

  void remove(unsigned int i, unsigned int n) {
    if (static_cast<unsigned long long>(i) + n > size_) fail(331);
    for (unsigned int k = i; k + n < size_; ++k) data_[k] = std::move(data_[k + n]);
    size_ -= n;
  }
  void remove(unsigned int i) { remove(i, 1); }

 private:
  static constexpr unsigned int kInitialCapacity = 8;

  // Elements that are plain bytes (text units, numbers) live in storage of the C allocator,
  // so that growing can extend it in place; others in storage of new[].
  static constexpr bool kPlain =
      std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>;
  struct FreeStorage {
    void operator()(T* data) const { std::free(data); }
  };
  using Storage =
      std::conditional_t<kPlain, std::unique_ptr<T[], FreeStorage>, std::unique_ptr<T[]>>;

  static Storage Allocate(unsigned int n) {
    if constexpr (kPlain) {
      void* data = std::malloc(static_cast<size_t>(n) * sizeof(T));
      if (data == nullptr) throw std::bad_alloc();
      return Storage(static_cast<T*>(data));
    } else {
      return Storage(new T[n]);
    }
  }

  void init(const Array& other) {
    Storage copy = Allocate(other.capacity_ ? other.capacity_ : kInitialCapacity);
    for (unsigned int i = 0; i < other.size_; ++i) copy[i] = other.data_[i];
    data_ = std::move(copy);
    size_ = other.size_;
    capacity_ = other.capacity_ ? other.capacity_ : kInitialCapacity;
  }

  void makeRoom(unsigned int n) {
    unsigned long long needed = static_cast<unsigned long long>(size_) + n;
    if (needed <= capacity_) return;
    unsigned long long doubled = static_cast<unsigned long long>(capacity_) * 2;
    unsigned long long target = doubled > needed ? doubled : needed;
    if (target > 0xFFFFFFFFull) target = needed;
    reserveCapacity(static_cast<unsigned int>(target));
  }

  void insertAt(unsigned int i, const T* values, unsigned int n) {
    if (n == 0) return;
    std::less<const T*> before;
    const bool inside = !before(values, data_.get()) && before(values, data_.get() + capacity_);
    if (!inside) {
      makeRoom(n);
      std::move_backward(data_.get() + i, data_.get() + size_, data_.get() + size_ + n);
      std::copy(values, values + n, data_.get() + i);
      size_ += n;
      return;
    }
    // The source lies inside this array: copy it out before moving anything.
    std::unique_ptr<T[]> copies(new T[n]);
    for (unsigned int k = 0; k < n; ++k) copies[k] = values[k];
    makeRoom(n);
    for (unsigned int k = size_; k > i; --k) data_[k - 1 + n] = std::move(data_[k - 1]);
    for (unsigned int k = 0; k < n; ++k) data_[i + k] = std::move(copies[k]);
    size_ += n;
  }

  [[noreturn]] static void fail(int line) {
    std::printf("IndexOutOfBoundsException %s:%d\n", "qplarryi", line);
    std::fflush(stdout);
    throw IndexOutOfBoundsException(line, "qplarryi");
  }

  Storage data_;
  unsigned int size_ = 0;
  unsigned int capacity_ = 0;
};

}  // namespace QPL
