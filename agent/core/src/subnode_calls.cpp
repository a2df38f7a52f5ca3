// The subnode calls of the agent: input checks before the subnode attributes are stored.
#include "qgn/subnode_calls.h"

#include <cstring>

#include "qfn/ras1.h"
#include "qgn/node.h"
#include "qgn/subnode_request.h"

namespace {
constexpr size_t kSubnodeNameMax = 32;
constexpr size_t kHostInfoMax = 16;
constexpr size_t kHostLocationMax = 16;
constexpr size_t kHostAddressMax = 256;
}  // namespace

int Novem_ValidateSubnode(const char* name, const char* caller) {
  RAS1_DECLARE("QGN");
  if (name == nullptr || name[0] == '\0') {
    RAS1_TRACE(RAS1_ERROR, "Invalid subnode name! Ignoring request from \"%s\"!",
               caller != nullptr ? caller : "");
    return 1;
  }
  if (strlen(name) > kSubnodeNameMax) {
    RAS1_TRACE(RAS1_ERROR, "ERROR: Subnode name exceeds max len %d, \"%s\", %s",
               static_cast<int>(kSubnodeNameMax), name, caller != nullptr ? caller : "");
    return 4;
  }
  return 0;
}

int Novem_SubnodeRegisterHost(const char* subnode, const char* hostInfo, const char* hostLocation,
                              const char* hostAddress) {
  RAS1_DECLARE("QGN");
  if (subnode != nullptr && strcmp(subnode, Novem_GetOriginnode()) == 0) {
    RAS1_TRACE(RAS1_ERROR, "Novem_SubnodeRegisterHost only allowed for subnodes! Ignoring request.");
    return 1;
  }
  int status = Novem_ValidateSubnode(subnode, "Novem_SubnodeRegisterHost");
  if (status != 0) return status;
  if (hostInfo != nullptr && strlen(hostInfo) > kHostInfoMax) {
    RAS1_TRACE(RAS1_ERROR, "Host information \"%s\" of subnode \"%s\" exceeds %d characters!",
               hostInfo, subnode, static_cast<int>(kHostInfoMax));
    return 1;
  }
  if (hostAddress != nullptr && strlen(hostAddress) > kHostAddressMax) {
    RAS1_TRACE(RAS1_ERROR, "Host address of subnode \"%s\" exceeds %d characters!", subnode,
               static_cast<int>(kHostAddressMax));
    return 1;
  }
  if (hostLocation != nullptr && strlen(hostLocation) > kHostLocationMax) {
    RAS1_TRACE(RAS1_ERROR, "Host location \"%s\" of subnode \"%s\" exceeds %d characters!",
               hostLocation, subnode, static_cast<int>(kHostLocationMax));
    return 1;
  }
  return SubnodeRequest::SetSubNodeAttr(subnode, hostInfo, hostAddress, hostLocation);
}
