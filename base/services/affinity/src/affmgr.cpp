/*
 * Builds and maintains one table of affinity definitions, placed in a named anchor so that a later
 * caller finds the same table. The first affmgr_get_instance call runs the once-gated setup, and
 * affmgr_init fills a newly created table from the compiled-in rows. affmgr_load then adds the
 * loader's definitions under the write lock. Built-in rows pass through affmgr_add_entry, which
 * keeps the dictionary, the two indexes and the parent links in step; entries come before the
 * unions, because a group's result depends on its members.
 */
#include "affmgr.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "affselftest.h"
#include "builtin_rows.h"
#include "qbs_anchor.h"
#include "qbs_settings.h"
#include "qbs_trace.h"
#include "qbscore/sdmap.h"
#include "qfn/bss1.h"

using qbs::kTraceDetail;
using qbs::kTraceError;
using qbs::kTraceFlow;

namespace {

using MapRow = BuiltinMapRow;
using ProductRow = BuiltinProductRow;
using TextRow = BuiltinTextRow;

const MapRow kAffinityMap[] = {
#include "builtin_affinity_map.inc"
};
const ProductRow kProductCodes[] = {
#include "builtin_product_codes.inc"
};
const TextRow kTexts[] = {
#include "builtin_texts.inc"
};

bool is_symbol(const char* id) { return id[0] == '%' || id[0] == '&'; }

// Serves as the dictionary's data_release. Blocks come from malloc in affmgr_find_or_create, hence
// free here; the child list has to be cleared while the block holding it still exists.
void release_block(void* data) {
  auto* block = static_cast<affblk_t*>(data);
  list_clear(&block->children);
  std::free(block);
}

std::atomic<affmgr_t*> g_manager{nullptr};
int32_t g_once_gate = 0;

void AFF1_OnceInit(void*) {
  void* address = nullptr;
  unsigned status = qbs::anchor_locate_create("AFFMAP", sizeof(affmgr_t), &address);
  if (status == qbs::kAnchorExisted || status == qbs::kAnchorCreated) {
    // An anchor that already existed holds a table in use, so only a newly created one is
    // initialized; a second affmgr_init would reset its lock and entries.
    if (status == qbs::kAnchorCreated) affmgr_init(static_cast<affmgr_t*>(address));
  } else {
    QBS_TRACE(kTraceError, "Error: Can't allocate affinity anchor.  Status <%d>", static_cast<int>(status));
  }
}

// Joins three tables: the product is looked up by bit string, the text by text_id, and the first
// match wins. A failed lookup leaves the field as affblk_init set it, and affmgr_add_entry
// supplies a default for an empty one.
void fill_from_builtin(affblk_t* candidate, const MapRow& row) {
  affblk_init(candidate);
  std::memcpy(candidate->id, row.affinity, 32);
  candidate->id[32] = '\0';
  affblk_set(candidate->symbol, sizeof candidate->symbol, row.name + 4);
  for (const ProductRow* p = kProductCodes; p->affinity[0]; ++p) {
    if (std::strncmp(p->affinity, candidate->id, 32) == 0) {
      affblk_set(candidate->product, sizeof candidate->product, p->code);
      break;
    }
  }
  for (const TextRow* t = kTexts; t->key; ++t) {
    if (t->text_id == row.text_id) {
      affblk_set(candidate->text, sizeof candidate->text, t->text);
      break;
    }
  }
}

}  // namespace

// The returned pointer refers either to the static map, which lasts for the process, or to
// base->id itself, which is valid only as long as the caller's work area.
const char* resolve_static_id(const AFF1_base_t* base, int* static_index) {
  const sdmap_row_t* row = sdmap_get(base->id, base->idlen);
  *static_index = row ? static_cast<int>(row->index) : -1;
  return row ? row->affinity : base->id;
}

