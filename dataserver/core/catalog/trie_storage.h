// Blocks and pages of a trie cache: carved in fullwords from the current data page, with
// free chains per block size.
#pragma once

#include <cstdint>

#include "trie_layout.h"

namespace qlbcore::cam1 {

// n fullwords; 0 and the block's CA, 1 above a page, 7 or the memory service's status
// when no page can be had.
int32_t AcquireBlock(ControlPage* cache, uint32_t fullwords, uint32_t* ca);
// Puts a block of n fullwords on its free chain; 1 above a page.
int32_t ReleaseBlock(ControlPage* cache, uint32_t fullwords, uint32_t ca);
// The writable bytes at a CA of a page in use (null for none).
uint8_t* BlockAddress(ControlPage* cache, uint32_t ca);

}  // namespace qlbcore::cam1
