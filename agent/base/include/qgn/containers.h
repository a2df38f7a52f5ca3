// The framework's containers: a fixed-size block pool, a circular list whose removals
// wait until no iterator is open, and a sorted key/value array.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "qfn/bss1.h"
#include "qgn/locks.h"

// ---- Memory pool ------------------------------------------------------------------------

class MemPool {
 public:
  MemPool(unsigned long size, unsigned long count);
  ~MemPool();
  MemPool(const MemPool&) = delete;
  MemPool& operator=(const MemPool&) = delete;

  void* alloc();
  void unalloc(void* block);
  uint32_t BlockSize() const { return size_; }

 private:
  void grow();

  uint32_t size_;   // bytes per block, a multiple of 4 (at least a pointer)
  uint32_t count_;  // blocks per growth step
  void* free_ = nullptr;
  BSS1_Lock lock_{};
  void* pieces_ = nullptr;  // the storage grown, freed with the pool
};

// ---- Linked list --------------------------------------------------------------------------

class LinkedListElem {
 public:
  LinkedListElem(void* value, LinkedListElem* before);
  ~LinkedListElem();

  void* Value() const { return value_; }
  LinkedListElem* Next() const { return next_; }
  void Next(LinkedListElem* next) { next_ = next; }
  LinkedListElem* Prev() const { return prev_; }
  void Prev(LinkedListElem* prev) { prev_ = prev; }
  void Remove() { removed_ = 1; }
  long Removed() const { return removed_; }

  static void* operator new(size_t size);
  static void operator delete(void* block);

 private:
  LinkedListElem* prev_;
  LinkedListElem* next_;
  void* value_;
  int32_t removed_ = 0;
};

class LinkedListIter;

class LinkedList {
 public:
  using FreeFunction = void (*)(void*);

  explicit LinkedList(FreeFunction freeFunction = nullptr);
  LinkedList(Vexo_Lock* lock, FreeFunction freeFunction);
  virtual ~LinkedList();
  LinkedList(const LinkedList&) = delete;
  LinkedList& operator=(const LinkedList&) = delete;

  void Clear();
  int AddEntry(void* value);     // new first entry; 0, or 1 without storage
  int AppendEntry(void* value);  // new last entry
  int RemoveEntry(void* value);  // 0, or 2 when not on the list
  void* RemoveFirst();
  int OnList(void* value);
  void* First();
  // A snapshot: the count changes under the list's lock, callers read it without.
  unsigned short NumEntries() const { return entries_.load(); }

 protected:
  friend class LinkedListIter;
  void newIterator() { ++iterators_; }
  void iteratorFinished();
  LinkedListElem* getHead() const { return head_; }
  void setHead(LinkedListElem* head) { head_ = head; }
  void Lock() {
    if (lock_ != nullptr) lock_->Lock();
  }
  void Unlock() {
    if (lock_ != nullptr) lock_->Unlock();
  }
  void removeEntry(LinkedListElem* element);
  LinkedListElem* findEntry(void* value);
  unsigned short mark() const { return mark_; }
  void incrMark() { ++mark_; }
  void decrMark() { --mark_; }

 private:
  int insert(void* value, bool first);
  void release(LinkedListElem* element);

  uint16_t mark_ = 0;       // elements marked removed, not yet released
  uint16_t iterators_ = 0;  // open iterators
  uint16_t ownsLock_ = 0;
  std::atomic<uint16_t> entries_{0};  // live entries
  LinkedListElem* head_ = nullptr;
  Vexo_Lock* lock_ = nullptr;
  FreeFunction free_ = nullptr;
};

class LinkedListIter {
 public:
  explicit LinkedListIter(LinkedList* list);
  virtual ~LinkedListIter();
  LinkedListIter(const LinkedListIter&) = delete;
  LinkedListIter& operator=(const LinkedListIter&) = delete;

  void* Next();
  void* Current() const { return current_ != nullptr ? current_->Value() : nullptr; }
  int Removed() const { return current_ != nullptr && current_->Removed() ? 1 : 0; }
  int Remove();
  void Reset() {
    current_ = nullptr;
    start_ = nullptr;
  }

 private:
  LinkedListElem* current_ = nullptr;
  LinkedListElem* start_ = nullptr;
  LinkedList* list_;
};

// ---- Ordered array ------------------------------------------------------------------------

int Vexo_strcmp(const void* a, const void* b);

class OrderedArray {
 public:
  using Compare = int (*)(const void* key, const void* entryKey);

  OrderedArray(Compare compare, int growthStep);
  ~OrderedArray();
  OrderedArray(const OrderedArray&) = delete;
  OrderedArray& operator=(const OrderedArray&) = delete;

  int AddEntry(void* key, void* value);  // 0; 3 duplicate key; 4 could not grow
  int RemoveEntry(void* key);            // 0; 2 absent
  void* FindEntry(void* key);
  void* operator[](void* key) { return FindEntry(key); }
  void* operator[](int index) { return pairs_[index].value; }
  long Count() const { return count_; }
  unsigned long Mark() const { return mark_; }
  long Capacity() const { return capacity_; }

  void ReaderLock() { lock_.GetReaderLock(); }
  void ReaderUnlock() { lock_.ReleaseReaderLock(); }
  void WriterLock() { lock_.GetWriterLock(); }
  void WriterUnlock() { lock_.ReleaseWriterLock(); }

 protected:
  long match(void* key, long* insertAt);
  void Grow() { (void)GrowArray(); }
  int GrowArray();
  void ClearArray();
  void NewMark() { ++mark_; }
  void IncrementCount() { ++count_; }
  void DecrementCount() { --count_; }

 private:
  struct Pair {
    void* key;
    void* value;
  };
  Pair* pairs_ = nullptr;
  int32_t growth_;
  long capacity_ = 0;
  long count_ = 0;
  uint32_t mark_ = 0;
  Vexo_RWLock lock_;
  Compare compare_;
};
