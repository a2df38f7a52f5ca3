// Sorted key/value array searched by halving; the owner takes the lock around use.
#include <cstdlib>
#include <cstring>

#include "qfn/ras1.h"
#include "qgn/containers.h"

int Vexo_strcmp(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

OrderedArray::OrderedArray(Compare compare, int growthStep)
    : growth_(growthStep > 0 ? growthStep : 1), compare_(compare) {}

OrderedArray::~OrderedArray() { ClearArray(); }

void OrderedArray::ClearArray() {
  free(pairs_);
  pairs_ = nullptr;
  capacity_ = 0;
  count_ = 0;
}

long OrderedArray::match(void* key, long* insertAt) {
  long low = 0;
  long high = count_ - 1;
  while (low <= high) {
    long middle = low + (high - low) / 2;
    int r = compare_(key, pairs_[middle].key);
    if (r == 0) return middle;
    if (r < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  if (insertAt != nullptr) *insertAt = low;
  return -1;
}

int OrderedArray::GrowArray() {
  RAS1_DECLARE("QGN");
  long capacity = capacity_ + growth_;
  auto* pairs = static_cast<Pair*>(malloc(sizeof(Pair) * static_cast<size_t>(capacity)));
  if (pairs == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate ArrayEntry object!");
    return 4;
  }
  if (count_ > 0) memcpy(pairs, pairs_, sizeof(Pair) * static_cast<size_t>(count_));
  free(pairs_);
  pairs_ = pairs;
  capacity_ = capacity;
  return 0;
}

int OrderedArray::AddEntry(void* key, void* value) {
  long at = 0;
  if (match(key, &at) >= 0) return 3;
  if (count_ == capacity_ && GrowArray() != 0) return 4;
  memmove(&pairs_[at + 1], &pairs_[at], sizeof(Pair) * static_cast<size_t>(count_ - at));
  pairs_[at] = Pair{key, value};
  IncrementCount();
  NewMark();
  return 0;
}

int OrderedArray::RemoveEntry(void* key) {
  long at = match(key, nullptr);
  if (at < 0) return 2;
  if (at < count_ - 1) {
    memmove(&pairs_[at], &pairs_[at + 1], sizeof(Pair) * static_cast<size_t>(count_ - at - 1));
  }
  DecrementCount();
  NewMark();
  return 0;
}

void* OrderedArray::FindEntry(void* key) {
  long at = match(key, nullptr);
  return at >= 0 ? pairs_[at].value : nullptr;
}
