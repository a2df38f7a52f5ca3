// Small builders of wire arguments the path, request and cursor handlers share: counted
// texts, attribute lists and the event record.
#pragma once

#include <cstdint>

#include "qlbcore/sql1.h"
#include "qlbreq/jqds.h"

extern "C" {

// A counted text of at most 64 characters in a 65-byte area.
inline constexpr uint32_t kCountedTextRoom = 64;
struct CountedText {
  int32_t length;
  char text[kCountedTextRoom + 1];
};

// Fills a counted text: no source gives an empty text of length -1; a length below 1 takes
// the source as a C text; else length bytes, a NUL added when the last is not one. The
// area must hold the bytes and the NUL. Always 0.
int32_t SetVarChar(JQDS_Text* text, const char* source, int32_t length);
// The wire form of a caller's list from the requester heap, or null when it is short.
JQDS_AttributeList* PackAttributeList(const SQL1_AttributeList* list);
// Copies the returned pairs (first word + 1 of them) back and frees the wire list.
void UnpackAttributeList(SQL1_AttributeList* list, JQDS_AttributeList* wire);
// The event record of a request or transaction. The record's two byte fields carry the
// token (8 bytes: 4 in each) instead of anything of the caller's record; a null token
// gives a fresh random one.
void SetEventRecord(const JQDS_EventRecord* notification, JQDS_EventRecord* record,
                    const void* path, uint32_t alias, const uint8_t* token);

}  // extern "C"

namespace qlbreq::cursors {

inline constexpr uint32_t kEventTokenSize = 8;
// A random token for one request's event record.
void NewEventToken(uint8_t token[kEventTokenSize]);

}  // namespace qlbreq::cursors
