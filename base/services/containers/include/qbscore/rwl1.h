// RWL1: reader-writer lock preferring waiting writers, built on one mutex
// and two condition variables of the threads layer. Not recursive and not
// owner-aware: a holder must not ask for it again.
#pragma once
#include <cstdint>

#include "qth/pthread.h"

extern "C" {

enum : uint32_t {
  RWL1_EYECATCHER = 0xBA5EBA11u,
  RWL1_OK = 0,
  RWL1_NOT_A_LOCK = 2,
  RWL1_BUSY = 3,
  RWL1_SYSTEM = 8,
};

struct RWL1_lock_t {
  uint32_t eyecatcher;
  int32_t readers_queued;
  int32_t readers_active;
  qth::pthread_cond_t reader_cond;
  int32_t writers_queued;
  int32_t writers_active;
  qth::pthread_cond_t writer_cond;
  qth::pthread_mutex_t mutex;
};

uint32_t RWL1_Init(RWL1_lock_t* lock);
uint32_t RWL1_Destroy(RWL1_lock_t* lock);
uint32_t RWL1_ReadLock(RWL1_lock_t* lock);
uint32_t RWL1_ReadUnlock(RWL1_lock_t* lock);
uint32_t RWL1_WriteLock(RWL1_lock_t* lock);
uint32_t RWL1_WriteUnlock(RWL1_lock_t* lock);

}  // extern "C"