// The release store pairs with the acquire load, so a thread that sees the pointer also sees the
// finished setup. On failure nothing is cached and null is returned, so the next call tries to
// locate the anchor again.
affmgr_t* affmgr_get_instance() {
  if (!g_manager.load(std::memory_order_acquire)) {
    BSS1_InitializeOnce(&g_once_gate, AFF1_OnceInit, nullptr, __FILE__, __LINE__);
    void* address = nullptr;
    unsigned status = qbs::anchor_locate("AFFMAP", &address);
    if (status != qbs::kAnchorExisted) {
      QBS_TRACE(kTraceError, "Error: Can't locate Affinity Anchor.  Status <%d> Reason <%d>",
                 static_cast<int>(status), 0);
      return nullptr;
    }
    g_manager.store(static_cast<affmgr_t*>(address), std::memory_order_release);
  }
  return g_manager.load(std::memory_order_acquire);
}

void affmgr_init(affmgr_t* manager) {
  RWL1_Init(&manager->lock);
  HDC1_Init(&manager->entries, 512);
  manager->entries.key_release = nullptr;
  manager->entries.data_release = release_block;
  affldr_init(&manager->loader, manager);
  affidx_init(&manager->by_text);
  // Both order functions are set before the built-in loop below, since that loop already adds
  // entries to the indexes.
  manager->by_text.order = affblk_compare_timestamp;
  affidx_init(&manager->by_product);
  manager->by_product.order = affblk_compare_id;

  affblk_t candidate;
  for (int n = 0; kAffinityMap[n].name[0]; ++n) {
    const MapRow& row = kAffinityMap[n];
    // A bit string of 32 zeros names no affinity, so such a row is passed over without ending the
    // loop.
    if (std::strspn(row.affinity, "0") >= 32) continue;
    fill_from_builtin(&candidate, row);
    if (affmgr_add_entry(manager, &candidate) != 0) {
      QBS_TRACE(kTraceError, "Error: Failed to initialize affinity tables at map entry <%d>", n);
      break;
    }
  }
}

affblk_t* affmgr_find(affmgr_t* manager, const char* id) {
  return static_cast<affblk_t*>(HDC1_Find(&manager->entries, id));
}

// A new block carries nothing but its id, which makes it usable as a placeholder for a group that
// has not been defined yet. The dictionary is keyed by that id, so it must not change while the
// block is stored.
affblk_t* affmgr_find_or_create(affmgr_t* manager, const char* id) {
  if (affblk_t* found = affmgr_find(manager, id)) return found;
  auto* block = static_cast<affblk_t*>(std::malloc(sizeof(affblk_t)));
  if (!block) return nullptr;
  affblk_init(block);
  affblk_set(block->id, sizeof block->id, id);
  if (HDC1_Insert(&manager->entries, block->id, block) != 0) {
    std::free(block);
    return nullptr;
  }
  return block;
}

