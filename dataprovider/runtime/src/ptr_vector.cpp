#include "gnxhost_runtime/ptr_vector.h"

#include <algorithm>

namespace gnxhost {

namespace {
constexpr int32_t kGrowth = 10;
}

PtrVector::PtrVector(const PtrVector& other) : count_(other.count_), capacity_(other.capacity_) {
  if (capacity_ > 0) {
    slots_ = std::make_unique<void*[]>(static_cast<size_t>(capacity_));
    std::copy(other.slots_.get(), other.slots_.get() + capacity_, slots_.get());
  }
}

void PtrVector::growWhenFull() {
  if (count_ < capacity_) return;
  auto grown = std::make_unique<void*[]>(static_cast<size_t>(capacity_ + kGrowth));
  if (count_ > 0) std::copy(slots_.get(), slots_.get() + count_, grown.get());
  slots_ = std::move(grown);
  capacity_ += kGrowth;
}

void PtrVector::add(void* p) {
  growWhenFull();
  slots_[count_++] = p;
}

void PtrVector::insertAt(int32_t pos, void* p) {
  if (pos < 0) return;
  if (pos >= count_) {
    add(p);
    return;
  }
  growWhenFull();
  std::copy_backward(slots_.get() + pos, slots_.get() + count_, slots_.get() + count_ + 1);
  slots_[pos] = p;
  ++count_;
}

void* PtrVector::removeAt(int32_t i) {
  if (i < 0 || i >= count_) return nullptr;
  void* p = slots_[i];
  std::copy(slots_.get() + i + 1, slots_.get() + count_, slots_.get() + i);
  slots_[--count_] = nullptr;
  return p;
}

int32_t PtrVector::indexOf(const void* p, Comparator compare) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (compare ? compare(slots_[i], p) == 0 : slots_[i] == p) return i;
  }
  return -1;
}

void* PtrVector::removeLast() {
  if (count_ == 0) return nullptr;
  void* p = slots_[--count_];
  slots_[count_] = nullptr;
  return p;
}

void PtrVector::removeAll() {
  count_ = 0;
  if (slots_) std::fill(slots_.get(), slots_.get() + capacity_, nullptr);
}

PtrVectorIterator PtrVector::elements() const { return PtrVectorIterator(this); }

}  // namespace gnxhost
