// HDC1: chained hash dictionary whose buckets are lists. Not locked.
#pragma once
#include <cstdint>

#include "qbscore/list.h"

extern "C" {

// The result is reduced modulo the bucket count, so keys that compare equal must also hash alike
// or lookups miss them.
typedef uint32_t (*hdc1_hash_t)(const void* key);
// Non-zero means the keys match, the reverse of strcmp.
typedef int (*hdc1_equal_t)(const void* asked, const void* stored);
typedef void (*hdc1_release_t)(void* item);

// After HDC1_Clear or HDC1_Destroy all fields are zero, so HDC1_Init must run before the next
// insert.
struct HDC1_dict_t {
  uint32_t buckets;
  hdc1_hash_t hash;
  hdc1_equal_t equal;
  hdc1_release_t key_release;
  hdc1_release_t data_release;
  uint32_t size;
  list_t* bucket;
};

// It copies the dictionary's release functions at insert, so replace those right after HDC1_Init,
// before keys go in.
struct HDC1_element_t {
  void* key;
  void* data;
  hdc1_release_t data_release;
  hdc1_release_t key_release;
};

struct HDC1_iter_t {
  HDC1_dict_t* dict;
  list_iter_t bucket_iter;
  uint32_t index;
  HDC1_element_t* current;
  // 1 while bucket_iter stands in bucket[index], 0 when that bucket must still be opened.
  int bucket_set;
};

// Hash of a zero-terminated key.
uint32_t generic_hash(const void* key);

int HDC1_Init(HDC1_dict_t* dict, uint32_t buckets);
int HDC1_Insert(HDC1_dict_t* dict, void* key, void* data);
void* HDC1_Find(HDC1_dict_t* dict, const void* key);
int HDC1_Remove(HDC1_dict_t* dict, const void* key, void** key_out, void** data_out);
int HDC1_Delete(HDC1_dict_t* dict, const void* key);
int HDC1_Rehash(HDC1_dict_t* dict);
void HDC1_Clear(HDC1_dict_t* dict);
void HDC1_Destroy(HDC1_dict_t* dict);

void HDC1_IterInit(HDC1_iter_t* iter, HDC1_dict_t* dict);
int HDC1_IterNext(HDC1_iter_t* iter);
void* HDC1_IterData(HDC1_iter_t* iter);
void* HDC1_IterKey(HDC1_iter_t* iter);
void HDC1_IterRemove(HDC1_iter_t* iter);
void HDC1_IterReset(HDC1_iter_t* iter);

}  // extern "C"
