// Lookups in the affinity table. Every lookup holds the manager's read lock
// while it reads the table; what it hands out are copies.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "affmgr.h"
#include "qbs_trace.h"
#include "qbscore/bit6.h"

using qbs::kTraceError;

namespace {

bool is_symbol(const char* id) { return id[0] == '%' || id[0] == '&'; }

// Holds the manager's read lock for a scope.
class ReadGuard {
 public:
  explicit ReadGuard(affmgr_t* manager) : manager_(manager), held_(RWL1_ReadLock(&manager->lock) == 0) {}
  ~ReadGuard() {
    if (held_) RWL1_ReadUnlock(&manager_->lock);
  }
  bool held() const { return held_; }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

 private:
  affmgr_t* manager_;
  bool held_;
};

void fill_record(AFF1_entry_t* out, const affblk_t* entry) {
  std::memset(out, 0, sizeof *out);
  if (entry->static_row)
    affblk_set(out->affinity, sizeof out->affinity, entry->static_row->affinity);
  else if (!is_symbol(entry->id))
    affblk_set(out->affinity, sizeof out->affinity, entry->id);
  if (entry->static_row)
    affblk_set(out->symbol_id, sizeof out->symbol_id, entry->static_row->symbol);
  else if (is_symbol(entry->id))
    affblk_set(out->symbol_id, sizeof out->symbol_id, entry->id);
  affblk_set(out->symbol, sizeof out->symbol, entry->symbol);
  affblk_set(out->product, sizeof out->product, entry->product);
  affblk_set(out->text, sizeof out->text, entry->text);
}

uint32_t create_entries_from_list(list_t* list, AFF1_entry_array_t** out) {
  if (list->count == 0) return 5;
  if (list->count > UINT16_MAX) return 7;  // the count field cannot hold more
  std::size_t size = 2 + sizeof(AFF1_entry_t) * list->count;
  auto* array = static_cast<AFF1_entry_array_t*>(std::malloc(size < sizeof(AFF1_entry_array_t)
                                                                 ? sizeof(AFF1_entry_array_t)
                                                                 : size));
  if (!array) {
    QBS_TRACE(kTraceError, "Error: Can't allocate <%d> bytes", static_cast<int>(size));
    return 7;
  }
  array->count = static_cast<uint16_t>(list->count);
  int n = 0;
  for (list_node_t* node = list->first; node; node = node->next)
    fill_record(&array->entry[n++], static_cast<const affblk_t*>(node->data));
  *out = array;
  return 0;
}

// Copies a name key of 1 to 256 characters, upper-cased for product codes.
bool copy_name_key(char (&key)[257], int32_t key_type, const char* text, uint32_t length) {
  if (length < 1 || length > 256) return false;
  std::memcpy(key, text, length);
  key[length] = '\0';
  if (key_type == AFF1_KEY_PRODUCT)
    for (char* c = key; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return true;
}

affidx_t* index_of(affmgr_t* manager, int32_t key_type) {
  return key_type == AFF1_KEY_PRODUCT ? &manager->by_product : &manager->by_text;
}

uint32_t AFF1_GetEntriesFromIndex(affmgr_t* manager, int32_t key_type, const char* text, uint32_t length,
                                  AFF1_entry_array_t** out) {
  char key[257];
  if (!copy_name_key(key, key_type, text, length)) return 5;
  ReadGuard guard(manager);
  affidx_node_t* node = affidx_find(index_of(manager, key_type), key);
  if (!node) return 5;
  return create_entries_from_list(&node->blocks, out);
}

uint32_t AFF1_GetEntriesByBitstring(affmgr_t* manager, const char* text, uint32_t length, AFF1_entry_array_t** out) {
  if (length > 0 && !is_symbol(text) && length < 32) return 5;
  AFF1_base_t base;
  AFF1_FromString(&base, text, length);
  int static_index = -1;
  const char* key = resolve_static_id(&base, &static_index);

  list_t found;
  list_init(&found);
  found.release = nullptr;
  uint32_t result = 0;
  ReadGuard guard(manager);
  if (static_index == 0) {
    HDC1_iter_t iter;
    HDC1_IterInit(&iter, &manager->entries);
    while (result == 0 && HDC1_IterNext(&iter))
      if (list_append(&found, HDC1_IterData(&iter)) != 0) result = 7;
  } else if (affblk_t* entry = affmgr_find(manager, key)) {
    list_t stack;
    list_init(&stack);
    stack.release = nullptr;
    if (list_push_front(&stack, entry) != 0) result = 7;
    while (result == 0 && stack.count > 0) {
      auto* block = static_cast<affblk_t*>(list_pop_front(&stack));
      if (list_append(&found, block) != 0) result = 7;
      // Children go on in reverse so that they come off in their own order.
      list_t reversed;
      list_init(&reversed);
      reversed.release = nullptr;
      for (list_node_t* node = block->children.first; node && result == 0; node = node->next)
        if (list_push_front(&reversed, node->data) != 0) result = 7;
      while (void* child = list_pop_front(&reversed))
        if (result == 0 && list_push_front(&stack, child) != 0) result = 7;
    }
    list_clear(&stack);
  } else if (!is_symbol(key)) {
    HDC1_iter_t iter;
    HDC1_IterInit(&iter, &manager->entries);
    while (result == 0 && HDC1_IterNext(&iter)) {
      auto* block = static_cast<affblk_t*>(HDC1_IterData(&iter));
      if (!is_symbol(block->id) && BIT6_IsSubset(key, block->id, 32))
        if (list_append(&found, block) != 0) result = 7;
    }
  } else {
    result = 5;
  }
  if (result == 0) result = create_entries_from_list(&found, out);
  list_clear(&found);
  return result;
}

}  // namespace

uint32_t AFF1_Load() {
  affmgr_t* manager = affmgr_get_instance();
  if (!manager) return 8;
  return affmgr_load(manager);
}

uint32_t AFF1_ResolveID(AFF1_base_t* base) {
  if (!base) return 1;
  const sdmap_row_t* row = sdmap_get(base->id, base->idlen);
  base->sdidx = row ? static_cast<int32_t>(row->index) : -1;
  base->entry = nullptr;
  if (affmgr_t* manager = affmgr_get_instance()) {
    ReadGuard guard(manager);
    base->entry = affmgr_find(manager, base->id);
  }
  return 0;
}

uint32_t AFF1_IsPartOf(AFF1_base_t* a, AFF1_base_t* b) {
  if (!a || !b) return 0;
  int ia = -1, ib = -1;
  const char* ka = resolve_static_id(a, &ia);
  const char* kb = resolve_static_id(b, &ib);
  if (ia == 0 && is_symbol(kb)) return 1;
  if (!is_symbol(ka) && !is_symbol(kb)) return static_cast<uint32_t>(BIT6_IsSubset(ka, kb, 32));
  if (std::strcmp(ka, kb) == 0) return 1;
  if (ka[0] != '&') return 0;

  affmgr_t* manager = affmgr_get_instance();
  if (!manager) return 0;
  ReadGuard guard(manager);
  affblk_t* entry_a = a->entry ? a->entry : affmgr_find(manager, ka);
  if (!entry_a) {
    QBS_TRACE(kTraceError, "Warning: No affinity entry for <%s>", ka);
    return 0;
  }
  if (!is_symbol(kb)) return static_cast<uint32_t>(BIT6_IsSubset(entry_a->mask, kb, 32));
  affblk_t* entry_b = b->entry ? b->entry : affmgr_find(manager, kb);
  if (!entry_b) {
    QBS_TRACE(kTraceError, "Warning: No affinity entry for <%s>", kb);
    return 0;
  }
  for (const affblk_t* up = entry_b->parent; up; up = up->parent)
    if (up == entry_a) return 1;
  return 0;
}

uint32_t AFF1_GetMSLSymbol(AFF1_base_t* base, char* out, uint32_t length) {
  if (!base || !out || length < 2) return 1;
  out[0] = '\0';
  affmgr_t* manager = affmgr_get_instance();
  int static_index = -1;
  const char* key = resolve_static_id(base, &static_index);
  const std::size_t room = length - 2;  // characters after the "*"
  if (manager) {
    ReadGuard guard(manager);
    const affblk_t* entry = base->entry ? base->entry : affmgr_find(manager, key);
    if (entry) {
      out[0] = '*';
      std::size_t n = strnlen(entry->symbol, room);
      std::memcpy(out + 1, entry->symbol, n);
      out[1 + n] = '\0';
      return 0;
    }
  }
  if (!is_symbol(key) || std::strlen(key) <= 1) return 5;
  out[0] = '*';
  std::size_t n = strnlen(key + 1, room);
  for (std::size_t i = 0; i < n; ++i) out[1 + i] = key[1 + i] == '.' ? '_' : key[1 + i];
  out[1 + n] = '\0';
  return 0;
}

uint32_t AFF1_GetEntry(int32_t key_type, const char* key, uint32_t key_length, AFF1_entry_t* out) {
  if (!key || !out) return 1;
  affmgr_t* manager = nullptr;
  switch (key_type) {
    case AFF1_KEY_AFFINITY: {
      AFF1_base_t base;
      AFF1_FromString(&base, key, key_length);
      int static_index = -1;
      const char* id = resolve_static_id(&base, &static_index);
      if (!(manager = affmgr_get_instance())) return 5;
      ReadGuard guard(manager);
      const affblk_t* entry = affmgr_find(manager, id);
      if (!entry) return 5;
      fill_record(out, entry);
      return 0;
    }
    case AFF1_KEY_TEXT:
    case AFF1_KEY_PRODUCT: {
      char name[257];
      if (!copy_name_key(name, key_type, key, key_length)) return 5;
      if (!(manager = affmgr_get_instance())) return 5;
      ReadGuard guard(manager);
      affidx_node_t* node = affidx_find(index_of(manager, key_type), name);
      if (!node) return 5;
      fill_record(out, static_cast<const affblk_t*>(list_first(&node->blocks)));
      return 0;
    }
    default:
      return 1;
  }
}

uint32_t AFF1_GetEntries(int32_t key_type, const char* key, uint32_t key_length, AFF1_entry_array_t** out) {
  if (!key || !out) return 1;
  if (key_type != AFF1_KEY_AFFINITY && key_type != AFF1_KEY_TEXT && key_type != AFF1_KEY_PRODUCT) return 1;
  *out = nullptr;
  affmgr_t* manager = affmgr_get_instance();
  if (!manager) return 5;
  if (key_type == AFF1_KEY_AFFINITY) return AFF1_GetEntriesByBitstring(manager, key, key_length, out);
  return AFF1_GetEntriesFromIndex(manager, key_type, key, key_length, out);
}

uint32_t AFF1_FreeEntryArray(AFF1_entry_array_t* array) {
  std::free(array);
  return 0;
}