uint32_t affmgr_add_entry(affmgr_t* manager, affblk_t* e) {
  if (!manager || !e || !e->id[0]) return 1;
  const sdmap_row_t* row = sdmap_get(e->id, static_cast<uint32_t>(std::strlen(e->id)));
  // Static ids are stored under their bit string, whichever form came in: "%Helmora.STATIC001"
  // becomes "W" followed by 31 zeros. This changes the caller's candidate.
  if (row) affblk_set(e->id, sizeof e->id, row->affinity);
  if (!is_symbol(e->id) && !e->symbol[0]) {
    QBS_TRACE(kTraceError, "Error: Missing symbol for id <%s>", e->id);
    affblk_dump(e);
    return 1;
  }
  QBS_TRACE(kTraceFlow, "adding <%s>", e->id);
  affblk_t* entry = affmgr_find_or_create(manager, e->id);
  if (!entry) {
    QBS_TRACE(kTraceError, "Error: Can't allocate <%d> bytes for <%s>", static_cast<int>(sizeof(affblk_t)), e->id);
    return 7;
  }
  // Only an entry that came from a file is protected by its timestamp; placeholders and entries
  // without a file name are replaced unconditionally. An equal timestamp counts as not newer, and
  // skipping the candidate is still reported as success.
  if (entry->file[0] && std::strcmp(e->timestamp, entry->timestamp) <= 0) {
    QBS_TRACE(kTraceFlow, "Info: Newer defition exist for the following:");
    if (QBS_TRACE_ON(kTraceFlow)) affblk_dump(e);
    return 0;
  }
  // The indexes are keyed by the old product and text, so the entry must leave them before
  // affblk_copy puts new values in the block. The old parent is detached here too, and line by
  // line the links are rebuilt further down.
  if (entry->product[0]) affidx_remove(&manager->by_product, entry->product, entry);
  if (entry->text[0]) affidx_remove(&manager->by_text, entry->text, entry);
  if (entry->parent) affblk_detach(entry->parent, entry);

  affblk_copy(entry, e);
  entry->parent = nullptr;
  entry->static_row = row;

  if (is_symbol(entry->id) && !entry->symbol[0]) {
    // Derives a symbol from the id: "&Quendal.TestGroup" gives "Quendal_TestGroup".
    affblk_set(entry->symbol, sizeof entry->symbol, entry->id + 1);
    for (char* c = entry->symbol; *c; ++c)
      if (*c == '.') *c = '_';
  }
  bool warned = false;
  if (entry->product[0]) {
    for (char* c = entry->product; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  } else {
    affblk_set(entry->product, sizeof entry->product, "UNKNOWN");
    if (entry->file[0]) {
      QBS_TRACE(kTraceError, "Warning: Product code missing.  Using default <%s>", entry->product);
      warned = true;
    }
  }
  if (!entry->text[0]) {
    affblk_set(entry->text, sizeof entry->text, entry->symbol);
    QBS_TRACE(kTraceFlow, "Filename <%s>", entry->file);
    if (entry->file[0]) {
      QBS_TRACE(kTraceError, "Warning: Display text missing.  Using symbol <%s>", entry->symbol);
      warned = true;
    }
  }
  if (warned || QBS_TRACE_ON(kTraceDetail)) {
    QBS_TRACE(warned ? kTraceError : kTraceDetail, "Info: Update definition");
    affblk_dump(entry);
  }
  if (affidx_add(&manager->by_product, entry->product, entry) != 0) {
    QBS_TRACE(kTraceError, "Error: Can't add product code <%s>", entry->product);
    return 7;
  }
  if (affidx_add(&manager->by_text, entry->text, entry) != 0) {
    QBS_TRACE(kTraceError, "Error: Can't add display text <%s>", entry->text);
    return 7;
  }
  if (entry->cls[0] && std::strcmp(entry->cls, "&Helmora.STATIC000") != 0) {
    // A member may arrive before its group. The group then starts as a placeholder that a later
    // definition fills in, because its empty file name lets the timestamp test pass.
    affblk_t* group = affmgr_find_or_create(manager, entry->cls);
    if (!group) {
      QBS_TRACE(kTraceError, "Error: Can't allocate <%d> bytes for <%s>", static_cast<int>(sizeof(affblk_t)),
                 entry->cls);
      return 7;
    }
    if (affblk_attach(group, entry) != 0) return 7;
  }
  return 0;
}

uint32_t affmgr_load(affmgr_t* manager) {
  if (RWL1_WriteLock(&manager->lock) != 0) return 8;
  affldr_load(&manager->loader);
  // Unions wait until the whole load is done, as a later definition can still add members to a
  // group handled earlier.
  HDC1_iter_t iter;
  HDC1_IterInit(&iter, &manager->entries);
  while (HDC1_IterNext(&iter)) affblk_union_tree(static_cast<affblk_t*>(HDC1_IterData(&iter)));
  if (QBS_TRACE_ON(kTraceDetail)) {
    HDC1_IterReset(&iter);
    while (HDC1_IterNext(&iter)) {
      auto* block = static_cast<affblk_t*>(HDC1_IterData(&iter));
      if (!block->parent && block->file[0] && block->children.count > 0) affblk_dump_tree(block, 0);
    }
  }
  if (RWL1_WriteUnlock(&manager->lock) != 0) return 8;
  // The setting is read once, on the first load to get this far; later loads reuse the answer. The
  // tests start after the write lock has been released.
  static const bool self_test = [] {
    std::string value = qfn::ReadSetting(qbs::settings::kAffinitySelfTest);
    return !value.empty() && (value[0] == 'Y' || value[0] == 'y');
  }();
  if (self_test) {
    bit_test();
    aff1_test();
    aff1_test2();
    aff1_test_lookup();
  }
  return 0;
}
