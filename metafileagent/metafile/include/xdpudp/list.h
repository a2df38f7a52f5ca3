// A lockable doubly linked list whose elements begin with their two links. The list
// neither allocates nor knows the rest of an element; each operation that takes a lock
// flag holds the list's mutex around its work when the flag is non-zero. 22 (EINVAL) is
// the result for a null list or element.
#pragma once

#include "qth/pthread.h"

// The links every element begins with.
struct QAVP_ListElement {
  QAVP_ListElement* next;
  QAVP_ListElement* prev;
};

struct QAVP_List {
  QAVP_ListElement* head;
  QAVP_ListElement* tail;
  qth::pthread_mutex_t mutex;
};

int QAVP_InitializeList(QAVP_List* list);
// Frees every element first when freeElements is non-zero; then destroys the mutex.
void QAVP_DestroyList(QAVP_List* list, int freeElements);
void QAVP_LockList(QAVP_List* list, int lock);
void QAVP_UnlockList(QAVP_List* list, int lock);
int QAVP_IsListEmpty(QAVP_List* list, int lock);
int QAVP_IsListElement(QAVP_List* list, QAVP_ListElement* element, int lock);
int QAVP_AppendListElement(QAVP_List* list, QAVP_ListElement* element, int lock);
int QAVP_PrependListElement(QAVP_List* list, QAVP_ListElement* element, int lock);
int QAVP_InsertListElementAfter(QAVP_List* list, QAVP_ListElement* member,
                                QAVP_ListElement* element, int lock);
int QAVP_InsertListElementBefore(QAVP_List* list, QAVP_ListElement* member,
                                 QAVP_ListElement* element, int lock);
QAVP_ListElement* QAVP_RemoveFirstListElement(QAVP_List* list, int lock);
QAVP_ListElement* QAVP_RemoveLastListElement(QAVP_List* list, int lock);
int QAVP_RemoveListElement(QAVP_List* list, QAVP_ListElement* element, int lock);
// Removes the element and frees it (QAV0_FreeStorage) when the removal succeeded.
int QAVP_RemoveAndFreeListElement(QAVP_List* list, QAVP_ListElement* element, int lock);
// Forgets every element without freeing it.
int QAVP_ClearList(QAVP_List* list, int lock);
int QAVP_FreeListElements(QAVP_List* list, int lock);
// Cursor steps without locking: a null *cursor starts at the head (tail); the element
// reached is stored in *cursor and returned, null at the end.
QAVP_ListElement* QAVP_GetNextListElement(QAVP_List* list, QAVP_ListElement** cursor);
QAVP_ListElement* QAVP_GetPreviousListElement(QAVP_List* list, QAVP_ListElement** cursor);
