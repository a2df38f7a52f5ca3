// One SNMP SET request of a take action: its keywords, the agent, one exchange, and the
// agent's answer as the action's status and result text.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qfn/ras1.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/addresses.h"
#include "xdpudp/local_host.h"
#include "xdpudp/model.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_name_files.h"
#include "xdpudp/snmp_request.h"
#include "xdpudp/snmp_set.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB set_trace = {"set_request", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr const char* kKeywords[] = {"NETADDR=", "COMMUNITY=", "VALUE=", "ATTR="};
constexpr int kDefaultAgentPort = 161;

void Fail(ActionEntry* entry, int status, int text) {
  entry->ActionStatus = status;
  QAVP_SetActionResultText(entry, text);
}

// A keyword's value after its "=" (blanks skipped) up to the next blank; absent when the
// keyword is not there.
bool Word(const std::string& text, const char* keyword, std::string* value, size_t* start) {
  const size_t at = text.find(keyword);
  if (at == std::string::npos) return false;
  size_t first = at + strlen(keyword);
  while (first < text.size() && text[first] == ' ') ++first;
  *start = first;
  *value = text.substr(first, text.find(' ', first) == std::string::npos
                                  ? std::string::npos
                                  : text.find(' ', first) - first);
  return true;
}

// VALUE= runs to the last blank before the next "=" (a value may hold blanks), or to the end.
std::string SetValue(const std::string& text, size_t first) {
  const size_t equals = text.find('=', first);
  if (equals == std::string::npos) return text.substr(first);
  const size_t blank = text.rfind(' ', equals);
  return blank == std::string::npos || blank < first ? text.substr(first)
                                                     : text.substr(first, blank - first);
}

struct Socket {
  int fd;
  ~Socket() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

void QAVP_DoSNMPsetRequest(ActionEntry* entry, const AttributeEntry* attribute, const uint8_t* oid,
                           int oidLength) {
  const std::string text = entry->ActionParm != nullptr ? entry->ActionParm : "";
  std::string value;
  size_t valueStart = 0;
  if (!Word(text, "VALUE=", &value, &valueStart)) return Fail(entry, 9, 28);
  value = SetValue(text, valueStart);
  uint8_t encoded[QAVP_SNMP_UDP_BUFFER_SIZE];
  int resultText = 0;
  const int valueLength =
      QAVP_EncodeSetValue(attribute, value.c_str(), encoded, sizeof encoded, &resultText);
  if (valueLength == 0) return Fail(entry, 9, resultText);

  std::string agent;
  size_t agentStart = 0;
  if (!Word(text, "NETADDR=", &agent, &agentStart) || agent.empty()) return Fail(entry, 9, 27);
  int port = kDefaultAgentPort;
  const size_t open = agent.find('[');
  if (open != std::string::npos) {
    const size_t close = agent.find(']', open);
    if (close != std::string::npos) {
      const long given = strtol(agent.c_str() + open + 1, nullptr, 10);
      if (given >= 1 && given <= 65535) port = static_cast<int>(given);
    }
    agent.resize(open);
  }
  sockaddr_in6 address{};
  if (QAV0_ConvertNameToAddr(agent.c_str(), AF_INET, port, reinterpret_cast<sockaddr*>(&address)) !=
      1)
    return Fail(entry, 9, 27);

  int error = 0;
  sockaddr_in6 local{};
  Socket socket{QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, 0, reinterpret_cast<sockaddr*>(&local), 0,
                                     &error, 0)};
  if (socket.fd < 0) {
    entry->ActionStatus = 2;
    return;
  }
  // An empty COMMUNITY= (another keyword starts where its value would) chooses none.
  std::string community;
  size_t communityStart = 0;
  bool given = Word(text, "COMMUNITY=", &community, &communityStart) && !community.empty();
  for (const char* keyword : kKeywords)
    if (given && text.compare(communityStart, strlen(keyword), keyword) == 0) given = false;
  if (!given) {
    const char* known = QAVP_LocateSNMPnodeCommunityName(reinterpret_cast<sockaddr*>(&address));
    community = known != nullptr ? known : QAVP_SNMPdefaultCommunity();
  }

  const uint8_t* identifier =
      oid != nullptr ? oid : reinterpret_cast<const uint8_t*>(attribute->AttrOID);
  const int identifierLength =
      oid != nullptr ? oidLength : (identifier != nullptr ? 2 + identifier[1] : 0);
  std::vector<uint8_t> buffer(QAVP_SNMP_UDP_BUFFER_SIZE);
  const int32_t requestId = QAVP_NextSetRequestId();
  const int length =
      identifier == nullptr
          ? 0
          : QAVP_SNMPconstructPDUbuffer(buffer.data(), QAVP_SNMP_UDP_BUFFER_SIZE, QAVP_SNMP_SET,
                                        identifier, identifierLength, encoded, valueLength,
                                        requestId, community.c_str());
  if (length == 0) return Fail(entry, 9, 29);
  entry->ActionStatus = 2;
  const int got =
      QAVP_SNMPsendAndReceivePDU(socket.fd, buffer.data(), length, QAVP_SNMP_UDP_BUFFER_SIZE,
                                 reinterpret_cast<sockaddr*>(&address), 0, 0, nullptr, &error);
  if (got <= 0) {
    RAS1_Printf(&set_trace, __LINE__, "SET to %s: no answer (error %d)\n", agent.c_str(), error);
    return Fail(entry, 2, 37);
  }
  int32_t errorStatus = 2;
  int32_t errorIndex = 0;
  QAVP_SNMPverifyResponsePDU(buffer.data(), got, requestId, &errorStatus, &errorIndex, nullptr);
  static constexpr int kTexts[] = {31, 32, 33, 34, 35};
  const int result = errorStatus >= 0 && errorStatus <= 4 ? kTexts[errorStatus] : 36;
  Fail(entry, errorStatus == 0 ? 0 : 2, result);
}
