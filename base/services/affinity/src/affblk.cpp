#include "affblk.h"

#include <cstring>

#include "qbs_trace.h"
#include "qbscore/bit6.h"
#include "qfn/fixed_field.h"

using qbs::kTraceDetail;
using qbs::kTraceError;

void affblk_set(char* field, uint32_t size, const char* text) {
  if (size == 0) return;
  qfn::CopyToField(field, size, text != nullptr ? qfn::FieldText(text, size - 1) : "");
}

void affblk_init(affblk_t* block) {
  std::memset(block, 0, sizeof *block);
  list_init(&block->children);
  block->children.release = nullptr;  // the manager's dictionary owns blocks
}

void affblk_copy(affblk_t* destination, const affblk_t* source) {
  list_t children = destination->children;
  std::memcpy(destination, source, sizeof *destination);
  destination->children = children;
}

int affblk_attach(affblk_t* parent, affblk_t* child) {
  for (const affblk_t* up = parent; up; up = up->parent) {
    if (up == child) {
      QBS_TRACE(kTraceError, "Error: Loop detected.  parent | child");
      affblk_dump(parent);
      affblk_dump(child);
      return 0;
    }
  }
  child->parent = parent;
  return list_append(&parent->children, child);
}

int affblk_detach(affblk_t* parent, affblk_t* child) {
  list_iter_t iter;
  list_iter_init(&iter, &parent->children);
  while (void* data = list_iter_next(&iter)) {
    if (data == child) {
      list_iter_remove(&iter);
      break;
    }
  }
  if (child->parent == parent) child->parent = nullptr;
  return 0;
}

void affblk_union_tree(affblk_t* block) {
  if (block->children.count == 0) return;
  std::memset(block->mask, '0', 32);
  block->mask[32] = '\0';
  list_t stack;
  list_init(&stack);
  stack.release = nullptr;
  list_push_front(&stack, block);
  while (auto* group = static_cast<affblk_t*>(list_pop_front(&stack))) {
    list_iter_t iter;
    list_iter_init(&iter, &group->children);
    while (auto* child = static_cast<affblk_t*>(list_iter_next(&iter))) {
      if (child->children.count > 0) {
        list_push_front(&stack, child);
      } else if (child->id[0] != '%' && child->id[0] != '&') {
        BIT6_Union(block->mask, child->id, 32);
        QBS_TRACE(kTraceDetail, "buffer <%s> child <%s>", block->mask, child->id);
      }
    }
  }
}

void affblk_dump(const affblk_t* b) {
  if (!QBS_TRACE_ON(kTraceError)) return;
  unsigned level = kTraceError;
  QBS_TRACE(level, "----------------------");
  QBS_TRACE(level, "this:      <%p>", static_cast<const void*>(b));
  QBS_TRACE(level, "id:        <%s>", b->id);
  QBS_TRACE(level, "symbol:    <%s>", b->symbol);
  QBS_TRACE(level, "product:   <%s>", b->product);
  QBS_TRACE(level, "text:      <%s>", b->text);
  QBS_TRACE(level, "mask:      <%s>", b->mask);
  QBS_TRACE(level, "class:     <%s>", b->cls);
  QBS_TRACE(level, "parent:    <%p>", static_cast<const void*>(b->parent));
  QBS_TRACE(level, "child no:  <%d>", static_cast<int>(b->children.count));
  QBS_TRACE(level, "timestamp: <%s>", b->timestamp);
  QBS_TRACE(level, "file:      <%s>", b->file);
  QBS_TRACE(level, "line no:   <%u>", b->line);
}

void affblk_dump_tree(const affblk_t* b, int depth) {
  if (!QBS_TRACE_ON(kTraceDetail)) return;
  unsigned level = kTraceDetail;
  QBS_TRACE(level, "[%03d]----------------------", depth);
  QBS_TRACE(level, "[%03d]this:      <%p>", depth, static_cast<const void*>(b));
  QBS_TRACE(level, "[%03d]id:        <%s>", depth, b->id);
  QBS_TRACE(level, "[%03d]symbol:    <%s>", depth, b->symbol);
  QBS_TRACE(level, "[%03d]product:   <%s>", depth, b->product);
  QBS_TRACE(level, "[%03d]text:      <%s>", depth, b->text);
  QBS_TRACE(level, "[%03d]mask:      <%s>", depth, b->mask);
  QBS_TRACE(level, "[%03d]timestamp: <%s>", depth, b->timestamp);
  QBS_TRACE(level, "[%03d]file:      <%s>", depth, b->file);
  QBS_TRACE(level, "[%03d]line no:   <%u>", depth, b->line);
  for (list_node_t* node = b->children.first; node; node = node->next)
    affblk_dump_tree(static_cast<const affblk_t*>(node->data), depth + 1);
  if (depth == 0) QBS_TRACE(level, "[%03d]----------------------", depth);
}

int affblk_compare_id(const affblk_t* a, const affblk_t* b) {
  int result = std::strcmp(a->id, b->id);
  QBS_TRACE(kTraceDetail, "Compare <%s> <%s> result <%d>", a->id, b->id, result);
  return result;
}

int affblk_compare_timestamp(const affblk_t* a, const affblk_t* b) {
  return -std::strcmp(a->timestamp, b->timestamp);
}
