// A growable array of untyped pointers that it never frees; grows by 10 slots at a time.
#pragma once

#include <cstdint>
#include <memory>

namespace gnxhost {

class PtrVectorIterator;

class PtrVector {
 public:
  // 0 when equal, as strcmp.
  using Comparator = int (*)(const void* element, const void* wanted);

  PtrVector() = default;
  PtrVector(const PtrVector& other);
  PtrVector& operator=(const PtrVector&) = delete;
  virtual ~PtrVector() = default;

  void add(void* p);
  // pos at or past the end appends; a negative pos changes nothing.
  void insertAt(int32_t pos, void* p);
  // Null (and no change) when i is outside [0, size).
  void* removeAt(int32_t i);
  int32_t indexOf(const void* p, Comparator compare = nullptr) const;
  int32_t size() const { return count_; }
  // The caller keeps i within [0, size).
  void* elementAt(int32_t i) const { return slots_[i]; }
  void* lastElement() const { return count_ > 0 ? slots_[count_ - 1] : nullptr; }
  void* removeLast();
  void removeAll();
  int32_t capacity() const { return capacity_; }
  PtrVectorIterator elements() const;

 private:
  void growWhenFull();

  int32_t count_ = 0;
  int32_t capacity_ = 0;
  std::unique_ptr<void*[]> slots_;
};

class PtrVectorIterator {
 public:
  explicit PtrVectorIterator(const PtrVector* vector) : vector_(vector) {}
  bool hasMoreElements() const { return index_ < vector_->size(); }
  void* getNextElement() { return vector_->elementAt(index_++); }

 private:
  const PtrVector* vector_;
  int32_t index_ = 0;
};

}  // namespace gnxhost
