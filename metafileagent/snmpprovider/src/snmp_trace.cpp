// The manager debug switch and the masked datagram dump.
#include "snmp_trace.h"

#include <cstring>
#include <vector>

#include "snmp_settings.h"
#include "xdpudp/ber.h"

namespace xdpudp::snmp {

bool ManagerDebug() {
  static const bool debug = [] {
    const char* value = Read(kDebugMibManager);
    return value != nullptr && (value[0] == 'Y' || value[0] == 'y');
  }();
  return debug;
}

// The community of an SNMP message is its second field; its octets become '*' in the
// copy that is dumped, so that no dump shows it. A message too short or malformed to
// find it is dumped as its first two bytes only.
void DumpDatagram(RAS1_EPB* block, int line, uint32_t level, const uint8_t* datagram, int length,
                  const char* title) {
  if (!Traced(block, level) || datagram == nullptr || length <= 0) return;
  std::vector<uint8_t> copy(datagram, datagram + length);
  uint8_t* cursor = copy.data();
  const uint8_t* end = copy.data() + copy.size();
  int32_t size = 0;
  uint8_t* content = nullptr;
  bool masked = false;
  if (QAV0_ExtractBERfield(&cursor, end, &size, &content) == 0x30 && content != nullptr) {
    uint8_t* field = content;
    const uint8_t* messageEnd = content + size;
    uint8_t* version = nullptr;
    if (QAV0_ExtractBERfield(&field, messageEnd, &size, &version) != 0) {
      uint8_t* community = nullptr;
      if (QAV0_ExtractBERfield(&field, messageEnd, &size, &community) != 0) {
        if (community != nullptr) memset(community, '*', static_cast<size_t>(size));
        masked = true;
      }
    }
  }
  if (masked)
    RAS1_Dump(block, line, copy.data(), copy.size(), title);
  else
    RAS1_DumpHeader(block, line, copy.data(), copy.size(), copy.size() < 2 ? copy.size() : 2,
                    title);
}

}  // namespace xdpudp::snmp
