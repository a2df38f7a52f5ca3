/*
 * Implements a hash dictionary as an array of lists: a key's hash modulo the bucket count picks
 * the list, which holds records pointing to key and data. The dictionary owns both once an insert
 * succeeds; HDC1_Delete, HDC1_Destroy and HDC1_IterRemove release them, while HDC1_Remove and
 * HDC1_Clear leave them to the caller. Inserts double the table through HDC1_Rehash when it gets
 * too full. HDC1_Init must come first, and an iterator must be reset after an insert that grew the
 * table, since its old nodes are gone.
 */
#include "qbscore/hdc1.h"

#include <cstdlib>
#include <cstring>

#include "qbs_trace.h"

using qbs::kTraceDetail;
using qbs::kTraceError;

namespace {

int string_equal(const void* asked, const void* stored) {
  return std::strcmp(static_cast<const char*>(asked), static_cast<const char*>(stored)) == 0;
}

// Release of one element record: key and data through its own functions.
void element_release(void* item) {
  auto* element = static_cast<HDC1_element_t*>(item);
  if (!element) return;
  if (element->key_release && element->key) element->key_release(element->key);
  if (element->data_release && element->data) element->data_release(element->data);
  std::free(element);
}

list_t* allocate_buckets(uint32_t count) {
  // A count of 0 is refused because bucket_of divides by it; the second test keeps the malloc size
  // from wrapping.
  if (count == 0 || count > SIZE_MAX / sizeof(list_t)) return nullptr;
  auto* array = static_cast<list_t*>(std::malloc(sizeof(list_t) * count));
  if (!array) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    list_init(&array[i]);
    // list_init sets a release that would free the record alone; this one also gives up key and
    // data.
    array[i].release = element_release;
  }
  return array;
}

// Frees the element records of a bucket array and the array; keys and data stay.
void discard_buckets(list_t* array, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    while (array[i].first) std::free(list_pop_front(&array[i]));
  }
  std::free(array);
}

list_t* bucket_of(HDC1_dict_t* dict, const void* key) {
  return &dict->bucket[dict->hash(key) % dict->buckets];
}

}  // namespace

