// Index descriptions (class 0x00 keys): the index name, then the descriptor of each key
// field, each NUL-terminated; a key field may end in a segment (":len" or
// ":start,len") of a string field.
#pragma once

#include <string>

#include "isam/objects.h"

namespace qbsfiles::isam {

// The name of a description key (after the class byte, up to its NUL or the key's end).
std::string DescriptionName(const uint8_t* key, int length);

// Fills the unique count, key fields and segments of index from its description key.
// 1, or -1 (error 5 or 12).
int I_pull_desc(isam_db* db, const uint8_t* key, int length, isam_index* index);

}  // namespace qbsfiles::isam
