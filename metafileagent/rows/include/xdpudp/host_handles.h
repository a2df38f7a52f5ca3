// Making and reading host handles (xdpudp/host_handle.h): one per source online with an
// in-process collector.
#pragma once

#include <cstdint>

#include "xdpudp/host_handle.h"

struct AttributeEntry;
struct DCHcomm;

// A new entry at the end of the anchor's chain, with a slot for each accessible attribute
// of the source (at most 127); its handle, or 0 without a source or storage.
uint32_t QAVP_AllocateGNXhandleEntry(DP_Anchor* anchor, ApplicationEntry* application,
                                     TableEntry* table, SourceEntry* source);
// The entry of the handle in the chain of the communication handle's provider, or null.
GNXhandleEntry* QAVP_FindGNXhandleEntry(DCHcomm* comm, uint32_t handle);
// The first attribute of the entry's source with exactly this name, accessible or not.
AttributeEntry* QAVP_LocateAttributeByHandleEntry(GNXhandleEntry* entry, const char* name);
// The slot whose name copy is exactly this name, or -1.
int QAVP_LocateAttributeArrayIndex(GNXhandleEntry* entry, const char* name);
