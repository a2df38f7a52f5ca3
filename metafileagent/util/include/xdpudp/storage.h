// Storage, run-time settings, small string helpers and lock set-up of the metafile
// agent engine. Storage handed out by any routine of the engine is released with
// QAV0_FreeStorage, whichever component frees it.
#pragma once

#include <cstdint>

#include "qth/pthread.h"

// size bytes of zero-filled storage; null for a size of 0 or less or when the heap
// refuses. While the allocator's trace level has bit 0x10 set, every block is recorded
// and the running total traced.
void* QAV0_GetStorage(int32_t size);
// Lets the next `passing` requests of exactly size bytes through and makes the one after
// fail as if the heap refused it, so that tests reach the out-of-storage paths of a
// constructor; a size of 0 cancels a pending failure.
void QAV0_FailStorageOfSize(int32_t size, int32_t passing);
// Releases *block (null is no error) and sets *block to null.
void QAV0_FreeStorage(void** block);
// Typed form of QAV0_FreeStorage for any pointer variable.
template <typename T>
inline void QAV0_FreeStorage(T** block) {
  void* raw = const_cast<void*>(static_cast<const void*>(*block));
  QAV0_FreeStorage(&raw);
  *block = nullptr;
}

// The setting's value: the base library's environment first, then the values put with
// QAV0_PutEnv (names stored in upper case, looked up exactly). A missing or empty value
// gives dflt; a null name gives null. The text stays valid until the process ends.
const char* QAV0_GetEnv(const char* name, const char* dflt);
// Adds or replaces a run-time setting from "name=value" (name and value each at most
// 255 characters). A replaced value keeps its storage, so texts handed out stay valid.
void QAV0_PutEnv(const char* assignment);

// Upper-cases text; with copy non-zero into new storage (free it with
// QAV0_FreeStorage), else in place. Null for a null or empty text.
char* QAV0_ConvertStringToUpper(char* text, int copy);
// 0 when a and b agree ignoring case over the shorter length; 1 otherwise or for null.
int QAV0_CompareNoCase(const char* a, const char* b);
// As QAV0_CompareNoCase over at most n characters; n of 0 or less gives 1.
int QAV0_CompareNoCaseWithSize(const char* a, const char* b, int n);
// Mode 'R' treats the first carriage return, 'F' the first line feed, 'B' both: one
// followed by more than two characters becomes a blank, otherwise it ends the text.
void QAV0_RemoveCRandLF(char* text, char mode);

void QAV0_InitializeMutex(qth::pthread_mutex_t* mutex);
void QAV0_InitializeCondVar(qth::pthread_cond_t* condition);
// Waits on the condition (mutex held) for at most seconds; 0 when signalled, -1 with
// errno EAGAIN when the time ran out.
int QAV0_ConditionTimedWait(qth::pthread_cond_t* condition, qth::pthread_mutex_t* mutex,
                            int seconds);
// Hex and character dump of base[first, end) to the trace, 16 bytes to a line.
void QAV0_PrintDump(const void* base, int first, int end);
