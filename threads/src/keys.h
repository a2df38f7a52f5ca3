// Thread-specific data: the parts that the thread clean-up needs.
#pragma once

#include "thread_block.h"

namespace qth::detail {

// Calls, from the highest key set down to 1, the destructor of every key
// whose value is not null, clearing the value; one pass. Then frees the
// thread's value array.
void RunKeyDestructors(QTHT_tcb_t* block);

}  // namespace qth::detail
