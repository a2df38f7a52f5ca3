#include "standalone_engine.h"

#include <new>

#include "engine_requests.h"

namespace qavsnmplib {

std::string StandaloneEngine::LocateSNMPnetworkSymbolicName(uint32_t network) {
  return qavsnmp::engine::NetworkSymbolicName(network);
}

std::string StandaloneEngine::LocateSNMPnodeCommunityName(uint32_t address) {
  return qavsnmp::engine::NodeCommunityName(address);
}

qavsnmp::MibValue StandaloneEngine::RetrieveOneMIBvariable(int socket, uint32_t requestNumber,
                                                           uint32_t agent,
                                                           const std::string& community,
                                                           const std::string& oid) {
  return qavsnmp::engine::RetrieveOneVariable(socket, requestNumber, agent, community, oid);
}

StandaloneEngine* Anchor() {
  static StandaloneEngine* anchor = new (std::nothrow) StandaloneEngine;
  return anchor;
}

}  // namespace qavsnmplib
