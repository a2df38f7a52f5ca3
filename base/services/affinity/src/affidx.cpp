// Text indexes over affinity blocks: one node per whole key, each with the
// blocks carrying that key in the index's order.
#include <cstdlib>
#include <cstring>

#include "affblk.h"
#include "qbs_trace.h"

using qbs::kTraceDetail;
using qbs::kTraceError;

namespace {

// Data release of the index dictionary: empties the node's list (blocks are
// the manager's) and frees the node.
void release_node(void* data) {
  auto* node = static_cast<affidx_node_t*>(data);
  list_clear(&node->blocks);
  std::free(node);
}

}  // namespace

void affidx_node_init(affidx_node_t* node) {
  node->key[0] = '\0';
  list_init(&node->blocks);
  node->blocks.release = nullptr;
  node->order = nullptr;
}

void affidx_init(affidx_t* index) {
  HDC1_Init(&index->dict, 512);
  index->dict.key_release = nullptr;
  index->dict.data_release = release_node;
  index->order = nullptr;
}

void affidx_destroy(affidx_t* index) { HDC1_Destroy(&index->dict); }

int blklist_add(affidx_node_t* node, affblk_t* block) {
  if (node->blocks.count == 0 || !node->order) {
    if (list_append(&node->blocks, block) != 0) {
      QBS_TRACE(kTraceError, "Error: Append failed for affblk <%p> <%s>", static_cast<void*>(block), block->id);
      return 7;
    }
    return 0;
  }
  list_node_t* previous = nullptr;
  for (list_node_t* at = node->blocks.first; at; previous = at, at = at->next) {
    auto* listed = static_cast<affblk_t*>(at->data);
    if (node->order(block, listed) < 0) {
      QBS_TRACE(kTraceDetail, "Inserting <%s> in front of <%s>", block->id, listed->id);
      if (!list_insert_after(&node->blocks, previous, block)) {
        QBS_TRACE(kTraceError, "Error: Insert failed for affblk <%p> <%s>", static_cast<void*>(block), block->id);
        return 7;
      }
      return 0;
    }
  }
  QBS_TRACE(kTraceDetail, "Appending <%s> to the end", block->id);
  if (list_append(&node->blocks, block) != 0) {
    QBS_TRACE(kTraceError, "Error: Append failed for affblk <%p> <%s>", static_cast<void*>(block), block->id);
    return 7;
  }
  return 0;
}

int blklist_remove(affidx_node_t* node, const affblk_t* block) {
  int removed = 0;
  list_iter_t iter;
  list_iter_init(&iter, &node->blocks);
  while (auto* listed = static_cast<affblk_t*>(list_iter_next(&iter))) {
    if (std::strcmp(listed->id, block->id) == 0) {
      list_iter_remove(&iter);
      ++removed;
    }
  }
  return removed ? 0 : 5;
}

int affidx_add(affidx_t* index, const char* key, affblk_t* block) {
  auto* node = static_cast<affidx_node_t*>(HDC1_Find(&index->dict, key));
  if (!node) {
    node = static_cast<affidx_node_t*>(std::malloc(sizeof(affidx_node_t)));
    if (!node) {
      QBS_TRACE(kTraceError, "Error: Can't allocate <%d> bytes for key <%s>",
                 static_cast<int>(sizeof(affidx_node_t)), key);
      return 7;
    }
    affidx_node_init(node);
    affblk_set(node->key, sizeof node->key, key);
    node->order = index->order;
    if (HDC1_Insert(&index->dict, node->key, node) != 0) {
      std::free(node);
      QBS_TRACE(kTraceError, "Error: Can't add key <%s> to index", key);
      return 7;
    }
  }
  return blklist_add(node, block);
}

int affidx_remove(affidx_t* index, const char* key, affblk_t* block) {
  auto* node = static_cast<affidx_node_t*>(HDC1_Find(&index->dict, key));
  if (!node) return 0;
  return blklist_remove(node, block);
}

affidx_node_t* affidx_find(affidx_t* index, const char* key) {
  auto* node = static_cast<affidx_node_t*>(HDC1_Find(&index->dict, key));
  if (node && node->blocks.count == 0) node = nullptr;
  QBS_TRACE(kTraceDetail, "Find <%s> result <%p>", key, static_cast<void*>(node));
  return node;
}
