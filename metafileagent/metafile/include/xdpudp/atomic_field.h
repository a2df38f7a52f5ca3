// A record field that threads read without the record's lock. The engine's records are
// plain storage (zero-filled on allocation, copied byte for byte where a copy is made),
// so the field stays a plain value and every access goes through std::atomic_ref.
#pragma once

#include <atomic>
#include <type_traits>

namespace xdpudp {

template <typename T>
struct AtomicField {
  static_assert(std::is_integral_v<T> || std::is_pointer_v<T>);
  T value;

  operator T() const { return std::atomic_ref<T>(const_cast<T&>(value)).load(); }
  AtomicField& operator=(T next) {
    std::atomic_ref<T>(value).store(next);
    return *this;
  }
  T Exchange(T next) { return std::atomic_ref<T>(value).exchange(next); }
  T Add(T delta) requires std::is_integral_v<T> {
    return std::atomic_ref<T>(value).fetch_add(delta);
  }
};

static_assert(std::is_trivially_copyable_v<AtomicField<short>>);

}  // namespace xdpudp
