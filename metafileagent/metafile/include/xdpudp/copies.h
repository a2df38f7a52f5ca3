// Attribute lists copied from the source the compiler built them for to the other sources
// of its table, and the per-key copies that rate attributes of key tables are computed
// against.
#pragma once

#include "xdpudp/exports.h"
#include "xdpudp/model.h"

// Gives every source of the table that has no attributes a copy of model's list (and of
// its delimiters). 0, or -1 when a source got no list.
QAVENGINE_ENTRY int QAVP_CheckCopySourceAttributes(TableEntry* table, SourceEntry* model);
// target's attribute list made from model's, with model's source flags. 1 when target
// has a list.
int QAVP_DuplicateSourceAttrs(SourceEntry* model, SourceEntry* target);
// A new list copied from model's: each copy shares its model's texts and blocks but has
// its own last values, literal operands, and operands pointing into the new list. Null
// when model has no attributes.
AttributeEntry* QAVP_CreateCopySourceAttrs(SourceEntry* model);
// For a row of a key table with rate attributes: exchanges the row's rate values with
// the last values kept for the row's key and has the rates computed. At most
// QAVP_MAX_KEY_RATE_LISTS keys are kept per source; past it the least recently used
// key's list is reused.
void QAVP_CheckKeyRateAttributeType(TableEntry* table, SourceEntry* source);

namespace xdpudp {

// Detaches the source's key rate lists (the pNextRate chain) for the caller to free, and
// drops the lookup kept over them.
AttributeEntry* TakeKeyRateLists(SourceEntry* source);

}  // namespace xdpudp
