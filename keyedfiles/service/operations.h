// The table operations of the keyed-file service, by the slot they fill.
#pragma once

#include "service/objects.h"

namespace qbsfiles::service {

// Files (file_ops.cpp).
int32_t OpenKeyedFile(const char* name, int32_t length, int32_t usage, KEY1_Handle* handle,
                      int32_t* reason);
// Fills a slot of the basic group, so a file offers it beside the plain reads; the cursor tables
// refuse it.
int32_t StartBrowse(uint32_t word, KEY1_Object* file, const void* key, int32_t length,
                    KEY1_Handle* cursor);
int32_t StartUpdate(uint32_t word, KEY1_Object* file, const void* key, int32_t length,
                    KEY1_Handle* cursor);
// Reads by key can run at the same time as each other, since they share the open lock and leave
// the file's position alone.
int32_t ReadByKey(uint32_t word, KEY1_Object* file, const void* key, int32_t key_length,
                  void* buffer, int32_t length, int32_t* record_length);
int32_t AddRecord(uint32_t word, KEY1_Object* file, const void* key, int32_t key_length,
                  const void* record, int32_t length);
int32_t FlushFile(uint32_t word, KEY1_Object* file);

// Cursors (cursor_ops.cpp).
int32_t ReadNext(uint32_t word, KEY1_Object* cursor, int32_t direction, void* buffer,
                 int32_t length, int32_t* record_length);
// Offered by all three cursor tables, and the way out of the state in which ReadNext is refused.
int32_t RepositionCursor(uint32_t word, KEY1_Object* cursor, const void* key, int32_t length);
int32_t CloseCursor(uint32_t word, KEY1_Object* cursor, int32_t* reason);

// Held records (held_ops.cpp).
int32_t UpdateByKey(uint32_t word, KEY1_Object* file, const void* key, int32_t key_length,
                    const void* record, int32_t length);
// Reads for update and deletes under one hold of the operation lock; a nonzero status from the
// read is returned with nothing deleted.
int32_t DeleteByKey(uint32_t word, KEY1_Object* file, const void* key, int32_t key_length);
// *held is set only when the result is 0. A file has a single held record, so the next read for
// update by key reuses it.
int32_t ReadByKeyForUpdate(uint32_t word, KEY1_Object* file, const void* key, int32_t key_length,
                           void* buffer, int32_t length, int32_t* record_length, KEY1_Handle* held);
// Refused once the held record has been through an update, even a failed one.
int32_t UpdateHeldRecord(uint32_t word, KEY1_Object* held, const void* record, int32_t length);
int32_t DeleteHeldRecord(uint32_t word, KEY1_Object* held);
int32_t ReleaseHeldRecord(uint32_t word, KEY1_Object* held);
// Only the table of an update cursor offers this; a browse cursor refuses it.
int32_t ReadNextForUpdate(uint32_t word, KEY1_Object* cursor, int32_t direction, void* buffer,
                          int32_t length, int32_t* record_length, KEY1_Handle* held);

// Every object (mode_ops.cpp).
int32_t QueryReason(uint32_t word, KEY1_Object* object, int32_t* reason);
// Answers KEY1_NO_KEY when the key length is 0, with both outputs filled in.
int32_t QueryKeyAttributes(uint32_t word, KEY1_Object* object, int32_t* offset, int32_t* length);
int32_t QueryMaxRecLen(uint32_t word, KEY1_Object* object, int32_t* length);
// Accepts 0 or 1; another value stores kReasonInvalidMode and changes no mode.
int32_t SetAccessMode(uint32_t word, KEY1_Object* object, int32_t mode);
int32_t CheckAsynch(uint32_t word, KEY1_Object* object);

// The start-key rule of cursors: 0, or 1 with the trace when traced.
int32_t CheckStartKey(const void* key, int32_t length, int32_t key_length, bool traced);

}  // namespace qbsfiles::service
