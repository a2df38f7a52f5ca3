// The SNMP provider's readers of outside input. Input: a mode byte, then the bytes.
//   0  an agent's answer: the checks of QAVP_SNMPverifyResponsePDU and the GETNEXT
//      instance step (request id 1, column ifDescr)
//   1  an AGENTINFO text through its grammar (names only: nothing is resolved), each
//      agent's port suffix
//   2  node community file records, read as the file reader reads them
//   3  network name file records, read as the file reader reads them
//   4  MIB interest file lines, read as the start-up reader reads them (cipher texts
//      deciphered under the key file made below, clear ones as they are), each accepted
//      record through the AGENTINFO grammar
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config_records.h"
#include "mib_interest_records.h"
#include "qbscore/cry.h"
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

// A key file of the cipher service for the cipher texts of the corpus: AES-256 under 32
// bytes of 0x3C.
void MakeKeyFile() {
  static const bool made = [] {
    const char* tmp = getenv("TMPDIR");
    std::string dir =
        std::string(tmp ? tmp : "/tmp") + "/metafile_snmp_fuzz." + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    setenv("KEYFILE_DIR", dir.c_str(), 1);
    if (getenv("PXURTE_DIR") == nullptr) setenv("PXURTE_DIR", QBS_PXU_RUNTIME_DIR, 1);
    std::vector<unsigned char> key(32, 0x3c);
    return CRY_SetKey("AES256", key.data(), 32) == CRY_OK;
  }();
  (void)made;
}

void InterestLines(const uint8_t* data, size_t size) {
  MakeKeyFile();
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (file == nullptr) return;
  std::string line;
  std::string record;
  bool tooLong = false;
  while (xdpudp::snmp::NextInterestLine(file, &line, &tooLong)) {
    if (tooLong || !xdpudp::snmp::ReadInterestLine(line, &record)) continue;
    std::vector<xdpudp::snmp::AgentItem> items;
    xdpudp::snmp::ParseAgentInfo(record.c_str(), &items);
  }
  fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size < 1) return 0;
  switch (data[0] % 5) {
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
    case 4:
      InterestLines(data + 1, size - 1);
      break;
  }
  return 0;
}
