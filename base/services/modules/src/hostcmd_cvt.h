// The host-command service's process-wide control block, built on first use
// through the basic services' process blocks.
#pragma once
#include "qfn/bss1.h"

struct QBSHC_cvt_t {
  BSS1_Lock lock;  // kept for the block's users; nobody takes it today
};

// Stores the address of the process's control block in *cvt.
void QBSHC_LocateCVT(void** cvt);
void construct_cvt(void* block);
void component_registration(void* block);
