// Typed log files: ".lg1" files of length-prefixed records (type and length, both 32-bit
// little-endian, then the data). A log is opened for appending (mode 2) or for reading; a
// log opened for appending can also receive every message the message service writes.
#pragma once

#include <cstdint>

extern "C" {

struct qbsms_writer_record_t;
struct LOG1_Log;

// What the caller keeps for an open log.
struct LOG1_Handle {
  void* word;  // the caller's own
  LOG1_Log* log;
};

enum : int32_t {
  LOG1_OK = 0,
  LOG1_TOO_SMALL = 1,  // buffer too small, unknown writer or log type, name too long
  LOG1_NOT_OPEN = 5,   // the log is not open, or the end of the log was reached
  LOG1_NO_STORAGE = 7,
  LOG1_FILE_ERROR = 8,
};

enum : int32_t { LOG1_APPEND = 2, LOG1_MESSAGE_WRITER = 2, LOG1_MESSAGE_RECORD = 2 };

int32_t LOG1_Open(const char* name, int32_t mode, LOG1_Handle* handle);
int32_t LOG1_Close(LOG1_Handle* handle);
int32_t LOG1_Write(LOG1_Handle* handle, uint32_t type, const void* data, uint32_t length);
// type: in, the wanted type (0 for any); out, the type read. After status 1 the log stands
// at the start of the refused record, so a read with a larger buffer returns it.
int32_t LOG1_Read(LOG1_Handle* handle, uint32_t* type, void* buffer, uint32_t buffer_length,
                  uint32_t* data_length);
int32_t LOG1_Register(const char* name, int32_t writer_type, LOG1_Handle* handle);
int32_t LOG1_DeRegister(LOG1_Handle* handle, int32_t writer_type);
// The message writer: appends the message as a record of type 2 to the log object.
void LOG1_WriteToLog(const qbsms_writer_record_t* record, void* log);

}  // extern "C"
