// The key order of every index file of a database. It is part of the file format: the
// pairs of a file stay in the order this routine gave them when they were stored, so it
// may never change.
//
// Index descriptions (class 0x00) by index name, case-blind (BSS1_Match); then the keys
// of index 1 to 253, field by field by the types of the calling thread's current
// database; then the offset holes (0xFE) by address as signed numbers; then the size holes
// (0xFF) by size as unsigned numbers. A key of the class byte alone is below every other
// key of its class.
#pragma once

namespace qbsfiles::isam {

// -1, 0 or 1. Reads only within the two keys, whatever their bytes.
int I_keycmp(const void* key1, int length1, const void* key2, int length2);

}  // namespace qbsfiles::isam
