// The value of one attribute in a source's current row from the text the cut gave it, by
// the attribute's type; the text of an XML source's attribute from the element and
// attribute values its parser collected; and rate, delta and percent-change values.
#pragma once

#include <cstdint>

struct DP_Anchor;
struct SourceEntry;
struct AttributeEntry;
struct LastAttributeInfo;

// Loads text (size bytes) into the attribute; *skipRow is set to 1 when the row is to be
// dropped (a value that is not numeric under SkipNonNumeric). Under SourceAttrLock.
void QAVP_LoadAttrBucket(DP_Anchor* anchor, SourceEntry* source, AttributeEntry* attribute,
                         const char* text, int32_t size, int32_t* skipRow);
// 1 with *text and *size set to the attribute's value among the XML slots (or its default
// when the row has none), 0 when the attribute is not to be loaded.
int QAVP_LoadXMLdata(DP_Anchor* anchor, SourceEntry* source, AttributeEntry* attribute,
                     const char** text, int32_t* size);

// The record that keeps the attribute's last value for this sample (per SNMP agent,
// variable instance and key values), made when missing; null without one.
LastAttributeInfo* QAVP_LocateLastAttributeInfo(SourceEntry* source, AttributeEntry* attribute,
                                                const char* varInstance);
namespace xdpudp {

// Stores the attribute's rate per second, delta or percent change for the current input:
// the first non-zero of real, unsigned and signed. The model reaches it as
// QAVP_LoadRateAttribute (signed input only) through the runtime table.
void LoadRateAttribute(SourceEntry* source, AttributeEntry* attribute, int64_t value,
                       uint32_t unsignedValue, double real, const char* varInstance);

}  // namespace xdpudp
