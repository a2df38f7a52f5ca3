// Thread attribute sets: blocks registered in the attribute class.
#pragma once

#include "process_block.h"

namespace qth::detail {

// Class destructor: frees the attribute block.
void QTHT_DeleteTAB(void* block);

// The attribute block of a handle, with a hold taken (release with
// RES1_Drop); null for a handle not valid in the attribute class.
QTHT_tab_t* UseAttributes(pthread_attr_t handle);

}  // namespace qth::detail
