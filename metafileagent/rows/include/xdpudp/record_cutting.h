// One input record into the values of a source's current row: cut at the attributes'
// delimiters or fixed widths, filtered, completed and handed on.
#pragma once

#include <cstdint>

#include "xdpudp/exports.h"

struct DP_Anchor;
struct SourceEntry;
struct AttributeEntry;
struct IOEntry;
struct BufferHeader;

// Cuts the record (size bytes; only up to a zero byte inside) into the source's attributes;
// the number of attributes loaded, *count (may be null) the value bytes moved. The
// caller's record is never changed.
int32_t QAVP_MoveDataToAttr(DP_Anchor* anchor, SourceEntry* source, const char* data, int32_t size,
                            int32_t* count);
// The value of one attribute with a begin or end delimiter at *position (null once the
// record is used up); *remaining bytes are left. *position, *loaded and *count advance.
void QAVP_MoveDataUseAttributeDelimiters(DP_Anchor* anchor, SourceEntry* source,
                                         AttributeEntry* attribute, char** position,
                                         int32_t remaining, int32_t* loaded, int32_t* count);
// The fixed-width value of one attribute without delimiters (no type conversion).
void QAVP_MoveDataNoDelimiter(DP_Anchor* anchor, SourceEntry* source, AttributeEntry* attribute,
                              char** position, int32_t remaining, int32_t* loaded, int32_t* count);
// The row step of a record in an I/O buffer: cut, filters, key check and empty defaults
// of file and script sources; the buffer is freed. 1 when the row passed, else 0.
int QAVP_MoveDataFromBufferToAttr(DP_Anchor* anchor, IOEntry* io, BufferHeader* buffer);
// The row step of a record given as text, handed to the data collector: 1 when the row
// was sent and the source is Active again (then Input), else 0.
QAVENGINE_ENTRY int QAVP_MoveDataToDCH(DP_Anchor* anchor, SourceEntry* source, const char* data,
                                       int32_t size);
