// Error services: per-thread last-error and last-status words, and the
// first-failure diagnostic registration of a thread.
#pragma once
#include <cstdint>

struct qbser_area_t {
  void* address;
  uint32_t length;
};

struct qbser_diag_t;
typedef void (*qbser_routine_t)(qbser_diag_t* block);

// Filled by qbserfdi; owned by the caller.
struct qbser_diag_t {
  qbser_routine_t routine;
  char name[32];  // blank-padded, not terminated
  int32_t id;
  void* word;
  qbser_area_t* areas;
  uint32_t capacity;
  uint32_t used;
};

void qbsercm();
void qbserdm();
uint32_t* qbserec();
uint32_t* qbsersc();
void qbserpe();
void qbserfdi(const char* name, int32_t id, qbser_diag_t* block, qbser_area_t* areas, qbser_routine_t routine,
              void* word, uint32_t capacity, int32_t fallback_id, void* thread_word);
void qbserfdh(qbser_diag_t* block);

// The calling thread's registered first-failure block, or null.
qbser_diag_t* qbser_current_diag();
