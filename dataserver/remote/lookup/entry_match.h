// What a lookup makes of one broker entry: whether its annotation matches the caller's,
// and its address text.
#pragma once

#include <cstddef>

#include "qrp/lb.h"

namespace qlbreq::lookup {

enum class Match { kNone, kEqual, kPartial };

// Entry annotations are read within their 64-character field, terminated or not. argument
// null: every entry matches. With partial, the argument also matches an entry whose
// annotation is longer when its first occurrence there is one dot-separated part.
Match MatchAnnotation(const char* argument, const lb__entry_t& entry, bool partial);

// The entry's annotation into a slot of slotSize characters, always terminated.
void CopyAnnotation(const lb__entry_t& entry, char* slot, size_t slotSize);

// "host[port]" with at least four port digits into a slot of slotSize characters; false
// when the address cannot be converted (the slot is then empty).
bool FormatAddress(const lb__entry_t& entry, char* slot, size_t slotSize);

}  // namespace qlbreq::lookup
