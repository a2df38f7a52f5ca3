// Typed fields of data-collector messages: a 4-byte network-order message length, then
// fields of {4-byte length (6 + value), 2-byte id, value}, all integers big-endian.
#pragma once

#include <cstdint>

// Appends one field at field (inside the message whose length prefix is at message and
// whose buffer ends at end) and grows the prefix. The value arguments follow the id, as
// far as the field's kind uses them:
//   shorts, longs, strings, bytes: const void* value (host-order short or long, text,
//                                  the byte; a null text writes no bytes)
//   blocks (18, 82):               const void* value, int32_t size
//   attribute value (81):          const void* value, int32_t size, const char* type
//   object handle (368):           uint32_t handle (see QAV0_RegisterObjectHandle)
// Returns the field's size, or -1 when it would not fit before end (nothing written).
// An id outside the table aborts: it is a programming error of the caller.
int32_t QAV0_FormatDataField(uint8_t* message, uint8_t* field, const uint8_t* end, int id, ...);

// Reads the field at *cursor of a message ending at end: sets *value to the value inside
// the message (converted to host order in place), *length to its length, advances the
// cursor and returns the id. A field shorter than 6 bytes or running past end gives -1
// with the cursor kept.
int32_t QAV0_ExtractDataField(uint8_t** cursor, const uint8_t* end, uint8_t** value,
                              int32_t* length, const char* type);

// Field 368 carries a 32-bit handle of one of the sender's objects, never an address.
// A handle maps back to its object only while the object is registered.
uint32_t QAV0_RegisterObjectHandle(void* object);  // 0 when the table is full or null
void* QAV0_ObjectFromHandle(uint32_t handle);      // null for an unknown or stale handle
void QAV0_ReleaseObjectHandle(uint32_t handle);
