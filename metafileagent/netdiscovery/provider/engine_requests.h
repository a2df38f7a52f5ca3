// What both engine adapters (the data provider's and the standalone library's) ask of the
// older engine build's SNMP code: the network name and community lists and one-variable
// requests to port 161. Addresses are IPv4 in network byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine_services.h"

struct DP_Anchor;

namespace qavsnmp::engine {

// The OBJECT IDENTIFIER TLV of a dotted identifier into out; its length, 0 when it does
// not parse or does not fit.
int EncodeOid(const std::string& dotted, uint8_t* out, size_t size);

std::string NetworkSymbolicName(uint32_t network);
std::string NodeCommunityName(uint32_t address);
// One GET of a dotted identifier from the caller's socket; type 0 without a usable answer.
MibValue RetrieveOneVariable(int socket, uint32_t requestNumber, uint32_t agent,
                             const std::string& community, const std::string& oid);
// One GETNEXT of base + instance from the caller's socket: the next instance's suffix
// (from ".") while the answer stays under base, else "".
std::string RetrieveNextInstance(int socket, uint32_t agent, const std::string& community,
                                 const std::string& base, const std::string& instance);

// The engine's managed node list file read and its shutdown of node lists.
void ReadNodeListConfiguration(DP_Anchor* anchor);
void ShutdownNodeLists(DP_Anchor* anchor);
// The engine's managed node filters and automatic MIB start for a node of an address.
int CheckNodeFilters(uint32_t address);
void AutoStartCollection(DP_Anchor* anchor, uint32_t address);

}  // namespace qavsnmp::engine
