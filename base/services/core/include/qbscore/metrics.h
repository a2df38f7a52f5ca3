// Storage metrics: running byte totals per storage object ("metric"), per
// class of objects and for the process, reported by the storage's owners.
#pragma once
#include <cstdint>

#include "qfn/bss1.h"
#include "qfn/thb1.h"

enum : uint8_t {
  QBSMT_CREATE = 0,
  QBSMT_GROW = 1,
  QBSMT_SHRINK = 2,
  QBSMT_RENAME_SET = 3,
  QBSMT_DELETE = 4,
  QBSMT_SET = 5,
  QBSMT_RENAME = 6,
};

struct qbsmt_metric_t {
  const void* address;  // the key
  char address_text[32];
  uint32_t address_length;
  char name[64];
  uint32_t name_length;
  uint16_t id;
  uint32_t bytes;
  uint32_t inserts;
  uint32_t deletes;
  uint32_t created;
  uint32_t updated;
};

struct qbsmt_class_t {
  qbsmt_class_t* next;
  qbsmt_class_t* previous;
  char name[64];
  uint32_t name_length;
  uint32_t bytes;
  uint32_t created;
  uint32_t updated;
  uint32_t count;
  THB1_Table* metrics;  // keyed by address
};

// The anchor "STGMET". Read it while holding its lock (qbsmtlme/qbsmtume).
struct qbsmt_anchor_t {
  BSS1_Lock lock;
  uint32_t bytes;
  uint32_t start;
  uint32_t last_update;
  qbsmt_class_t classes;  // sentinel of the ring, in creation order
};

void qbsmtint();
uint8_t qbsmtact();
uint8_t qbsmtadv();
void qbsmtswh(uint8_t flag);
void qbsmtads(uint8_t flag);
void qbsmtupm(uint8_t operation, const void* address, const char* class_name, const char* metric_name, uint16_t id,
              uint32_t bytes, uint32_t inserts, uint32_t deletes);
void qbsmtrsm();
void qbsmtrls();
qbsmt_anchor_t* qbsmtlme();
uint32_t qbsmtume();
