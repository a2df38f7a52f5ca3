// The broker database: an in-memory set of entries with hash indexes on the
// object, type and interface UUIDs, the annotation and the partition. Nothing
// of it is ever written to disk; a broker starts empty.
#pragma once

#include <cstdint>

#include "qfn/qfn.h"
#include "qrp/lb.h"

namespace qrp::lbdb {

// Key mask bits, of records and of searches.
inline constexpr uint32_t kKeyType = 0x02;
inline constexpr uint32_t kKeyInterface = 0x04;
inline constexpr uint32_t kKeyObject = 0x08;
inline constexpr uint32_t kKeyAnnotation = 0x10;
inline constexpr uint32_t kKeyPartition = 0x20;
inline constexpr uint32_t kKeyAddress = 0x40;  // the socket address takes part
inline constexpr uint32_t kKeyPort = 0x80;     // ... and its port too (removal)

// List kinds: a record's position slot per list.
enum Kind : uint32_t { kType = 0, kInterface, kObject, kAnnotation, kPartition, kAll, kKinds };
inline constexpr uint32_t kBuckets = 256;
inline constexpr uint32_t kGrowth = 32;
// Records one database holds at most; inserts beyond fail as out of storage.
inline constexpr uint32_t kMaxRecords = 1u << 20;

struct Record {
  uint32_t mask;
  uint32_t position[kKinds];
  uint32_t uses;  // lists holding the record
  char partition[32];
  lb__entry_t entry;
};

// The record pointers are followed, in the same allocation, by one tag per slot: the
// first word of the record's UUID of the list's kind (0 for the other kinds), so that a
// scan of a UUID bucket reads only the records whose tag is the search's.
struct List {
  uint32_t kind;
  uint32_t cursor;  // rotation start; below count, 0 while empty
  uint32_t count;
  uint32_t capacity;
  Record** records;
};

struct Database {
  uint32_t count;
  List all;
  List buckets[kKinds - 1][kBuckets];  // by kind: type, interface, object, annotation, partition
  BSS1_Lock lock;
};

// The keys of one operation.
struct KeySet {
  uint16_t keys;
  uint32_t annotation_length;
  uint32_t address_flags;  // socket__equal flags
  char partition[32];
  uint32_t kind[kKinds];
  List* bucket[kKinds];
  List* start;
};

uint8_t QRPD_HashUUID(const uuid__t& u);
uint8_t hash_string(const char* text, uint32_t limit, bool fold_case);

// Trims the entry's annotation, builds the key set; the caller's mask with the
// key bits added (0 on failure).
uint32_t QRPD_CheckEntry(Database* db, KeySet* keys, uint32_t mask, lb__entry_t* entry,
                         const char* partition, status__t* status);
// Relative position of the first match at or after start, or -1. With no
// record out the match is removed.
int32_t QRPD_Find(Database* db, const KeySet& keys, uint32_t mask, uint32_t start,
                  const lb__entry_t& search, bool strict, Record** out);

}  // namespace qrp::lbdb

using QRPD_db_t = qrp::lbdb::Database;

void QRPD0_Init(QRPD_db_t** slot, status__t* status);
// partition: null or empty for none.
void QRPD0_Insert(handle_t h, QRPD_db_t* db, lb__entry_t* entry, const lb__pid_t* partition,
                  status__t* status);
void QRPD0_Delete(handle_t h, QRPD_db_t* db, lb__entry_t* entry, const lb__pid_t* partition,
                  status__t* status);
void QRPD0_Lookup(handle_t h, QRPD_db_t* db, const uuid__t* object, const uuid__t* type,
                  const uuid__t* interface, const char* annotation, uint32_t* handle,
                  uint32_t maximum, uint8_t strict, uint32_t* count, lb__entry_t* results,
                  const lb__pid_t* partition, status__t* status);
// One entry, formatted into the trace under the heading.
void QRPD0_FormatEntry(RAS1_EPB* block, int line, const lb__pid_t* partition,
                       const lb__entry_t* entry, const char* heading, ...)
    __attribute__((format(printf, 5, 6)));
