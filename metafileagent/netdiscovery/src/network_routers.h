// The routers of one network, rebuilt and read in one hold of RouterListLock, since the
// pNextNetRE links are shared by every network's chain; and the network a router lies in.
#pragma once

#include "qavsnmp/discovery.h"

namespace qavsnmp {

// Rebuilds entry's pNetRouters chain; RouterListLock held by the caller.
RouterEntry* RebuildNetworkRoutersLocked(NetworkConfigurationBlock* block, NetworkEntry* entry);

// The network the router's own address lies in, located once and kept in pMyNetwork
// (null while no known network holds it). Takes the router's EntryLock itself.
NetworkEntry* RouterHomeNetwork(RouterEntry* router);

}  // namespace qavsnmp
