// Verification and dumps of an index file, for the service and for the databases that
// own index files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "btree/tree.h"

namespace qbsfiles::btree {

// One node as the dump prints it.
void DumpNode(FILE* out, uint32_t block, Node node);
// The hex form of a block: offset, 16 bytes, the bytes as characters.
void DumpNodeHex(FILE* out, uint32_t block, const uint8_t* data, uint32_t size);
// The dump of qbscbdmp for a handle already validated.
void DumpTree(cb_tree* tree, int mode, FILE* out);

}  // namespace qbsfiles::btree
