// Singly linked list of opaque data pointers with a cursor. Not locked: the
// owner of a shared list guards it.
#pragma once
#include <cstdint>

extern "C" {

typedef void (*list_release_t)(void* data);

struct list_node_t {
  void* data;
  list_node_t* next;
};

struct list_t {
  uint32_t count;
  list_release_t release;  // used by list_destroy and list_iter_delete
  list_node_t* first;
  list_node_t* last;
};

struct list_iter_t {
  list_t* list;
  list_node_t* current;
  list_node_t* previous;
};

// Default release: frees a pointer that is not null.
void list_default_release(void* data);

void list_init(list_t* list);
list_node_t* list_insert_after(list_t* list, list_node_t* node, void* data);
int list_push_front(list_t* list, void* data);
int list_append(list_t* list, void* data);
void* list_remove_after(list_t* list, list_node_t* node);
void* list_pop_front(list_t* list);
void* list_first(const list_t* list);
void* list_last(const list_t* list);
void list_clear(list_t* list);
void list_destroy(list_t* list);

void list_iter_init(list_iter_t* iter, list_t* list);
void list_iter_reset(list_iter_t* iter);
void* list_iter_next(list_iter_t* iter);
void* list_iter_remove(list_iter_t* iter);
int list_iter_insert_before(list_iter_t* iter, void* data);
int list_iter_insert_after(list_iter_t* iter, void* data);
int list_iter_delete(list_iter_t* iter);

}  // extern "C"
