// The keyed-file library's user service: named users with child users and named attribute
// values, found on the user itself or up its parents. State lives under the anchor "USR1";
// objects in storage spaces of the default store.
//
// No call takes a lock: callers that share the service across threads serialise their calls.
#pragma once

#include <cstdint>

extern "C" {

// A counted text: the bytes, the capacity and the length (only the length is read).
struct QBSUS_Text {
  const char* text;
  int16_t capacity;
  int16_t length;
};

struct QBSUS_User;

// A user's handle: its sequence number, 0, and the object. Valid while the user lives.
struct QBSUS_Handle {
  uint16_t sequence;
  uint16_t zero;
  QBSUS_User* object;
};

enum : int32_t {
  QBSUS_OK = 0,
  QBSUS_BAD_ARGUMENT = 1,
  QBSUS_BAD_HANDLE = 2,
  QBSUS_EXISTS = 4,
  QBSUS_NOT_FOUND = 5,
  QBSUS_NO_STORAGE = 7,
  QBSUS_FAILED = 8,
};

enum : int32_t {
  QBSUS_REASON_NONE = 0,
  QBSUS_REASON_USER_NAME = 1,       // shorter than 4 or longer than 52 bytes
  QBSUS_REASON_ATTRIBUTE_NAME = 2,  // likewise
  QBSUS_REASON_NEW = 26,
  QBSUS_REASON_NO_ATTRIBUTE = 28,
  QBSUS_REASON_EXISTS = 34,
  QBSUS_REASON_STORAGE = 41,
  QBSUS_REASON_ABNORMAL = 45,
};

int32_t qbsuscu(QBSUS_Text name, QBSUS_Handle* handle, int32_t* reason);
int32_t qbsuscs(QBSUS_Handle parent, QBSUS_Handle* handle);
int32_t qbsusdu(QBSUS_Handle handle, int32_t* reason);
int32_t qbsussa(QBSUS_Handle handle, QBSUS_Text name, QBSUS_Text value);
int32_t qbsusgs(QBSUS_Handle handle, QBSUS_Text name, QBSUS_Text* value);
int32_t qbsusga(QBSUS_Handle handle, QBSUS_Text name, QBSUS_Text* value);
int32_t qbsusfa(QBSUS_Handle handle, QBSUS_Text name);
int32_t qbsusgp(QBSUS_Handle handle, QBSUS_Handle* parent);
int32_t qbsusgr(QBSUS_Handle handle, int32_t* reason);

}  // extern "C"
