// Route discovery over RIP (RFC 1058, RFC 2453): the request for whole tables, the reading
// of responses, the broadcast and the listening pass with its choice of gateways.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "qavsnmp/discovery.h"

namespace qavsnmp {

// What RIP senders may add to one provider; at the bound nothing new is added.
inline constexpr int32_t kMaxLearnedNetworks = 4096;
inline constexpr int32_t kMaxLearnedRouters = 1024;

inline constexpr int kRipRequestLength = 24;
inline constexpr size_t kBroadcastBuffer = 1600;
inline constexpr size_t kListenBuffer = 512;

// True for a response that may teach routes: from UDP port 520 and from a sender on a
// directly connected network; the others are traced.
bool AcceptRipSender(const sockaddr_in& sender);

// The listening pass with its limits: at most total from the first wait, each wait at
// most wait.
void ListenRouterUpdates(NetworkConfigurationBlock* block, std::chrono::milliseconds total,
                         std::chrono::milliseconds wait);

}  // namespace qavsnmp
