// Circular doubly linked list with deferred removal while iterators are open.
#include <new>

#include "qfn/ras1.h"
#include "qgn/containers.h"
#include "qgn/ffdc.h"
#include "qgn/framework.h"

// ---- Elements ------------------------------------------------------------------------------

LinkedListElem::LinkedListElem(void* value, LinkedListElem* before) : value_(value) {
  if (before == nullptr) {
    prev_ = this;
    next_ = this;
  } else {
    prev_ = before->prev_;
    next_ = before;
    before->prev_->next_ = this;
    before->prev_ = this;
  }
}

LinkedListElem::~LinkedListElem() {
  prev_->next_ = next_;
  next_->prev_ = prev_;
}

void* LinkedListElem::operator new(size_t) {
  Novem_EnsureFramework();
  return Novem_ListElementPool()->alloc();
}

void LinkedListElem::operator delete(void* block) {
  if (block != nullptr) Novem_ListElementPool()->unalloc(block);
}

// ---- List -----------------------------------------------------------------------------------

LinkedList::LinkedList(FreeFunction freeFunction) : free_(freeFunction) {
  Novem_EnsureFramework();
  // The lock pool raises the out-of-storage report when it cannot grow.
  lock_ = new Vexo_Lock;
  ownsLock_ = 1;
}

LinkedList::LinkedList(Vexo_Lock* lock, FreeFunction freeFunction)
    : lock_(lock), free_(freeFunction) {
  Novem_EnsureFramework();
}

LinkedList::~LinkedList() {
  RAS1_DECLARE("QGN");
  if (iterators_ != 0) {
    RAS1_TRACE(RAS1_ERROR, "Deleting linked list %p with %d iterators still using it.",
               static_cast<void*>(this), iterators_);
    iterators_ = 0;
  }
  Clear();
  if (ownsLock_) delete lock_;
}

void LinkedList::Clear() {
  Lock();
  // While iterators are open one pass marks every element; otherwise each is released.
  while (head_ != nullptr && iterators_ == 0) removeEntry(head_);
  if (head_ != nullptr) {
    LinkedListElem* element = head_;
    do {
      LinkedListElem* next = element->Next();
      removeEntry(element);
      element = next;
    } while (element != head_);
  }
  Unlock();
}

int LinkedList::insert(void* value, bool first) {
  Lock();
  LinkedListElem* element = nullptr;
  try {
    element = new LinkedListElem(value, head_);
  } catch (...) {
    element = nullptr;
  }
  if (element == nullptr) {
    Unlock();
    return 1;
  }
  if (head_ == nullptr || first) head_ = element;
  ++entries_;
  Unlock();
  return 0;
}

int LinkedList::AddEntry(void* value) { return insert(value, true); }
int LinkedList::AppendEntry(void* value) { return insert(value, false); }

LinkedListElem* LinkedList::findEntry(void* value) {
  if (head_ == nullptr) return nullptr;
  LinkedListElem* element = head_;
  do {
    if (!element->Removed() && element->Value() == value) return element;
    element = element->Next();
  } while (element != head_);
  return nullptr;
}

int LinkedList::RemoveEntry(void* value) {
  Lock();
  LinkedListElem* element = findEntry(value);
  if (element != nullptr) removeEntry(element);
  Unlock();
  return element != nullptr ? 0 : 2;
}

void* LinkedList::RemoveFirst() {
  Lock();
  void* value = nullptr;
  if (head_ != nullptr) {
    LinkedListElem* element = head_;
    do {
      if (!element->Removed()) {
        value = element->Value();
        removeEntry(element);
        break;
      }
      element = element->Next();
    } while (element != head_);
  }
  Unlock();
  return value;
}

int LinkedList::OnList(void* value) {
  Lock();
  int found = findEntry(value) != nullptr ? 1 : 0;
  Unlock();
  return found;
}

void* LinkedList::First() { return head_ != nullptr ? head_->Value() : nullptr; }

// Unlinks the element and gives it back; the caller holds the lock.
void LinkedList::release(LinkedListElem* element) {
  if (element->Next() == element) {
    head_ = nullptr;
  } else if (element == head_) {
    head_ = element->Next();
  }
  if (free_ != nullptr) free_(element->Value());
  delete element;
}

void LinkedList::removeEntry(LinkedListElem* element) {
  if (iterators_ == 0) {
    if (!element->Removed()) --entries_;
    release(element);
    return;
  }
  if (!element->Removed()) {
    --entries_;
    element->Remove();
    incrMark();
  }
}

void LinkedList::iteratorFinished() {
  if (iterators_ > 0) --iterators_;
  if (iterators_ == 0 && mark_ != 0 && head_ != nullptr) {
    LinkedListElem* element = head_;
    // Release every marked element, going round once.
    size_t remaining = static_cast<size_t>(entries_.load()) + mark_;
    while (mark_ != 0 && head_ != nullptr && remaining-- > 0) {
      LinkedListElem* next = element->Next();
      if (element->Removed()) {
        decrMark();
        release(element);
      }
      element = next;
    }
  }
  mark_ = 0;
}

// ---- Iterator -------------------------------------------------------------------------------

LinkedListIter::LinkedListIter(LinkedList* list) : list_(list) {
  list_->Lock();
  list_->newIterator();
  list_->Unlock();
}

LinkedListIter::~LinkedListIter() {
  list_->Lock();
  list_->iteratorFinished();
  list_->Unlock();
}

void* LinkedListIter::Next() {
  list_->Lock();
  auto step = [this]() {
    current_ = current_->Next();
    if (current_ == start_) current_ = nullptr;
  };
  if (current_ != nullptr) {
    step();
  } else {
    start_ = list_->getHead();
    current_ = start_;
  }
  while (current_ != nullptr && current_->Removed()) step();
  void* value = current_ != nullptr ? current_->Value() : nullptr;
  list_->Unlock();
  return value;
}

int LinkedListIter::Remove() {
  if (current_ == nullptr) return 2;
  list_->Lock();
  list_->removeEntry(current_);
  list_->Unlock();
  return 0;
}
