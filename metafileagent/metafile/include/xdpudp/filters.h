// Attribute filters: the conditions of an attribute line's filter text, checked
// against the attribute's type and size, with their regular expressions compiled.
#pragma once

#include "xdpudp/model.h"

// The filter of "+{...}" (accept) or "-{...}" (reject) for the attribute of the source,
// with one element per accepted condition, or null when no condition is accepted. Faulty
// conditions are reported (trace and validation message) and left out.
AttrFilterInfo* QAVP_InitializeAttrFilterInfo(DP_Anchor* anchor, SourceEntry* source,
                                              AttributeEntry* attribute, char* filterText);

namespace xdpudp {
// Frees the filter with its elements and their compiled patterns.
void FreeAttrFilterInfo(AttrFilterInfo* info);
}  // namespace xdpudp
