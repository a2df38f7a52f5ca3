// The filters of a source's row and the small value routines that go with them: regular
// expression replacement, line-end removal, string concatenation and a printable form of
// binary values.
#pragma once

#include <cstdint>

struct DP_Anchor;
struct SourceEntry;
struct AttributeEntry;
struct DCHcomm;

// The largest result of a filter's replacement, terminator not counted.
enum { QAVP_FILTER_REPLACE_MAX = 4000 };

namespace xdpudp {

// 1 when the source's current row passes every filtered attribute, 0 when one rejects it;
// a row of DataSequence 255 passes untested. The model reaches it as
// QAVP_CheckAttributesPassFilters through the runtime table (the row hooks add it).
int CheckAttributesPassFilters(DP_Anchor* anchor, SourceEntry* source);

}  // namespace xdpudp

// Turns *offset, a count of characters (UTF-16 units) into the UTF-8 text, into a byte
// offset (the text's length when it counts past the last character); left as it was when
// the text is not valid UTF-8. 1.
int QAVP_CalculateFilterOffset(const char* text, int32_t* offset);
// Applies the replacement of the attribute's filter number index (0-based) to value from
// offset, through output (QAVP_FILTER_REPLACE_MAX + 1 bytes); the result, cut to the
// attribute's size at a character boundary, becomes its value.
void QAVP_AttributeFilterReplace(DP_Anchor* anchor, AttributeEntry* attribute, const char* value,
                                 char* output, int index, int32_t offset);
// Removes every carriage return and line feed from the attribute's value.
void QAVP_RemoveMultiLineCRLF(DP_Anchor* anchor, AttributeEntry* attribute, const char* value);
// The attribute's value from its two operands (literals or string attributes), keeping a
// value a filter replaced; cut to the attribute's size at a character boundary.
void QAVP_BuildConcatenatedStringAttribute(AttributeEntry* attribute);
// buffer itself with line ends made blanks, or, when it holds another unprintable byte,
// new storage with its upper-case hexadecimal form (*length then 2 * length + 1); the
// caller frees new storage with QAV0_FreeStorage.
char* QAVP_ConvertToPrintableCharacters(char* buffer, int32_t* length);
// Asks the data collector to clear the earlier rows of the source's table (application,
// table and source names), sending again while the collector asks for it.
void QAVP_ClearPriorData(DCHcomm* comm, SourceEntry* source);
