// The routers of one network, rebuilt and read in one hold of RouterListLock, since the
// pNextNetRE links are shared by every network's chain.
#pragma once

#include "qavsnmp/discovery.h"

namespace qavsnmp {

// Rebuilds entry's pNetRouters chain; RouterListLock held by the caller.
RouterEntry* RebuildNetworkRoutersLocked(NetworkConfigurationBlock* block, NetworkEntry* entry);

}  // namespace qavsnmp