extern "C" {

// Bit 0 of the running hash, not the byte's position, picks the mixing step. For "a" (97) h starts
// at 0, so the first branch gives 97, then 198753, then 200305, which is odd and sends a second
// byte to the other branch.
uint32_t generic_hash(const void* key) {
  uint32_t h = 0;
  for (const char* p = static_cast<const char*>(key); *p; ++p) {
    // Going through signed char gives the same result whether plain char is signed or not: 0xC3
    // becomes 0xFFFFFFC3.
    uint32_t byte = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    if ((h & 1) == 0) {
      h += byte;
      h ^= h << 11;
      h += h >> 7;
    } else {
      h ^= byte;
      h += h << 10;
      h ^= h >> 6;
    }
  }
  h += h << 17;
  h ^= h >> 8;
  h += h << 12;
  h ^= h >> 5;
  if (QBS_TRACE_ON(kTraceDetail)) {
    QBS_TRACE_DUMP(kTraceDetail, "hash key", key, std::strlen(static_cast<const char*>(key)));
    QBS_TRACE(kTraceDetail, "hash value <%u>", h);
  }
  return h;
}

int HDC1_Init(HDC1_dict_t* dict, uint32_t buckets) {
  // Zeroing first leaves a null bucket pointer if the allocation fails, which HDC1_Find,
  // HDC1_Remove and HDC1_Destroy test for.
  std::memset(dict, 0, sizeof *dict);
  if (buckets == 0) buckets = 1;
  dict->bucket = allocate_buckets(buckets);
  if (!dict->bucket) {
    QBS_TRACE(kTraceError, "Error: Failed to allocate <%d> bytes for dictionary <%p> buckets <%u>",
               static_cast<int>(sizeof(list_t) * buckets), static_cast<void*>(dict), buckets);
    return -1;
  }
  dict->buckets = buckets;
  dict->hash = generic_hash;
  dict->equal = string_equal;
  dict->key_release = list_default_release;
  dict->data_release = list_default_release;
  dict->size = 0;
  return 0;
}

// Equal keys are not looked for, so a repeat adds a second record. On -1 the caller still owns key
// and data.
int HDC1_Insert(HDC1_dict_t* dict, void* key, void* data) {
  // Measured before adding: with 512 buckets, size 384 gives exactly 0.75 and stays, while size
  // 385 doubles the table.
  float ratio = static_cast<float>(dict->size) / static_cast<float>(dict->buckets);
  if (ratio > 0.75f) {
    int rc = HDC1_Rehash(dict);
    if (rc != 0) return rc;
  }
  auto* element = static_cast<HDC1_element_t*>(std::malloc(sizeof(HDC1_element_t)));
  if (!element) {
    QBS_TRACE(kTraceError, "Error: Failed to allocation <%d> bytes for dictionary <%p> key <%p> data <%p>",
               static_cast<int>(sizeof(HDC1_element_t)), static_cast<void*>(dict), key, data);
    return -1;
  }
  element->key = key;
  element->data = data;
  element->data_release = dict->data_release;
  element->key_release = dict->key_release;
  if (list_append(bucket_of(dict, key), element) != 0) {
    QBS_TRACE(kTraceError, "Error: List append failed for dictionary <%p> key <%p> data <%p>",
               static_cast<void*>(dict), key, data);
    std::free(element);
    return -1;
  }
  ++dict->size;
  return 0;
}

// Returns the oldest match, as inserts append. Null means an absent key or one stored with null
// data.
void* HDC1_Find(HDC1_dict_t* dict, const void* key) {
  if (!dict->bucket) return nullptr;
  for (list_node_t* node = bucket_of(dict, key)->first; node; node = node->next) {
    auto* element = static_cast<HDC1_element_t*>(node->data);
    if (dict->equal(key, element->key)) return element->data;
  }
  return nullptr;
}

// Takes out the first match and frees its record without releasing key or data. A caller passing
// null for an output must already hold that pointer.
int HDC1_Remove(HDC1_dict_t* dict, const void* key, void** key_out, void** data_out) {
  if (!dict->bucket) return -1;
  list_t* bucket = bucket_of(dict, key);
  list_node_t* previous = nullptr;
  for (list_node_t* node = bucket->first; node; previous = node, node = node->next) {
    auto* element = static_cast<HDC1_element_t*>(node->data);
    if (!dict->equal(key, element->key)) continue;
    // previous is null for the head record, which list_remove_after takes as the front. The node
    // is freed here, so the loop must not advance from it.
    list_remove_after(bucket, previous);
    --dict->size;
    if (key_out) *key_out = element->key;
    if (data_out) *data_out = element->data;
    std::free(element);
    return 0;
  }
  return -1;
}

int HDC1_Delete(HDC1_dict_t* dict, const void* key) {
  void* stored_key = nullptr;
  void* data = nullptr;
  // key is not read after this call, so it may be the stored pointer itself.
  if (HDC1_Remove(dict, key, &stored_key, &data) != 0) return -1;
  if (dict->key_release && stored_key) dict->key_release(stored_key);
  if (dict->data_release && data) dict->data_release(data);
  return 0;
}

// Builds the larger table with fresh records beside the old one, so a failure can fall back to the
// untouched old array. Both tables share the same keys and data meanwhile, which is why
// discard_buckets must not release them.
int HDC1_Rehash(HDC1_dict_t* dict) {
  list_t* old_array = dict->bucket;
  uint32_t old_count = dict->buckets;
  uint32_t old_size = dict->size;
  if (old_count == UINT32_MAX) {
    QBS_TRACE(kTraceDetail, "Dictionary <%p> max size <%u> already reached.  Skipping rehash.",
               static_cast<void*>(dict), old_count);
    return 0;
  }
  uint32_t new_count = old_count * 2;
  // Doubling can wrap: 2147483648 buckets would become 0, so the count is capped at the maximum
  // instead.
  if (new_count < old_count) new_count = UINT32_MAX;
  list_t* new_array = allocate_buckets(new_count);
  if (!new_array) {
    QBS_TRACE(kTraceError, "Error: Failed to allocate <%d> bytes for dictionary <%p>",
               static_cast<int>(sizeof(list_t) * new_count), static_cast<void*>(dict));
    return -1;
  }
  dict->bucket = new_array;
  dict->buckets = new_count;
  dict->size = 0;
  int rc = 0;
  for (uint32_t i = 0; i < old_count && rc == 0; ++i) {
    // Equal keys share an old chain and are added again front to back, so HDC1_Find still meets
    // the oldest first.
    for (list_node_t* node = old_array[i].first; node; node = node->next) {
      auto* element = static_cast<HDC1_element_t*>(node->data);
      // This counts size up again from 0. The doubled table keeps the insert from growing it once
      // more: 385 elements in 1024 buckets is about 0.38.
      rc = HDC1_Insert(dict, element->key, element->data);
      if (rc != 0) {
        QBS_TRACE_DUMP(kTraceError, "Error: Failed to reinsert element", element, sizeof *element);
        break;
      }
    }
  }
  if (rc != 0) {
    QBS_TRACE(kTraceError, "Dictionary <%p> restoring old table buckets <%u> size <%u>",
               static_cast<void*>(dict), old_count, old_size);
    discard_buckets(new_array, new_count);
    dict->bucket = old_array;
    dict->buckets = old_count;
    dict->size = old_size;
    return rc;
  }
  QBS_TRACE(kTraceDetail, "Dictionary <%p> new buckets <%u> size <%u>", static_cast<void*>(dict),
             new_count, dict->size);
  discard_buckets(old_array, old_count);
  if (QBS_TRACE_ON(kTraceDetail)) {
    uint32_t longest = 0;
    for (uint32_t i = 0; i < dict->buckets; ++i)
      if (dict->bucket[i].count > longest) longest = dict->bucket[i].count;
    QBS_TRACE(kTraceDetail, "Dictionary <%p> longest chain is <%d>", static_cast<void*>(dict),
               static_cast<int>(longest));
  }
  return 0;
}

void HDC1_Clear(HDC1_dict_t* dict) {
  if (dict->bucket) discard_buckets(dict->bucket, dict->buckets);
  std::memset(dict, 0, sizeof *dict);
}

void HDC1_Destroy(HDC1_dict_t* dict) {
  if (dict->bucket) {
    for (uint32_t i = 0; i < dict->buckets; ++i) list_destroy(&dict->bucket[i]);
    std::free(dict->bucket);
  }
  std::memset(dict, 0, sizeof *dict);
}

void HDC1_IterInit(HDC1_iter_t* iter, HDC1_dict_t* dict) {
  iter->dict = dict;
  HDC1_IterReset(iter);
}

void HDC1_IterReset(HDC1_iter_t* iter) {
  iter->index = 0;
  iter->current = nullptr;
  iter->bucket_set = 0;
  iter->bucket_iter.list = nullptr;
  list_iter_reset(&iter->bucket_iter);
}

// Skips empty buckets and resumes inside the current one through bucket_iter. At the end index
// equals buckets, and further calls answer 0 until HDC1_IterReset.
int HDC1_IterNext(HDC1_iter_t* iter) {
  iter->current = nullptr;
  HDC1_dict_t* dict = iter->dict;
  while (dict && dict->bucket && iter->index < dict->buckets) {
    if (!iter->bucket_set) {
      list_iter_init(&iter->bucket_iter, &dict->bucket[iter->index]);
      iter->bucket_set = 1;
    }
    if (void* element = list_iter_next(&iter->bucket_iter)) {
      iter->current = static_cast<HDC1_element_t*>(element);
      return 1;
    }
    ++iter->index;
    iter->bucket_set = 0;
  }
  return 0;
}

void* HDC1_IterData(HDC1_iter_t* iter) { return iter->current ? iter->current->data : nullptr; }

void* HDC1_IterKey(HDC1_iter_t* iter) { return iter->current ? iter->current->key : nullptr; }

// Releases the current key and data, so pointers from HDC1_IterKey and HDC1_IterData die here.
// list_iter_remove steps the cursor back, and the next HDC1_IterNext gives the follower.
void HDC1_IterRemove(HDC1_iter_t* iter) {
  // current is null before the first step and after a removal, so a repeated call does nothing.
  if (!iter->current || !iter->bucket_set) return;
  void* element = list_iter_remove(&iter->bucket_iter);
  if (!element) return;
  --iter->dict->size;
  element_release(element);
  iter->current = nullptr;
}

}  // extern "C"
