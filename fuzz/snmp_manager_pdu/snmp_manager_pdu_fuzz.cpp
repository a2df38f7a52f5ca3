// Fuzz entry of the SNMP manager's received-datagram path: the decoder, then every accessor
// and every binding's identifier and value, as a response handler reads them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gnxhost/snmp_mgr_log.h"
#include "gnxhost/snmp_mgr_pdu.h"

using namespace gnxhost;

namespace {
void Quiet(int, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (snmpSetLogFunction(Quiet), snmpSetLogLevel(0), true);
  (void)quiet;
  if (size > 65536) return 0;  // no datagram is larger
  std::vector<uint8_t> bytes(data, data + size);
  snmpEncodedPdu received{};
  received.length = static_cast<uint32_t>(bytes.size());
  received.bytes = bytes.data();
  snmpTDomainAddress origin{SNMP_TDOMAIN_UDP, {SNMP_FAMILY_IPV4, {127, 0, 0, 1}}, 161};
  snmpDecodedPdu pdu = nullptr;
  if (snmpParsePDU(&pdu, &received, &origin) != 0) return 0;
  uint32_t id = 0;
  int32_t index = 0, status = 0, count = 0;
  snmpGetRequestId(pdu, &id);
  snmpGetErrorInfo(pdu, &index, &status);
  snmpGetNumberOfVarBinds(pdu, &count);
  for (int32_t i = 0; i <= count; ++i) {
    snmpVarBind binding{};
    if (snmpGetVarBind(pdu, i, &binding) != 0) break;
    char* oid = nullptr;
    if (snmpGetOID(&binding, &oid) == 0) snmpFreeOID(oid);
    snmpValue value{};
    if (snmpGetValue(&binding, &value) == 0) snmpValueRelease(&value);
  }
  snmpFreeDecodedPDU(pdu);
  return 0;
}
