#include "standalone_engine.h"

#include <netinet/in.h>

#include <cstring>
#include <memory>
#include <new>

#include "qfn/ber.h"
#include "xdpudp/snmp_name_files.h"
#include "xdpudp/snmp_request.h"
#include "xdpudp/storage.h"

namespace qavsnmplib {

namespace {

sockaddr_in Agent(uint32_t address, uint16_t port) {
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(port);
  agent.sin_addr.s_addr = address;
  return agent;
}

// The OBJECT IDENTIFIER TLV of a dotted identifier; its length, 0 when it does not parse.
int EncodeOid(const std::string& dotted, uint8_t* out, size_t size) {
  uint32_t arcs[128];
  size_t count = 0;
  const char* at = dotted.c_str();
  while (*at != '\0' && count < std::size(arcs)) {
    char* end = nullptr;
    unsigned long arc = strtoul(at, &end, 10);
    if (end == at || arc > UINT32_MAX) return 0;
    arcs[count++] = static_cast<uint32_t>(arc);
    at = *end == '.' ? end + 1 : end;
    if (*end != '.' && *end != '\0') return 0;
  }
  size_t body = qfn::ber::ObjectIdentifierSize(arcs, count);
  if (count < 2 || body + 1 + qfn::ber::LengthSize(static_cast<uint32_t>(body)) > size) return 0;
  size_t used = 0;
  out[used++] = qfn::ber::kObjectIdentifier;
  used += qfn::ber::WriteLength(out + used, static_cast<uint32_t>(body));
  used += qfn::ber::WriteObjectIdentifier(out + used, arcs, count);
  return static_cast<int>(used);
}

}  // namespace

std::string StandaloneEngine::LocateSNMPnetworkSymbolicName(uint32_t network) {
  sockaddr_in6 key{};
  sockaddr_in address = Agent(network, 0);
  memcpy(&key, &address, sizeof(address));
  char* name = QAVP_LocateSNMPnetworkSymbolicName(key);
  std::string text = name != nullptr ? name : "";
  QAV0_FreeStorage(&name);
  return text;
}

std::string StandaloneEngine::LocateSNMPnodeCommunityName(uint32_t address) {
  sockaddr_in agent = Agent(address, 161);
  const char* community = QAVP_LocateSNMPnodeCommunityName(reinterpret_cast<sockaddr*>(&agent));
  return community != nullptr ? community : "";
}

qavsnmp::MibValue StandaloneEngine::RetrieveOneMIBvariable(int socket, uint32_t requestNumber,
                                                           uint32_t agent,
                                                           const std::string& community,
                                                           const std::string& oid) {
  uint8_t identifier[256];
  int identifierLength = EncodeOid(oid, identifier, sizeof(identifier));
  if (identifierLength == 0) return {};
  auto buffer = std::make_unique<uint8_t[]>(QAVP_SNMP_UDP_BUFFER_SIZE);
  sockaddr_in address = Agent(agent, 161);
  int32_t request = static_cast<int32_t>(requestNumber);
  int32_t status = 0;
  int32_t length = 0;
  char* value = nullptr;
  int type =
      QAVP_RetrieveOneMIBvariable(socket, buffer.get(), reinterpret_cast<sockaddr*>(&address),
                                  community.empty() ? nullptr : community.c_str(), &request,
                                  &status, identifierLength, identifier, &length, &value, 0);
  qavsnmp::MibValue result;
  if (type != 0 && value != nullptr && length >= 0) {
    result.type = type;
    result.value.assign(value, static_cast<size_t>(length));
  }
  QAV0_FreeStorage(&value);
  return result;
}

StandaloneEngine* Anchor() {
  static StandaloneEngine* anchor = new (std::nothrow) StandaloneEngine;
  return anchor;
}

}  // namespace qavsnmplib
