/*
 * Keeps a singly linked list of caller-supplied pointers and a cursor that can insert and remove
 * while walking. Adding goes through list_insert_after and unlinking through list_remove_after,
 * which keep first, last and count in step. Null data is refused because null is how pops and
 * cursor steps report that nothing is there. list_clear drops just the nodes; list_destroy and
 * list_iter_delete also hand the data to the list's release function.
 */
#include "qbscore/list.h"

#include <cstdlib>

extern "C" {

void list_default_release(void* data) {
  if (data) std::free(data);
}

void list_init(list_t* list) {
  list->count = 0;
  list->release = list_default_release;
  list->first = nullptr;
  list->last = nullptr;
}

// A null node means the front. On failure it returns null and the list is unchanged.
list_node_t* list_insert_after(list_t* list, list_node_t* node, void* data) {
  if (!list || !data) return nullptr;
  auto* fresh = static_cast<list_node_t*>(std::malloc(sizeof(list_node_t)));
  if (!fresh) return nullptr;
  fresh->data = data;
  if (node) {
    fresh->next = node->next;
    node->next = fresh;
    if (list->last == node) list->last = fresh;
  } else {
    fresh->next = list->first;
    list->first = fresh;
    if (!list->last) list->last = fresh;
  }
  ++list->count;
  return fresh;
}

int list_push_front(list_t* list, void* data) {
  return list_insert_after(list, nullptr, data) ? 0 : -1;
}

int list_append(list_t* list, void* data) {
  if (!list) return -1;
  // On an empty list last is null, so this becomes an insert at the front, which also sets last.
  return list_insert_after(list, list->last, data) ? 0 : -1;
}

void* list_remove_after(list_t* list, list_node_t* node) {
  if (!list || !list->first) return nullptr;
  list_node_t* gone = node ? node->next : list->first;
  if (!gone) return nullptr;
  if (node)
    node->next = gone->next;
  else
    list->first = gone->next;
  // Removing the tail moves last back to the node before it, or to null when the list is now
  // empty.
  if (list->last == gone) list->last = node;
  --list->count;
  void* data = gone->data;
  std::free(gone);
  return data;
}

void* list_pop_front(list_t* list) { return list_remove_after(list, nullptr); }

void* list_first(const list_t* list) { return list && list->first ? list->first->data : nullptr; }

void* list_last(const list_t* list) { return list && list->last ? list->last->data : nullptr; }

void list_clear(list_t* list) {
  while (list && list->first) list_pop_front(list);
}

void list_destroy(list_t* list) {
  while (list && list->first) {
    void* data = list_pop_front(list);
    if (list->release) list->release(data);
  }
}

void list_iter_init(list_iter_t* iter, list_t* list) {
  iter->list = list;
  list_iter_reset(iter);
}

void list_iter_reset(list_iter_t* iter) {
  iter->current = nullptr;
  iter->previous = nullptr;
}

void* list_iter_next(list_iter_t* iter) {
  // Covers the empty list too, where both are null. The cursor stays on the last node, so a later
  // append is still reached.
  if (!iter->list || iter->current == iter->list->last) return nullptr;
  if (iter->current) {
    iter->previous = iter->current;
    iter->current = iter->current->next;
  } else if (!iter->previous) {
    iter->current = iter->list->first;
  } else {
    // The current node was removed: step to what followed the previous one.
    iter->current = iter->previous->next;
  }
  return iter->current ? iter->current->data : nullptr;
}

void* list_iter_remove(list_iter_t* iter) {
  if (!iter->list || !iter->current) return nullptr;
  void* data = list_remove_after(iter->list, iter->previous);
  // In 1 2 3 with the cursor on 2, removal puts it back on 1 and the next step gives 3.
  iter->current = iter->previous;
  // Keep the walk going from the node that followed the removed one.
  if (!iter->current) iter->previous = nullptr;
  return data;
}

// Before the first step this leaves current null and previous on the new node; list_iter_next then
// continues behind it.
int list_iter_insert_before(list_iter_t* iter, void* data) {
  list_node_t* fresh = list_insert_after(iter->list, iter->previous, data);
  if (!fresh) return -1;
  iter->previous = fresh;
  return 0;
}

int list_iter_insert_after(list_iter_t* iter, void* data) {
  list_node_t* fresh = list_insert_after(iter->list, iter->current, data);
  if (!fresh) return -1;
  iter->previous = iter->current;
  iter->current = fresh;
  return 0;
}

int list_iter_delete(list_iter_t* iter) {
  // Checked before unlinking, so -1 leaves the node in place.
  if (!iter->list || !iter->list->release) return -1;
  list_release_t release = iter->list->release;
  void* data = list_iter_remove(iter);
  if (data) release(data);
  return 0;
}

}  // extern "C"
