// The readers of outside input of the SNMP provider that stand apart from the network
// and the resolver, for its tests and fuzz targets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xdpudp::snmp {

// The instance of a GETNEXT answer of length bytes under the column (dotted text) into
// instance (QAVP_SNMP_INSTANCE_SIZE bytes): 1, or 0 when the answer is rejected or has
// left the column.
int InstanceOfAnswer(uint8_t* buffer, int length, int32_t requestId, const char* column,
                     char* instance);

// One item of an AGENTINFO agent list as written.
struct AgentItem {
  std::string agent;      // with its port suffix and alternates
  std::string community;  // the default community when the item gives none
  std::string alternates;
  bool hasAlternates = false;
};
// The items of the parameter's agent list, within the list's bounds; false when the
// parameter has no "(" ... ")".
bool ParseAgentInfo(const char* parameter, std::vector<AgentItem>* items);

// A network name record (leading blanks gone): its completed network address and name;
// false for a comment, a record without a name or with two blanks before it, or an
// address that is none.
bool ParseNetworkNameRecord(const std::string& record, std::string* address, std::string* name);
// A node community record (leading blanks gone): false when it has no community.
bool ParseCommunityRecord(const std::string& record, std::string* node, std::string* community);

}  // namespace xdpudp::snmp
