// The SNMP provider's readers of outside input. Input: a mode byte, then the bytes.
//   0  an agent's answer: the checks of QAVP_SNMPverifyResponsePDU and the GETNEXT
//      instance step (request id 1, column ifDescr)
//   1  an AGENTINFO text through its grammar (names only: nothing is resolved), each
//      agent's port suffix
//   2  node community file records, read as the file reader reads them
//   3  network name file records, read as the file reader reads them
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "config_records.h"
#include "qfuzz/silent_trace.h"
#include "snmp_decoders.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_request.h"

namespace {

void Answer(const uint8_t* data, size_t size) {
  // The answer sits in a datagram buffer of its own size, as received.
  size_t length = size < QAVP_SNMP_UDP_BUFFER_SIZE ? size : QAVP_SNMP_UDP_BUFFER_SIZE;
  std::vector<uint8_t> buffer(data, data + length);
  int32_t status = 0;
  int32_t index = 0;
  int32_t received = 0;
  QAVP_SNMPverifyResponsePDU(buffer.data(), static_cast<int>(buffer.size()), 1, &status, &index,
                             &received);
  char instance[QAVP_SNMP_INSTANCE_SIZE] = "";
  xdpudp::snmp::InstanceOfAnswer(buffer.data(), static_cast<int>(buffer.size()), 1,
                                 "1.3.6.1.2.1.2.2.1.2", instance);
}

void AgentInfo(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<xdpudp::snmp::AgentItem> items;
  xdpudp::snmp::ParseAgentInfo(text.c_str(), &items);
  for (xdpudp::snmp::AgentItem& item : items) {
    uint16_t port = QAVP_SNMP_AGENT_PORT;
    QAVP_ObtainAgentPortNumber(item.agent.data(), &port, 1);
    QAVP_ObtainAgentPortNumber(item.alternates.data(), &port, 0);
  }
}

void Records(const uint8_t* data, size_t size, bool community) {
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (file == nullptr) return;
  std::string record;
  for (int got; (got = xdpudp::snmp::ReadConfigRecord(file, &record)) != 0;) {
    if (got < 0) continue;
    std::string first;
    std::string second;
    if (community)
      xdpudp::snmp::ParseCommunityRecord(record, &first, &second);
    else
      xdpudp::snmp::ParseNetworkNameRecord(record, &first, &second);
  }
  fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size < 1) return 0;
  switch (data[0] % 4) {
    case 0:
      Answer(data + 1, size - 1);
      break;
    case 1:
      AgentInfo(data + 1, size - 1);
      break;
    case 2:
      Records(data + 1, size - 1, true);
      break;
    case 3:
      Records(data + 1, size - 1, false);
      break;
  }
  return 0;
}
