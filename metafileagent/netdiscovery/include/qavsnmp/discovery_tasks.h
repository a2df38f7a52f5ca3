// The discovery tasks of the SNMP data provider: the network discovery task with its
// sweep runs and subnet validation, and the router task with its route-table walks. The
// provider's manager runs each task as a thread of its own and joins it at the stop; the
// tasks start their sweep and walk threads detached and count them in the block's
// DetachedThreads, which the provider's end waits to see at zero.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "qavsnmp/discovery.h"

// 1 once the network discovery task read that every known network is swept in turn.
extern std::atomic<int> DiscoverEnterprise;

// Thread bodies; each returns at NetworkShutdown or when its table's source goes away.
void QAVS_DiscoverNetworkTask(NetworkConfigurationBlock* block);
void QAVS_DiscoverRouterTask(NetworkConfigurationBlock* block);

// One sweep run (the body of a detached sweep thread).
void QAVS_DiscoverSubnetNodes(NetworkConfigurationBlock* block);
// Looks for answering subnets of a network whose mask is not a class mask.
void QAVS_CheckValidSubnets(NetworkEntry* entry);
// One route-table walk over all routers (the body of a detached walk thread).
void QAVS_DiscoverRouterViaSNMP(NetworkConfigurationBlock* block);
// 1 when routes through interfaces of this MIB-II type mark their networks excluded.
int QAVS_IsExcludeInterfaceType(int type);

namespace qavsnmp {

// Starts a detached sweep or walk thread counted in DetachedThreads; false (with the
// reason in errorText, when given) when the thread could not be made.
bool StartCountedThread(NetworkConfigurationBlock* block, void (*body)(NetworkConfigurationBlock*),
                        std::string* errorText);

// Waits until no counted thread of the block is left, at most timeout; true when none
// is left.
bool WaitForDiscoveryThreads(NetworkConfigurationBlock* block, std::chrono::milliseconds timeout);

}  // namespace qavsnmp
