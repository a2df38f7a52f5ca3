// The rowset's calls into its remote cursor, through the cursor's handler table. Each
// first compares the cursor's alias number with the one saved in the rowset's cursor
// handle; on a mismatch the cursor is not called and the status is 2.
#pragma once

#include <cstdint>

#include "qlbcore/sql1.h"
#include "rowset.h"

namespace qlbreq::rowsets {

inline constexpr int32_t kStaleCursor = 2;

int32_t CursorBeginRetrieval(Rowset& rowset, uint32_t* information, uint32_t* bufferSize);
int32_t CursorColumnCount(Rowset& rowset, uint32_t* count);
int32_t CursorColumnList(Rowset& rowset, ColumnDescriptor* columns);
int32_t CursorReset(Rowset& rowset);
int32_t CursorSkip(Rowset& rowset, int32_t count);
// length: the buffer's capacity in, the bytes placed out.
int32_t CursorSendBuffer(Rowset& rowset, uint32_t tag, unsigned char* buffer, uint32_t* length);
int32_t CursorGetAttributes(Rowset& rowset, SQL1_AttributeList* list, uint32_t* length,
                            void* values);
int32_t CursorSetAttributes(Rowset& rowset, SQL1_AttributeList* list, uint32_t length,
                            void* values);

}  // namespace qlbreq::rowsets
