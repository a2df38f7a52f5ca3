// Fuzz entry of the SNMP polling source's answers: a received datagram decoded by the
// manager and handed to the response handler of a table group with string, integer and
// address indexes, as the receiver thread hands it over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gnxhost/configmap.h"
#include "gnxhost/snmp_mgr_log.h"
#include "gnxhost/snmp_mgr_pdu.h"
#include "gnxhost/snmp_query_class.h"

using namespace gnxhost;

namespace {

void Quiet(int, const char*) {}

struct Fixture {
  std::unique_ptr<SNMPQueryClass> group;
  snmpVarBinds* requested = nullptr;

  Fixture() {
    snmpSetLogFunction(Quiet);
    snmpSetLogLevel(0);
    setenv("GNX_DP_HOSTNAME", "127.0.0.1", 1);
    ConfigMap::instance().setConfigurationProperty("SNMP_HOST", "127.0.0.1");
    group = std::make_unique<SNMPQueryClass>("KXX", "FUZZ", "fuzz", true);
    const int32_t types[] = {SNMP_INDEX_VARIABLE_STRING, SNMP_INDEX_INTEGER, SNMP_INDEX_IP_ADDRESS,
                             SNMP_INDEX_FIXED_STRING, SNMP_INDEX_OID};
    for (int32_t i = 0; i < 5; ++i) group->addIndex(std::make_unique<SnmpIndex>(i, 3, types[i]));
    struct Column {
      const char* oid;
      int32_t type;
    } columns[] = {{"1.3.6.1.2.1.2.2.1.2", STRING_DATA},
                   {"1.3.6.1.2.1.2.2.1.5", NUMERIC_DATA},
                   {"1.3.6.1.2.1.31.1.1.1.6", NUMERIC_64BIT_DATA}};
    for (const Column& c : columns) {
      auto* metric = new SNMPQueryMetric();
      metric->setPortavaName(c.oid);
      metric->setRawMetricType(c.type);
      metric->init(c.oid);
      group->addMetricObject(metric);
    }
    for (int32_t i = 0; i < 6; ++i) {
      auto* metric = new SNMPQueryMetric();
      metric->setPortavaName("index");
      metric->setRawMetricType(i % 2 ? NUMERIC_DATA : STRING_DATA);
      metric->init(i);
      group->addMetricObject(metric);
    }
    group->completeInit();
    snmpCreateVarBinds(&requested, 1, "1.3.6.1.2.1.2.2.1.2", nullptr);
    snmpAddVarBind(requested, "1.3.6.1.2.1.2.2.1.5", nullptr);
    snmpAddVarBind(requested, "1.3.6.1.2.1.31.1.1.1.6", nullptr);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* fixture = new Fixture;  // lives with the process, as the group would
  if (size > 65536) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  snmpEncodedPdu received{};
  received.length = static_cast<uint32_t>(bytes.size());
  received.bytes = bytes.data();
  snmpDecodedPdu pdu = nullptr;
  if (snmpParsePDU(&pdu, &received, nullptr) != 0) return 0;
  uint32_t id = 0;
  snmpGetRequestId(pdu, &id);
  handle_snmp_response_async(fixture->group->currentRequestId(), fixture->requested, pdu,
                             fixture->group.get());
  handle_snmp_response_async(id, fixture->requested, pdu, fixture->group.get());
  fixture->group->clearNewResultSet(true);
  snmpFreeDecodedPDU(pdu);
  return 0;
}
