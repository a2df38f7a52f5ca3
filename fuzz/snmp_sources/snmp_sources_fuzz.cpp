// Fuzz entry of the SNMP sources' outside input. The first byte picks the path: 'T' a
// trap configuration file (the rest of the input) loaded and looked up; 'N' a received
// notification decoded by the manager and read as the trap source reads it; 'E' a datagram
// handed to the SNMP engine as the trap receiver hands it over, through the engine's
// checks into the trap source's callbacks and an event class's row; anything else a
// received datagram decoded by the manager and handed to the response handler of a table
// group with string, integer and address indexes, as the receiver thread hands it over.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost/configmap.h"
#include "gnxhost/snmp_event_query_class.h"
#include "gnxhost/snmp_mgr_log.h"
#include "gnxhost/snmp_mgr_pdu.h"
#include "gnxhost/snmp_notification.h"
#include "gnxhost/snmp_query_class.h"
#include "gnxhost/snmp_query_metric.h"
#include "gnxhost/trap_config.h"
#include "gnxhost/zj_client_class.h"
#include "trap_receiver.h"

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

// An event class taking every notification; its rows are built and dropped.
class DroppingEventClass : public SNMPEventQueryClass {
 public:
  using SNMPEventQueryClass::SNMPEventQueryClass;
  bool sendEventDataToNovem(ResultInstance*) override { return true; }
};

// A loopback port free a moment ago, for the receiver the event class starts.
std::string FreePort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
  }
  if (fd >= 0) close(fd);
  return std::to_string(port);
}

// The trap source as the program runs it: the receiver started by an event class (any
// community, a noAuthNoPriv SNMPv3 user) whose attributes read every kind of value.
struct EngineFixture {
  EngineFixture() {
    setenv("GNX_DP_HOSTNAME", "127.0.0.1", 1);  // the receiver binds loopback only
    ConfigMap& config = ConfigMap::instance();
    config.setConfigurationProperty("XDP_SNMPEVENT_PORT", FreePort().c_str());
    config.setConfigurationProperty("XDP_SNMPEVENT_USER_NAME", "fuzzuser");
    config.setConfigurationProperty("XDP_SNMPEVENT_SECURITY_LEVEL", "noAuthNoPriv");
    auto events = std::make_unique<DroppingEventClass>("KXX", "FUZZEVENTS", "*", false);
    struct Attribute {
      const char* oid;
      int32_t type;
    } attributes[] = {{"enterprise", STRING_DATA},   {"address", STRING_DATA},
                      {"generic", NUMERIC_DATA},     {"specific", NUMERIC_DATA},
                      {"alert", STRING_DATA},        {"description", STRING_DATA},
                      {"varbinds", STRING_DATA},     {"1.3.6.1.2.1", STRING_DATA},
                      {"1.3.6.1.2.1", NUMERIC_DATA}, {"1.3.6.1.4.1", NUMERIC_64BIT_DATA},
                      {"1.3.6.1.4.1", STRING_DATA}};
    for (const Attribute& a : attributes) {
      auto* metric = new SNMPQueryMetric();
      metric->setPortavaName(a.oid);
      metric->setMetricName(a.oid);
      metric->setRawMetricType(a.type);
      metric->init(a.oid);
      events->addMetricObject(metric);
    }
    adoptGlobalQueryClass(std::move(events));
  }
};

// The datagram from a loopback sender, as the receiver hands it to the engine.
void Engine(const uint8_t* data, size_t size) {
  static EngineFixture* fixture = new EngineFixture;  // the receiver lives with the process
  (void)fixture;
  sockaddr_storage from{};
  auto& in = reinterpret_cast<sockaddr_in&>(from);
  in.sin_family = AF_INET;
  in.sin_port = htons(16200);
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ProcessTrapDatagram(from, sizeof in, data, size);
}

// The file through a memory file, as the loader reads a path.
void TrapConfiguration(const uint8_t* data, size_t size) {
  const int fd = memfd_create("trapcnfg", 0);
  if (fd < 0) return;
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    loadTrapConfigurationFile(path.c_str());
    locateTrapSpec("1.3.6.1.6.3.1.1.5", 2, 0);
    locateTrapSpec("1.3.6.1.4.1.99", 6, 17);
    if (auto block = trapConfigurationSnapshot(); block && !block->traps.empty()) {
      const TrapSpec& first = block->traps.front();
      locateTrapSpec(first.oid.c_str(), first.generic, first.specific);
    }
    releaseTrapConfigurationArrays();
  }
  close(fd);
}

// The enterprise, numbers, identifier lists and binding text of a notification.
void Notification(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  snmpEncodedPdu received{};
  received.length = static_cast<uint32_t>(bytes.size());
  received.bytes = bytes.data();
  snmpDecodedPdu pdu = nullptr;
  if (snmpParsePDU(&pdu, &received, nullptr) != 0) return;
  const snmpMessage& m = *snmpDecodedMessageOf(pdu);
  const snmpBinding* bindings = m.pdu_type == 0xA4 ? m.trap->bindings : m.pdu->bindings;
  const uint32_t count = m.pdu_type == 0xA4 ? m.trap->binding_count : m.pdu->binding_count;
  getVarBindsString(bindings, count);
  if (auto ids = decodeV2Notification(bindings, count)) {
    const char* enterprise = ids->enterprise ? ids->enterprise->c_str() : "";
    matchEventClassOID(enterprise, ids->generic, ids->specific, "*");
    matchEventClassOID(enterprise, ids->generic, ids->specific,
                       "1.3.6.1.4.1.99-5,2,,6-1.3.6.1.4.1.99");
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (bindings[i].value) get_snmp_type(bindings[i].value->smi_type);
  }
  snmpFreeDecodedPDU(pdu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] == 'N') {
    if (size <= 65537) Notification(data + 1, size - 1);
    return 0;
  }
  if (data[0] == 'E') {
    Engine(data + 1, size - 1);
    return 0;
  }
  if (data[0] == 'T') {
    if (size <= 1 << 20) TrapConfiguration(data + 1, size - 1);
    return 0;
  }
  static Fixture* fixture = new Fixture;  // lives with the process, as the group would
  ++data;
  --size;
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
