// Byte offsets of the filter plan, literal pool and their parts, as they
// travel between the monitoring server and the agent.
#pragma once

#include <cstdint>

namespace qlbsieve::layout {

// Plan header.
constexpr int kPlanHeader = 32;
// Offsets count bytes from the start of the plan header. Both sides rely on them, so a changed
// value breaks the exchange unless both change together.
constexpr int kPlanVersion = 4;
constexpr int kPlanLength = 6;
constexpr int kPlanRecordLength = 8;
constexpr int kPlanElementLength = 12;
constexpr int kPlanElementCount = 14;
constexpr int kPlanTableName = 16;
constexpr int kPlanTableOptions = 26;

constexpr int kVersionFirst = 130;
constexpr int kVersionLast = 21844;

// Plan element (the first 192 bytes of each element are used).
constexpr int kElementSize = 192;
// Offsets from here to kElColumnName count from the start of one element, not from the start of
// the plan.
constexpr int kElOperator = 4;
constexpr int kElLogical = 8;
constexpr int kElLastCompare = 12;
constexpr int kElColumnOffset = 16;
constexpr int kElColumn2Offset = 20;
constexpr int kElResult1 = 24;
constexpr int kElResult2 = 28;
constexpr int kElSubstrStart = 32;
constexpr int kElReserved36 = 36;
constexpr int kElRoutineSlot = 38;
constexpr int kElId = 40;
constexpr int kElIdTrue = 42;
constexpr int kElIdFalse = 44;
constexpr int kElReserved46 = 46;
constexpr int kElColumnLength = 48;
constexpr int kElDataType = 50;
constexpr int kElJumpTrue = 52;
constexpr int kElJumpFalse = 54;
constexpr int kElResultTarget = 56;
constexpr int kElParmIndex = 58;
constexpr int kElFirstScale = 60;
constexpr int kElSecondLength = 62;
constexpr int kElFlags1 = 64;
constexpr int kElFlags2 = 66;
constexpr int kElCompareLength = 68;
constexpr int kElValueLength = 70;
constexpr int kElLiteral1 = 72;
constexpr int kElLiteral2 = 74;
constexpr int kElAltOperator = 76;
constexpr int kElDataType2 = 78;
constexpr int kElFunction = 80;
constexpr int kElColumnName = 84;
// The name area covers bytes 84 to 94 of the element.
constexpr int kColumnNameSize = 11;

// Literal pool header and entries.
constexpr int kPoolHeader = 16;
constexpr int kPoolVersion = 4;
constexpr int kPoolLength = 6;
constexpr int kPoolEntryCount = 8;
constexpr int kPoolLanguage = 12;

constexpr int kEntryHeader = 16;
// Entry offsets count from the entry's own header. FLT1_GetFilter reads id, data type and lengths
// through them as signed 16-bit numbers.
constexpr int kEnId = 0;
constexpr int kEnLength = 2;
constexpr int kEnAreaLength = 4;
constexpr int kEnDataType = 6;
constexpr int kEnDataLength = 8;
constexpr int kEnKind = 12;
// Replaces kEnAreaLength when an element has both the alternate-length and the exact-length flag.
constexpr int kEnAltLength = 14;

// Search list and search entries.
constexpr int kListHeader = 16;
constexpr int kListCount = 2;
constexpr int kListOptions = 4;
constexpr int kListColumnOffset = 10;
// The value follows the header directly: its length field occupies bytes 10 and 11, so the text
// starts at 12.
constexpr int kSearchHeader = 12;
constexpr int kSeLength = 0;
constexpr int kSeState = 2;
// A single byte, of which FLT1_GetFilter tests the low four bits to tell LIKE from equal.
constexpr int kSeKind = 3;
constexpr int kSeCompareOffset = 4;
constexpr int kSeCompareLength = 6;
constexpr int kSeValueLength = 10;

// Change record.
constexpr int kChgOptions = 0;
constexpr int kChgBytesHeld = 4;
constexpr int kChgKeyCount = 8;
constexpr int kChgKeyColumns = 16;
constexpr int kChgDescLength = 18;
constexpr int kChgKeyLength = 20;
constexpr int kChgValueArea = 22;
constexpr int kChgRecordSize = 24;
constexpr int kChgTable = 32;
constexpr int kChgLastKey = 48;
constexpr int kChgDescriptors = 64;
constexpr int kChgSubRecordSize = 32;  // 4 + 6*2 + 11 + 5

// Second-column descriptor.
constexpr int kDescSecondWork = 0;
constexpr int kDescSecondScale = 8;
constexpr int kDescFirst = 16;  // first value points here
constexpr int kDescFirstScale = 24;
// Twelve bytes lie between the name and the type; readers take at most 10 as the name.
constexpr int kDescName = 32;
constexpr int kDescType = 44;
// The type's offset 44 plus its two bytes. A value area must hold at least this much before it is
// read as a descriptor, so raise it if a field is added.
constexpr int kDescSize = 46;

}  // namespace qlbsieve::layout
