// Message services: numbered messages (a 9-character id and parameters) read
// from message base files, formatted into national-language text and handed
// to the process's consumers (registered writers, the message buffer, the
// message log or operator channel, the operations log).
//
// Settings: MSG_MODE (operations-log mode when not "MSG2"), QBS_MSG2_EVENTLOG
// (message log file, "FORMAT" for time stamps, "SYSTEM" for the event log),
// QBS_EventSource (event source name), QBS_MSG2_UNIVERSAL ("YES" delivers to
// the deliver-message module).
#pragma once

#include <cstdint>

extern "C" {

struct qbsms_anchor_t;
struct qbsms_handle_t;

// What the caller keeps for an open message base.
struct qbsms_token_t {
  void* word;  // the caller's own
  qbsms_handle_t* handle;
};

// A caller's buffer for retrieved text (not terminated).
struct qbsms_text_t {
  char* buffer;
  int16_t maximum;   // bytes
  int16_t returned;  // bytes, set by the service
};

// What a registered writer receives for each message. Pointers are valid for
// the call only; texts are UTF-16 and zero-terminated.
struct qbsms_writer_record_t {
  uint32_t kind;  // always 1
  uint32_t seconds;
  uint32_t nanoseconds;
  char id[9];  // blank-padded, not terminated
  int32_t severity;
  uint32_t text_bytes;  // without the zero unit
  const char16_t* text;  // without the id prefix
  uint32_t explanation_bytes;
  const char16_t* explanation;
  uint32_t parameter_bytes;
  const char16_t* parameters;  // the parameters back to back, each zero-terminated
};

typedef void (*qbsms_writer_t)(const qbsms_writer_record_t* record, void* user);

// Statuses besides the severity codes returned on success.
enum : int32_t {
  QBSMS_DUPLICATE_WRITER = 4,
  QBSMS_NOT_FOUND = 5,
  QBSMS_BAD_BASE = 6,
  QBSMS_NO_MEMORY = 7,
  QBSMS_OPEN_FAILED = 8,
  QBSMS_NO_ANCHOR = 250,
  QBSMS_NO_BASE = 251,
  QBSMS_BAD_ID = 252,
  QBSMS_UNKNOWN_ID = 253,
  QBSMS_PARM_COUNT = 254,
  QBSMS_BAD_SEVERITY = 255,
};

// The anchor; mode 1 creates it when absent.
qbsms_anchor_t* qbsmsan(int32_t mode);
int32_t qbsmsom(const char* file_name, int32_t name_length, qbsms_token_t* token);
int32_t qbsmscm(qbsms_token_t token);
// Parameters follow the count, typed by the message's parameter formats.
int32_t qbsmsrm(const char* id, qbsms_text_t* text, qbsms_text_t* explanation, int32_t count, ...);
int32_t qbsmswm(const char* id, int32_t count, ...);
int32_t qbsmswmd(const char* id, const char* destination, int32_t count, ...);
int32_t qbsmsrw(qbsms_writer_t writer, void* user);
int32_t qbsmsdw(qbsms_writer_t writer, void* user);

// The message log and operator writers (texts UTF-16 with the id prefix).
int32_t qbsmswl(const char* id, const char16_t* text, uint32_t text_bytes, const char16_t* explanation,
                uint32_t explanation_bytes, int32_t severity);
int32_t qbsmswo(const char* id, const char16_t* text, uint32_t text_bytes, const char16_t* explanation,
                uint32_t explanation_bytes, int32_t severity);

}  // extern "C"
