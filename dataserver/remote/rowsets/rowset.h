// A rowset: the requester's view of one result set of a remote request, and the
// descriptors of its columns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qlbcore/sql1.h"

extern "C" {

inline constexpr uint16_t VRS_ALIVE = 0xABCD;
inline constexpr uint16_t VRS_GIVEN_UP = 0xFFFF;

// Format flags, set by buffer translation and never cleared.
inline constexpr uint32_t VRS_VARIABLE_FORMAT = 0x80000000;
inline constexpr uint32_t VRS_OFFSET_INDEXED = 0x04000000;

// Column flags.
inline constexpr uint32_t VRS_COLUMN_VARYING = 0x10000000;
inline constexpr uint32_t VRS_COLUMN_UTF8 = 0x00100000;
// Overlay mark of a column inside a longer one.
inline constexpr uint32_t VRS_OVERLAID = 4;

// Retrieval options: both bits allow code-page translation; the other takes column flags
// whole from a column list.
inline constexpr uint32_t VRS_TRANSLATE_OPTIONS = 0x10001;
inline constexpr uint32_t VRS_WHOLE_COLUMN_FLAGS = 0x2;

// Statuses.
inline constexpr int32_t VRS_NO_ATTRIBUTES = 1;
inline constexpr int32_t VRS_BAD_BUFFER = 8;
inline constexpr int32_t VRS_TRUNCATED = 59;
inline constexpr int32_t VRS_BAD_ATTRIBUTE = 304;
inline constexpr int32_t VRS_LAST_BUFFER = 510;
inline constexpr int32_t VRS_NO_MORE_ROWS = 514;
inline constexpr int32_t VRS_EMPTY_BUFFER = 516;
inline constexpr int32_t VRS_TRANSLATION_FAILED = 1022;
inline constexpr int32_t VRS_NO_STORAGE = 1000;
inline constexpr int32_t VRS_TOO_MANY_COLUMNS = 1004;
inline constexpr int32_t VRS_LARGEST_COLUMN_COUNT = 255;

// The element descriptor every column points at: six words, the last the element table.
struct VRS_ElementDescriptor {
  uintptr_t words[5];
  const void* operations;
};

struct ColumnDescriptor {
  uint16_t columnId;
  const VRS_ElementDescriptor* ops;
  unsigned char* value;  // in the current row
  int16_t rowOffset;
  uint32_t overlayMark;
  int16_t declaredLength;
  int32_t currentLength;
  int16_t sqlType;
  int16_t secondValue;
  char name[32];
  uint32_t columnFlags;
};

struct VRS_ElementIndexEntry {
  uint16_t columnId;
  ColumnDescriptor* column;
};

struct Rowset {
  char eyeCatcher[4];  // "RSDS"
  uint16_t aliasNumber;
  const void* ops;
  uint32_t formatFlags;
  ColumnDescriptor* columns;  // room for twice the column count
  uint32_t columnCount;       // the descriptors columns holds; what rows are read by
  SQL1_HANDLE cursorHandle;
  void* cursor;
  unsigned char* rowBuffer;
  int32_t rowsInBuffer;
  uint32_t serverBufferSize;
  uint32_t bufferCapacity;
  int32_t currentRow;
  unsigned char* rowPosition;
  VRS_ElementIndexEntry* elementIndex;
  uint32_t retrieval[5];  // the first word the column count, the second the more-rows indicator
  int32_t lastSendStatus;
  int32_t pendingSkip;
  uint32_t rowsetAlias;
  uint32_t buffersReceived;
  uint32_t options;
  uint32_t rowBufferRoom;  // bytes the row buffer was taken with
  uint32_t bufferLength;   // bytes the latest send-buffer call placed
  int32_t bufferStatus;    // translation status of the latest returned buffer
};

struct SQL1_Request;
struct SQL1_Sqlda;
struct SQL1_AttributeList;

// The rowset's handler table (19 slots: 2 query, 3 get row, 4 ready, 5 destroy, 14 reset,
// 15 skip, 17 and 18 attributes; the others are empty) and the element table (9 slots:
// 2 get element value), each behind its descriptor {1, the table}.
struct VRS_OpsDescriptor {
  uint32_t version;
  const void* table;
};
inline constexpr uint32_t VRS_ROWSET_SLOTS = 19;
inline constexpr uint32_t VRS_ELEMENT_SLOTS = 9;
// In the request base's vector form ({count, entries}), since the request base calls a
// rowset through it too.
struct VRS_RowsetTable {
  uint32_t count;
  void (*const* entries)();
};
struct VRS_ElementTable {
  uint32_t count;
  void (*entries[VRS_ELEMENT_SLOTS])();
};
extern const VRS_OpsDescriptor VRS_RowsetOps;
extern const VRS_ElementDescriptor VRS_ColumnElement;

// Makes the rowset of a cursor; *handle receives {0xABCD, 0, the rowset}, and the
// rowset's alias (the tag of its send-buffer calls) is reserved. options: the request's
// retrieval options word, or null.
int32_t VRS11_CreateRowset(void* owner, const uint32_t* options, SQL1_HANDLE cursorHandle,
                           void* cursor, SQL1_HANDLE* handle);
// Releases the alias and everything the rowset holds. 0.
int32_t VRS11_DestroyRowset(SQL1_HANDLE* handle, Rowset* rowset);
// Copies the five words of retrieval information. 0.
int32_t VRS11_QueryRowset(SQL1_HANDLE* handle, Rowset* rowset, uint32_t* information);
// Gets the columns once (cursor slots 7 and 8) and begins a retrieval (slot 6); the row
// buffer is taken, or taken again larger when the retrieval reports more room than it has.
int32_t VRS11_RowsetReady(SQL1_HANDLE* handle, Rowset* rowset);
// Delivers the next row into the SQLDA, fetching a buffer (slot 16) when this one is used
// up. 0; 514 no more rows; 516 an empty buffer while rows are pending; 8 a buffer whose
// counts, offsets or lengths pass it; 59 a translated value cut short; 1022 a translation
// failure (the row is still delivered); a cursor call's own status.
int32_t VRS11_GetRow(SQL1_HANDLE* handle, Rowset* rowset, SQL1_Request* request, SQL1_Sqlda* sqlda);
// Resets the cursor (slot 14); the next fetch asks for a new buffer.
int32_t VRS11_ResetCursor(SQL1_HANDLE* handle, Rowset* rowset);
// Reads (slot 17) and sets (slot 18) cursor attributes; reading needs a list of types 3
// and 4 only: 1 for no list or no pairs, 304 for another type.
int32_t VRS11_GetAttributes(SQL1_HANDLE* handle, Rowset* rowset, SQL1_AttributeList* list,
                            uint32_t* length, void* values);
int32_t VRS11_SetAttributes(SQL1_HANDLE* handle, Rowset* rowset, SQL1_AttributeList* list,
                            uint32_t length, void* values);
// Rows to skip before the next fetch. 0.
int32_t VRS11_SkipRows(SQL1_HANDLE* handle, Rowset* rowset, int32_t count);
// The column's value in the current row and its length. 0.
int32_t VRS11_GetElementValue(SQL1_HANDLE* handle, ColumnDescriptor* column, unsigned char** value,
                              int32_t* length);
// The live rowset whose alias a returned buffer carries as its tag, or null.
Rowset* VRS_RowsetOfTag(uint32_t tag, SQL1_HANDLE* handle);

// Builds the element index and marks columns that lie inside longer ones. 0.
int32_t VRS1_ScanforOverlay(SQL1_HANDLE* handle, Rowset* rowset);

// Takes a column list {i32 count; per column i32 length, u32 flags, i16 SQL type, i16 row
// offset, i16 second value, i16 column id} of received bytes, converting it in place
// from the sender's representation, and sets up the rowset's columns when it has none.
// *used: the bytes of the list. 0; 8 when the list passes the received bytes, 1004 for
// more than 255 columns (before any allocation), 1000 when storage is short.
int32_t VRS12_PutColumnList(unsigned char* columnList, SQL1_HANDLE* handle, Rowset* rowset,
                            uint32_t drep, uint32_t received, uint32_t* used);

// Translates a row buffer of length bytes in place from the sender's representation, by
// the rowset's columns, and notes its layout in the rowset's format flags. 0; 8, with an
// error trace, when a row count, offset or length passes the buffer or its row (the rows
// before it are translated, the rest is left as it came).
int32_t VRS11_TranslateBuffer(SQL1_HANDLE* handle, Rowset* rowset, uint32_t drep,
                              unsigned char* buffer, uint32_t length);

}  // extern "C"
