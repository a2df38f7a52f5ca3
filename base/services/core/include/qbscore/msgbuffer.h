// Message buffer: a ring of the most recent messages written by the process,
// kept as self-describing records for readers that fetch them later.
#pragma once
#include <cstdint>

enum : int32_t {
  QBS_MSGBUFFER_LOCK = 1,
  QBS_MSGBUFFER_UNLOCK = 2,
};

// Record layout (little-endian), offsets in bytes.
enum : uint32_t {
  QBS_MSGREC_VERSION = 0,
  QBS_MSGREC_TIME = 4,
  QBS_MSGREC_ID = 12,
  QBS_MSGREC_CODE = 24,
  QBS_MSGREC_TEXT_LENGTH = 28,
  QBS_MSGREC_TEXT_OFFSET = 32,
  QBS_MSGREC_HELP_LENGTH = 36,
  QBS_MSGREC_HELP_OFFSET = 40,
  QBS_MSGREC_TEXT = 52,
};

// 1 takes the ring's lock, 2 releases it; 0, or 5 for another operation.
uint32_t QBS_MsgBufferLock(int32_t operation);
// Keeps a copy of a message (texts in UTF-16LE, lengths in bytes).
uint32_t QBS_MsgBufferSend(int32_t code, const char* id, const char16_t* text, uint32_t text_bytes,
                           const char16_t* help, uint32_t help_bytes);
// Copies the record after *index (start with -1) into the buffer: 0 copied,
// 7 copied but cut, 5 nothing more, 1 bad buffer.
uint32_t QBS_MsgBufferRead(void* buffer, int32_t length, int32_t* index);
