// The end of a provider worker that serves one source. The worker gives the source up
// (its pOwnTask cleared under the source's EntryLock) and then releases its own process
// entry; a deletion of the source's application signals the worker while the source's
// EntryLock keeps the entry alive, and waits until the source has been given up, so
// that neither touches what the other frees. A worker must not take the source's
// EntryLock while it holds its entry's TaskMutex.
#pragma once

#include "xdpudp/model.h"

void QAVP_EndSourceTask(SourceEntry* source, ProcessEntry* entry);
