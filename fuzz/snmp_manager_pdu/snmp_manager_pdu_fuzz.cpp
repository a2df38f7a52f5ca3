// Fuzz entry of the SNMP manager's received-datagram path: the dump of the raw datagram
// (its community masked), the decoder, every accessor and every binding's identifier and
// value, as a response handler reads them, and a report's handling for an SNMPv3 session.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gnxhost_manager/snmp_mgr_build.h"
#include "gnxhost_manager/snmp_mgr_log.h"
#include "gnxhost_manager/snmp_mgr_pdu.h"
#include "gnxhost_manager/snmp_mgr_send.h"

using namespace gnxhost;

namespace {
void Quiet(int, const char*) {}

// A report answers this request of an SNMPv3 session.
void HandleAsReport(snmpDecodedPdu report, const snmpTDomainAddress& origin) {
  snmpSessionRecord record{};
  record.entry.version = 3;
  record.entry.v3.target = origin.address;
  record.entry.v3.port = 161;
  std::memcpy(record.entry.v3.userName, "fuzzuser", 8);
  record.entry.v3.securityLevel = 1;
  record.entry.v3.authProtocol = 2;
  std::memcpy(record.entry.v3.authPassword, "fuzzpassword", 12);
  snmpSessionRecord* pointer = &record;
  snmpVarBinds* list = nullptr;
  if (snmpCreateVarBinds(&list, 1, "1.3.6.1.2.1.1.5.0", nullptr) != 0) return;
  snmpEncodedPdu* request = nullptr;
  const uint32_t id = 7;
  if (snmpBuildPDU(&request, &pointer, 0xA1, list, 0, 0, &id) == 0) {
    handleSNMPReport(&pointer, request, report, &origin);
    snmpFreePDU(request);
  }
  snmpFreeVarBinds(list);
  std::free(record.engineId);
}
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
  snmpEncodedPdu raw{};
  raw.length = received.length;
  raw.bytes = bytes.data();
  dumpPDU(&raw);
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
  if (snmpDecodedMessageOf(pdu)->pdu_type == 0xA8) HandleAsReport(pdu, origin);
  snmpFreeDecodedPDU(pdu);
  return 0;
}
