// Derived attributes of a source's row: functions and concatenations computed during the
// cut, arithmetic ("+", "-", "*", "/", "%") computed before the row is sent, and the
// storing of a real value in an attribute with a decimal scale.
#pragma once

struct DP_Anchor;
struct SourceEntry;
struct AttributeEntry;

// A function or concatenation attribute, computed while the record is cut.
void QAVP_DoSpecialDerivedAttribute(DP_Anchor* anchor, AttributeEntry* attribute,
                                    SourceEntry* source);
// Every derived attribute of the source's current row (the summary chain of a summary
// source); called under the source's SourceAttrLock. Returns 1.
int QAVP_LoadDerivedAttributes(DP_Anchor* anchor, SourceEntry* source);
// Stores value times ten to the attribute's scale, truncated, in the attribute's form
// (2 or 4 bytes, or decimal text for 24 bytes); a value beyond the form's range is held
// at its end, with a warning the first time. Returns 1.
int QAVP_CalculateScaleValue(AttributeEntry* attribute, double value);
