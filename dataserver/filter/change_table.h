// The change table of a CHGRATE or CHGPCT element: a chained hash table from
// a row's key to the values of its last two samples, with a storage limit.
#pragma once

#include <cstdint>
#include <vector>

namespace qlbsieve {

// Values of one key: current and previous value (16-bit, 32-bit or double at
// the start of 8 bytes), the samples that gave them, and the key bytes.
struct KeyRecord {
  uint8_t current[8] = {};
  uint8_t previous[8] = {};
  uint64_t currentStamp = 0;
  uint64_t previousStamp = 0;
  std::vector<uint8_t> key;
};

struct ChangeEntry {
  KeyRecord* record;  // owned
  uint32_t hash;
  ChangeEntry* next;
};

struct ChangeTable {
  uint32_t capacity = 0;
  uint32_t count = 0;
  float loadFactor = 0.75f;
  uint32_t threshold = 0;
  uint64_t heapLimit = 0;    // bytes; 0 means no limit
  uint64_t currentHeap = 0;  // bytes charged to the table
  std::vector<ChangeEntry*> buckets;
  ~ChangeTable();
};

constexpr int32_t kKeyPresent = 4;
constexpr int32_t kNoRoom = 1000;

uint32_t VXO2_HashValue(const uint8_t* key, int32_t keyLen);
ChangeTable* VXO2_HashInit(uint32_t capacity, float loadFactor, uint64_t heapLimit);
// Takes ownership of the record when it returns 0.
int32_t VXO2_HashPut(ChangeTable* table, const uint8_t* key, int32_t keyLen, KeyRecord* record);
int32_t VXO2_HashGet(ChangeTable* table, const uint8_t* key, int32_t keyLen, KeyRecord** record);
bool VOX2_HashReHash(ChangeTable* table);
void VOX2_HashClean(ChangeTable* table, uint64_t stamp);
uint32_t VXO2_HashCount(const ChangeTable* table);

}  // namespace qlbsieve
