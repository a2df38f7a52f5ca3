// Affinity blocks (one per known affinity, forming a tree of groups) and the
// text indexes over them. Callers hold the affinity manager's lock.
#pragma once
#include <cstdint>

#include "qbscore/hdc1.h"
#include "qbscore/list.h"
#include "qbscore/sdmap.h"

struct affblk_t {
  char id[33];
  char symbol[32];
  char mask[33];
  char cls[33];  // id of the group block this block belongs to
  affblk_t* parent;
  char timestamp[17];
  char file[257];
  list_t children;
  uint32_t line;
  char product[33];
  char text[257];
  const sdmap_row_t* static_row;
};

typedef int (*affblk_order_t)(const affblk_t* fresh, const affblk_t* listed);

struct affidx_node_t {
  char key[257];  // the whole key
  list_t blocks;
  affblk_order_t order;
};

struct affidx_t {
  HDC1_dict_t dict;
  affblk_order_t order;
};

// Copies text into a fixed field of `size` bytes, cut to fit and terminated.
void affblk_set(char* field, uint32_t size, const char* text);

void affblk_init(affblk_t* block);
void affblk_copy(affblk_t* destination, const affblk_t* source);
int affblk_attach(affblk_t* parent, affblk_t* child);
int affblk_detach(affblk_t* parent, affblk_t* child);
void affblk_union_tree(affblk_t* block);
void affblk_dump(const affblk_t* block);
void affblk_dump_tree(const affblk_t* block, int depth);
int affblk_compare_id(const affblk_t* a, const affblk_t* b);
int affblk_compare_timestamp(const affblk_t* a, const affblk_t* b);

void affidx_init(affidx_t* index);
void affidx_destroy(affidx_t* index);
int affidx_add(affidx_t* index, const char* key, affblk_t* block);
int affidx_remove(affidx_t* index, const char* key, affblk_t* block);
affidx_node_t* affidx_find(affidx_t* index, const char* key);
void affidx_node_init(affidx_node_t* node);
int blklist_add(affidx_node_t* node, affblk_t* block);
int blklist_remove(affidx_node_t* node, const affblk_t* block);
