// The verb layer's own records: the process block, conversation and local LU blocks, the
// offsets of the verb control blocks it builds, and the calls between its files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "qfn/ras1.h"
#include "qfn/res1.h"
#include "qth/pthread.h"
#include "qtrappc/com1.h"

// Status bits of the process block.
inline constexpr uint32_t QTRAPPC_INITIALISED = 0x01;
inline constexpr uint32_t QTRAPPC_APPC_STARTED = 0x02;
inline constexpr uint32_t QTRAPPC_CSV_STARTED = 0x04;

inline constexpr int QTRAPPC_BUFFER_CLASSES = 5;

struct QTRAPPC_pab_t {
  RES1_Class lub_class;
  RES1_Class ccb_class;
  char program_name[64];
  uint32_t buffer_sizes[QTRAPPC_BUFFER_CLASSES];
  void* free_lists[QTRAPPC_BUFFER_CLASSES];
  qth::pthread_mutex_t buffer_lock;
  qth::pthread_key_t tp_key;
  uint32_t status;
  void (*sleep)(uint32_t seconds);  // BSS1_Sleep; a test puts its own
};

struct QTRAPPC_lub_t;

struct QTRAPPC_ccb_t {
  QTRAPPC_lub_t* lub;
  RES1_Handle handle;
  // Forgotten (0) by a verb that failed on one thread and by the end of the program on
  // another, the terminate that ends a receive still waiting.
  std::atomic<uint32_t> conv_id;
  COM1_tp_callback_t callback;
  alignas(8) uint8_t vcb[212];
  uint8_t tp_id[8];
  char alias[8];
  char mode[8];
  char tp_name[64];
  char partner[17];
  uint8_t sync_level;
};

struct QTRAPPC_tpl_t {
  QTRAPPC_tpl_t* next;
  QTRAPPC_tpl_t* prev;
  QTRAPPC_lub_t* lub;
  qth::pthread_t thread;
  COM1_tp_callback_t callback;
  char tp_name[64];
};

struct QTRAPPC_lub_t {
  QTRAPPC_tpl_t* first;
  QTRAPPC_tpl_t* last;
  RES1_Handle handle;
  qth::pthread_mutex_t lock;  // the listener list and the current TP's hand-over
  uint32_t network_length;
  uint32_t lu_length;
  char alias[8];
  uint8_t tp_id[8];
  char network[8];
  char lu[8];
};

// Verb codes.
inline constexpr uint16_t QTRAPPC_ALLOCATE = 1;
inline constexpr uint16_t QTRAPPC_CONFIRMED = 4;
inline constexpr uint16_t QTRAPPC_DEALLOCATE = 5;
inline constexpr uint16_t QTRAPPC_FLUSH = 6;
inline constexpr uint16_t QTRAPPC_PREPARE_TO_RECEIVE = 10;
inline constexpr uint16_t QTRAPPC_RECEIVE_AND_WAIT = 11;
inline constexpr uint16_t QTRAPPC_SEND_DATA = 15;
inline constexpr uint16_t QTRAPPC_TEST_RTS = 18;
inline constexpr uint16_t QTRAPPC_TP_ENDED = 19;
inline constexpr uint16_t QTRAPPC_TP_STARTED = 20;
inline constexpr uint16_t QTRAPPC_SESSION_LIMITS = 21;
inline constexpr uint16_t QTRAPPC_RECEIVE_ALLOCATE = 22;
inline constexpr uint16_t QTRAPPC_GET_TP_PROPERTIES = 23;
inline constexpr uint16_t QTRAPPC_CONVERT = 0x001A;

// Offsets and sizes of the blocks this layer builds. Addresses take 8 bytes at the next
// 8-aligned offset.
namespace qtrappc {
inline constexpr size_t kPrimary = 4;
inline constexpr size_t kSecondary = 8;
inline constexpr size_t kTpId = 12;
inline constexpr size_t kConvId = 20;

inline constexpr size_t kAllocateSize = 212;
inline constexpr size_t kConfirmedSize = 24;
inline constexpr size_t kDeallocateSize = 32;
inline constexpr size_t kFlushSize = 24;
inline constexpr size_t kPrepareSize = 28;
inline constexpr size_t kReceiveSize = 48;
inline constexpr size_t kReceiveBuffer = 40;
inline constexpr size_t kSendSize = 40;
inline constexpr size_t kSendBuffer = 32;
inline constexpr size_t kTpEndedSize = 24;
inline constexpr size_t kTpStartedSize = 92;
inline constexpr size_t kPropertiesSize = 156;
inline constexpr size_t kListenSize = 156;
inline constexpr size_t kLimitSize = 80;
inline constexpr size_t kConvertSize = 32;
}  // namespace qtrappc

extern "C" {

// The process block, built at first use.
QTRAPPC_pab_t* QTRAPPC_GetPAB(void);
// The process block when it has been built, else null (for the library's detach).
QTRAPPC_pab_t* QTRAPPC_PeekPAB(void);
void QTRAPPC_NewPAB(void* block);
// The transaction-program name of a main program's file name.
void QTRAPPC_ProgramName(const char* file, char name[64]);

int QTRAPPC_CallAPPC(uint8_t* vcb, uint16_t verb);
int QTRAPPC_MapResult(uint16_t verb, uint16_t primary, uint32_t secondary);
const char* QTRAPPC_VerbName(uint16_t verb);
int QTRAPPC_ExecConvVerb(QTRAPPC_ccb_t* ccb, uint16_t verb);

void* QTRAPPC_GetBuffer(uint32_t length);
void QTRAPPC_FreeBuffer(uint32_t length, void* buffer);
// direction 0: ASCII to EBCDIC, 1: back; set 0 or 1 (0 upper-cases first with direction 0).
int QTRAPPC_TranslateBuffer(void* text, uint32_t length, uint32_t direction, uint32_t set);

void QTRAPPC_DestroyCCB(void* ccb);
void QTRAPPC_DestroyLUB(void* lub);
void QTRAPPC_DestroyTPKEY(void* ccb);
int QTRAPPC_StartTP(QTRAPPC_lub_t* lub);
int QTRAPPC_StopTP(QTRAPPC_lub_t* lub);
int QTRAPPC_ExecLuVerb(QTRAPPC_lub_t* lub, uint8_t* vcb, uint16_t verb);
// TP_ENDED for a program; conversation 1 when a conversation's program is ended.
int QTRAPPC_EndTP(const uint8_t tp_id[8], uint8_t conversation);

}  // extern "C"

// The stack's entry points, bound where the library loads.
extern "C" void APPC(void* verb);
extern "C" void ACSSVC_C(void* verb);

// Trace of the layer: one block per source file.
#define QTRAPPC_TRACE_UNIT() \
  [[maybe_unused]] static RAS1_EPB qtrappc_unit_ = {"appc driver", __FILE__, "QTRAPPC", 0, 0}
#define QTRAPPC_TRACED(bits) ((RAS1_Sync(&qtrappc_unit_) & (bits)) == (bits))
#define QTRAPPC_TRACE(bits, ...)                                                  \
  do {                                                                            \
    if (QTRAPPC_TRACED(bits)) RAS1_Printf(&qtrappc_unit_, __LINE__, __VA_ARGS__); \
  } while (0)
