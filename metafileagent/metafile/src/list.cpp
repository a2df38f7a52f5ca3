// The lockable doubly linked list.
#include "xdpudp/list.h"

#include <cerrno>

#include "xdpudp/storage.h"

namespace {

// Holds the list's mutex for the scope when lock is non-zero.
class ListHold {
 public:
  ListHold(QAVP_List* list, int lock) : list_(lock != 0 ? list : nullptr) {
    if (list_ != nullptr) qth::pthread_mutex_lock(&list_->mutex);
  }
  ~ListHold() {
    if (list_ != nullptr) qth::pthread_mutex_unlock(&list_->mutex);
  }
  ListHold(const ListHold&) = delete;
  ListHold& operator=(const ListHold&) = delete;

 private:
  QAVP_List* list_;
};

void Unlink(QAVP_List* list, QAVP_ListElement* element) {
  if (element->prev != nullptr)
    element->prev->next = element->next;
  else
    list->head = element->next;
  if (element->next != nullptr)
    element->next->prev = element->prev;
  else
    list->tail = element->prev;
  element->next = element->prev = nullptr;
}

bool Linked(QAVP_List* list, QAVP_ListElement* element) {
  for (QAVP_ListElement* at = list->head; at != nullptr; at = at->next)
    if (at == element) return true;
  return false;
}

void FreeAll(QAVP_List* list) {
  QAVP_ListElement* at = list->head;
  while (at != nullptr) {
    QAVP_ListElement* next = at->next;
    QAV0_FreeStorage(&at);
    at = next;
  }
  list->head = list->tail = nullptr;
}

}  // namespace

int QAVP_InitializeList(QAVP_List* list) {
  if (list == nullptr) return EINVAL;
  list->head = list->tail = nullptr;
  QAV0_InitializeMutex(&list->mutex);
  return 0;
}

void QAVP_DestroyList(QAVP_List* list, int freeElements) {
  if (list == nullptr) return;
  if (freeElements != 0) {
    ListHold hold(list, 1);
    FreeAll(list);
  }
  qth::pthread_mutex_destroy(&list->mutex);
}

void QAVP_LockList(QAVP_List* list, int lock) {
  if (list != nullptr && lock != 0) qth::pthread_mutex_lock(&list->mutex);
}

void QAVP_UnlockList(QAVP_List* list, int lock) {
  if (list != nullptr && lock != 0) qth::pthread_mutex_unlock(&list->mutex);
}

int QAVP_IsListEmpty(QAVP_List* list, int lock) {
  if (list == nullptr) return 0;
  ListHold hold(list, lock);
  return list->head == nullptr ? 1 : 0;
}

int QAVP_IsListElement(QAVP_List* list, QAVP_ListElement* element, int lock) {
  if (list == nullptr || element == nullptr) return 0;
  ListHold hold(list, lock);
  return Linked(list, element) ? 1 : 0;
}

int QAVP_AppendListElement(QAVP_List* list, QAVP_ListElement* element, int lock) {
  if (list == nullptr || element == nullptr) return EINVAL;
  ListHold hold(list, lock);
  element->next = nullptr;
  element->prev = list->tail;
  if (list->tail != nullptr)
    list->tail->next = element;
  else
    list->head = element;
  list->tail = element;
  return 0;
}

int QAVP_PrependListElement(QAVP_List* list, QAVP_ListElement* element, int lock) {
  if (list == nullptr || element == nullptr) return EINVAL;
  ListHold hold(list, lock);
  element->prev = nullptr;
  element->next = list->head;
  if (list->head != nullptr)
    list->head->prev = element;
  else
    list->tail = element;
  list->head = element;
  return 0;
}

int QAVP_InsertListElementAfter(QAVP_List* list, QAVP_ListElement* member,
                                QAVP_ListElement* element, int lock) {
  if (list == nullptr || member == nullptr || element == nullptr) return EINVAL;
  ListHold hold(list, lock);
  if (member->next == nullptr && list->tail != member) return EINVAL;
  element->prev = member;
  element->next = member->next;
  if (member->next != nullptr)
    member->next->prev = element;
  else
    list->tail = element;
  member->next = element;
  return 0;
}

int QAVP_InsertListElementBefore(QAVP_List* list, QAVP_ListElement* member,
                                 QAVP_ListElement* element, int lock) {
  if (list == nullptr || member == nullptr || element == nullptr) return EINVAL;
  ListHold hold(list, lock);
  if (member->prev == nullptr && list->head != member) return EINVAL;
  element->next = member;
  element->prev = member->prev;
  if (member->prev != nullptr)
    member->prev->next = element;
  else
    list->head = element;
  member->prev = element;
  return 0;
}

QAVP_ListElement* QAVP_RemoveFirstListElement(QAVP_List* list, int lock) {
  if (list == nullptr) return nullptr;
  ListHold hold(list, lock);
  QAVP_ListElement* first = list->head;
  if (first != nullptr) Unlink(list, first);
  return first;
}

QAVP_ListElement* QAVP_RemoveLastListElement(QAVP_List* list, int lock) {
  if (list == nullptr) return nullptr;
  ListHold hold(list, lock);
  QAVP_ListElement* last = list->tail;
  if (last != nullptr) Unlink(list, last);
  return last;
}

int QAVP_RemoveListElement(QAVP_List* list, QAVP_ListElement* element, int lock) {
  if (list == nullptr || element == nullptr) return EINVAL;
  ListHold hold(list, lock);
  // Only an element of this list: unlinking a stranger would rewrite another list's links.
  if (!Linked(list, element)) return EINVAL;
  Unlink(list, element);
  return 0;
}

int QAVP_RemoveAndFreeListElement(QAVP_List* list, QAVP_ListElement* element, int lock) {
  int result = QAVP_RemoveListElement(list, element, lock);
  if (result == 0) QAV0_FreeStorage(&element);
  return result;
}

int QAVP_ClearList(QAVP_List* list, int lock) {
  if (list == nullptr) return EINVAL;
  ListHold hold(list, lock);
  list->head = list->tail = nullptr;
  return 0;
}

int QAVP_FreeListElements(QAVP_List* list, int lock) {
  if (list == nullptr) return EINVAL;
  ListHold hold(list, lock);
  FreeAll(list);
  return 0;
}

QAVP_ListElement* QAVP_GetNextListElement(QAVP_List* list, QAVP_ListElement** cursor) {
  if (list == nullptr || cursor == nullptr) return nullptr;
  *cursor = *cursor == nullptr ? list->head : (*cursor)->next;
  return *cursor;
}

QAVP_ListElement* QAVP_GetPreviousListElement(QAVP_List* list, QAVP_ListElement** cursor) {
  if (list == nullptr || cursor == nullptr) return nullptr;
  *cursor = *cursor == nullptr ? list->tail : (*cursor)->prev;
  return *cursor;
}
