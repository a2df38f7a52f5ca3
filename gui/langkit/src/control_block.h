// Filling and releasing control blocks.
#pragma once

#include <cstdint>

#include "langkit/langkit.h"

namespace langkit {

// Fills a zero-filled block from the descriptor and flags; false (with its status bit)
// when a name cannot be had, and the block is left as far as it got.
bool FillBlock(NLSInternalControlTag* block, const NLSInitOptions* options, uint32_t flags,
               uint32_t* status);

// Frees what the block owns and clears every field; the block's pages stay.
void ClearBlock(NLSInternalControlTag* block);

}  // namespace langkit
