// The keyed-file library's message service: message objects over a caller's own table of
// texts, messages built by number and written to standard output, and pending messages
// fetched through the owner key alone. State lives under the anchor "MSG1C".
//
// No call takes a lock: callers that share the service across threads serialise their calls.
#pragma once

#include <cstdint>

extern "C" {

// A counted text: the characters, the capacity and the length.
struct QBSM1_Text {
  char* text;
  int16_t capacity;
  int16_t length;
};

// One entry of a caller's message table, indexed by message number.
struct QBSM1_Entry {
  const char* text;    // at most 249 characters
  int16_t length;      // the text's length
  uint16_t attribute;  // handed to the write routine
};

// What the caller passes for a table: its first word names (and identifies) the table.
struct QBSM1_TableReference {
  const QBSM1_Entry* table;
};

struct QBSM1_OwnerKey {
  uint8_t bytes[8];
};

struct QBSM1_Object;

// A message object's handle: its sequence number, 0, and the object.
struct QBSM1_Handle {
  uint16_t sequence;
  uint16_t zero;
  QBSM1_Object* object;
};

// A write routine: the handle's first word, the object, the text, its attribute, a reason.
using QBSM1_Writer = int32_t (*)(uint32_t handleWord, QBSM1_Object* object, QBSM1_Text text,
                                 uint16_t attribute, int32_t* reason);

enum : int32_t {
  QBSM1_OK = 0,
  QBSM1_BAD_ARGUMENT = 1,  // unknown destination, or a message number that is no number
  QBSM1_NO_OBJECT = 2,
  QBSM1_EXISTS = 4,
  QBSM1_NOT_FOUND = 5,
  QBSM1_NO_ANCHOR = 6,
  QBSM1_STORAGE = 7,
  QBSM1_FAILED = 8,
};

int32_t qbsm1in(const char* component);
int32_t qbsm1om(QBSM1_OwnerKey owner, const QBSM1_TableReference* table, uint32_t unused,
                int32_t destination, const char* suffix, QBSM1_Handle* handle);
int32_t qbsm1cm(uint32_t handleWord, QBSM1_Object* object);
int32_t qbsm1sd(uint32_t handleWord, QBSM1_Object* object, int32_t destination);
// Builds into text (its capacity bounds what is copied); length is the prefix's length plus
// the entry's, at most what was copied.
int32_t qbsm1bm(QBSM1_Object* object, const char* number, QBSM1_Text* text, uint16_t* attribute);
int32_t qbsm1wm(uint32_t handleWord, QBSM1_Object* object, const char* number);
// inserts: ten values, each as wide as a pointer, so that "%s" takes a whole address.
int32_t qbsm1wf(uint32_t handleWord, QBSM1_Object* object, const char* number,
                const intptr_t* inserts);
int32_t qbsm1te();
int32_t qbsm2sc(uint32_t handleWord, QBSM1_Object* object, const char* number);
int32_t qbsm2cc(uint32_t handleWord, QBSM1_Object* object);
int32_t qbsm2gc(QBSM1_OwnerKey owner, QBSM1_Text* text);
int32_t qbsm2wm(QBSM1_OwnerKey owner);

}  // extern "C"
