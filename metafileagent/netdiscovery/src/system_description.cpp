// The MIB-II system description of a device, one SNMP GET through the engine.
#include <cstring>

#include "engine_services.h"
#include "qavsnmp/discovery.h"
#include "xdpudp/storage.h"

namespace {

constexpr const char* kSysDescr = "1.3.6.1.2.1.1.1.0";
constexpr int kOctetString = 4;

}  // namespace

char* QAVS_GetMIB2systemDesc(uint32_t address, const char* community) {
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  if (block == nullptr || block->pDPAB == nullptr) return nullptr;
  const char* used = community != nullptr ? community : block->Community;
  qavsnmp::MibValue value =
      block->pDPAB->RetrieveOneMIBvariable(address, used != nullptr ? used : "", kSysDescr);
  if (value.type != kOctetString) return nullptr;
  // An embedded NUL ends the text.
  size_t length = strnlen(value.value.data(), value.value.size());
  auto* text = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(length + 1)));
  if (text != nullptr) memcpy(text, value.value.data(), length);
  return text;
}
