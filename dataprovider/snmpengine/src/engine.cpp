// Engine identity, configuration and the remote-engine table.
#include <qfn/bytes.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_notify.h"
#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_values.h"
#include "qfn/bytes.h"

namespace gnxhost {
namespace {

struct LocalEngine {
  uint8_t id[32] = {};
  uint32_t id_length = 0;
  uint32_t boots = 0;
  int64_t start_time = 0;
  int32_t max_message_size = 8192;
  uint16_t role = SNMP_ROLE_AUTHORITATIVE;
  bool learning = false;
  std::vector<std::unique_ptr<snmpRemoteEngine>> remotes;
};

LocalEngine& Engine() {
  static LocalEngine engine;
  return engine;
}

int64_t RealClock() { return static_cast<int64_t>(std::time(nullptr)); }
int64_t (*g_clock)() = RealClock;

void Log(int level, const char* text) {
  if (snmp_host().plfmSnmpLogMessage) snmp_host().plfmSnmpLogMessage(level, text);
}

bool IsMappedIpv4(const snmpTransportAddress& v6, const uint8_t* v4) {
  uint8_t mapped[16];
  snmp_map_ipv4_to_ipv6(mapped, v4);
  return std::memcmp(mapped, v6.address, 16) == 0;
}

}  // namespace

static uint32_t g_debug_mask = 0;

int64_t snmp_engine_now() { return g_clock(); }

uint32_t snmp_set_global_option(uint32_t mask) {
  SnmpEngineLock lock(snmp_engine_mutex());
  g_debug_mask = mask;
  return mask;
}
uint32_t snmp_comm_debug_mask() { return g_debug_mask; }
void snmp_engine_set_clock(int64_t (*clock)()) { g_clock = clock ? clock : RealClock; }

int32_t snmp_engine_configure(const snmpEngineConfig* config) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!config) return SNMP_RC_NOK;
  LocalEngine& e = Engine();
  if (config->flags & 1) {
    if (config->engine_id_length < 1 || config->engine_id_length > 32) return SNMP_RC_NOK;
    bool all_zero = true;
    for (uint32_t i = 0; i < config->engine_id_length; ++i) all_zero &= config->engine_id[i] == 0;
    if (all_zero) return SNMP_RC_NOK;
    std::memcpy(e.id, config->engine_id, config->engine_id_length);
    e.id_length = config->engine_id_length;
    e.boots = config->boots;
  } else if (!(config->flags & 2)) {
    return SNMP_RC_NOK;
  }
  e.role = config->flags & 3;
  if (config->max_message_size <= 483) return SNMP_RC_NOK;
  e.max_message_size = config->max_message_size;
  e.learning = config->learning != 0;
  return SNMP_RC_OK;
}

namespace {

constexpr uint32_t kGroup[] = {1, 3, 6, 1, 6, 3, 10, 2, 1};
constexpr uint32_t kGroupLength = 9;

// One snmpEngine object (1 to 4) into the binding's value; false for another number.
bool GetObject(uint32_t object, snmpBinding* b) {
  LocalEngine& e = Engine();
  snmpContainer* v = b->value ? b->value : snmp_alloc_container(SNMP_REP_NONE, 1);
  if (!v) return false;
  int32_t number = 0;
  snmpContainer* r = nullptr;
  switch (object) {
    case 1: r = snmp_set_value_container(v, e.id, e.id_length, SNMP_TYPE_OCTET_STRING, SNMP_TC_SNMP_ENGINE_ID); break;
    case 2: number = static_cast<int32_t>(e.boots); break;
    case 3: number = snmp_engine_time(); break;
    case 4: number = e.max_message_size; break;
    default: break;
  }
  if (object >= 2 && object <= 4) r = snmp_set_value_container(v, &number, 4, SNMP_TYPE_INTEGER, 0);
  if (!r) {
    if (!b->value) snmp_free_container(v);
    return false;
  }
  b->value = r;
  return true;
}

int32_t Get(snmpHandlerRequest* request) {
  int32_t first_exception = 0;
  for (uint32_t i = 0; i < request->binding_count; ++i) {
    snmpBinding* b = &request->bindings[i];
    const snmpContainer* oid = b->oid;
    uint32_t object = oid->size_in_use > kGroupLength ? snmp_words(oid)[kGroupLength] : 0;
    int32_t rc;
    if (object < 1 || object > 4) {
      rc = snmp_no_such_object(request, b, 5);
    } else if (oid->size_in_use != kGroupLength + 2 || snmp_words(oid)[kGroupLength + 1] != 0) {
      rc = snmp_no_such_instance(request, b, 5);
    } else {
      if (!GetObject(object, b)) {
        request->error_status = 5;
        request->error_index = static_cast<int32_t>(i + 1);
        return SNMP_RC_NOK;
      }
      continue;
    }
    if (rc != SNMP_RC_OK) return rc;
    if (!first_exception) first_exception = static_cast<int32_t>(i + 1);
  }
  if (first_exception) request->error_index = first_exception;
  return SNMP_RC_OK;
}

int32_t GetNext(snmpHandlerRequest* request) {
  for (uint32_t i = 0; i < request->binding_count; ++i) {
    snmpBinding* b = &request->bindings[i];
    uint32_t had = b->oid->size_in_use;
    uint32_t object = had > kGroupLength ? snmp_words(b->oid)[kGroupLength] : 0;
    if (had <= kGroupLength) object = 1;
    else if (had > kGroupLength + 1) object += 1;
    else if (object == 0) object = 1;
    if (object > 4) {
      snmp_end_of_mib_view(b);
      return SNMP_RC_NOT_FOUND;
    }
    uint32_t next[kGroupLength + 2];
    std::memcpy(next, kGroup, sizeof kGroup);
    next[kGroupLength] = object;
    next[kGroupLength + 1] = 0;
    snmpContainer* oid = snmp_oid_set_array(b->oid, next, kGroupLength + 2);
    if (!oid || !GetObject(object, b)) {
      request->error_status = 0;
      request->error_index = 0;
      return SNMP_RC_NOK;
    }
    b->oid = oid;
  }
  return SNMP_RC_OK;
}

// The snmpEngine group's handler.
int32_t EngineGroupHandler(snmpHandlerRequest* request) {
  switch (request->operation) {
    case SNMP_OP_GET: return Get(request);
    case SNMP_OP_GETNEXT: return GetNext(request);
    case SNMP_OP_SET:
      request->error_index = 1;
      return snmp_error_not_writable(request);
    default:
      request->error_index = 0;
      return snmp_error_gen_err(request);
  }
}

}  // namespace

int32_t snmp_init_framework_mib() {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmpContainer* group = snmp_create_oid_container_from_array(kGroup, kGroupLength);
  if (!group) return SNMP_RC_OUT_OF_MEMORY;
  Engine().start_time = snmp_engine_now();
  int32_t rc = snmp_register_object(0, group, EngineGroupHandler, 0, 0);
  snmp_free_container(group);
  return rc;
}

const uint8_t* snmp_local_engine_id(uint32_t* length) {
  if (length) *length = Engine().id_length;
  return Engine().id;
}
uint32_t snmp_engine_boots() { return Engine().boots; }
int32_t snmp_engine_time() {
  int64_t t = snmp_engine_now() - Engine().start_time;
  if (t < 0) t = 0;
  return t > 2147483647 ? 2147483647 : static_cast<int32_t>(t);
}
int32_t snmp_engine_max_message_size() { return Engine().max_message_size; }
uint16_t snmp_engine_role() { return Engine().role; }
bool snmp_engine_learns() { return Engine().learning; }
void snmp_engine_reboot() {
  Engine().boots++;
  Engine().start_time = snmp_engine_now();
}

void snmp_engine_forget() {
  SnmpEngineLock lock(snmp_engine_mutex());
  Engine() = LocalEngine{};
}

int32_t get_my_engineID(uint8_t engine_id[32], uint8_t* length) {
  SnmpEngineLock lock(snmp_engine_mutex());
  Log(2, "Entering get_my_engineID");
  if (!engine_id || !length) return SNMP_RC_NULL_PTR;
  std::memset(engine_id, 0, 32);
  int32_t rc = SNMP_RC_OK;
  char host[256] = {};
  snmpTransportAddress address{};
  if (gethostname(host, sizeof host - 1) != 0) {
    Log(1, "Cannot get local hostname");
    rc = -75;
  } else if ((address = snmp_string_to_address(host)).family == SNMP_FAMILY_NONE) {
    Log(1, "Cannot get local IP address");
    rc = -75;
  } else {
    qfn::StoreBE32(engine_id, kSnmpEnterpriseNumber | 0x80000000u);
    engine_id[4] = 5;
    uint32_t address_length = address.family == SNMP_FAMILY_IPV4 ? 4 : 16;
    std::memcpy(engine_id + 5, address.address, address_length);
    uint32_t now = static_cast<uint32_t>(snmp_engine_now());
    uint8_t* tail = engine_id + 5 + address_length;
    tail[0] = static_cast<uint8_t>(now >> 16);
    tail[1] = static_cast<uint8_t>(now >> 8);
    tail[2] = static_cast<uint8_t>(now);
    *length = static_cast<uint8_t>(8 + address_length);
    // The agent address of SNMPv1 traps (an IPv6 host address leaves it unset).
    snmp_set_local_address(&address);
  }
  Log(2, "Exiting get_my_engineID");
  return rc;
}

int32_t snmp_convert_string_to_hex(uint8_t* out, const char* text, int32_t n) {
  Log(2, "Entering snmp_convert_string_to_hex");
  if (!text || !out) {
    Log(1, "Input string pointer is NULL");
    return SNMP_RC_NULL_PTR;
  }
  if (*text == '\0') {
    Log(1, "Input string is NULL");
    return SNMP_RC_NULL_PTR;
  }
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int32_t produced = 0;
  const char* p = text;
  while (produced < n) {
    while (*p == ' ' || *p == '-' || *p == ':') ++p;
    int high = digit(p[0]);
    if (high < 0) break;
    int low = digit(p[1]);
    if (low < 0) break;
    out[produced++] = static_cast<uint8_t>(high << 4 | low);
    p += 2;
  }
  Log(2, "Exiting snmp_convert_string_to_hex");
  if (produced < n) return SNMP_RC_NOK;
  return *p ? 1 : 0;
}

int32_t snmp_add_remote_engine(const snmpTDomainAddress* address, const uint8_t* engine_id,
                               uint32_t length, int32_t boots, int64_t base_time,
                               int32_t engine_time, int32_t max_message_size) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (length == 0 || length > 32 || !engine_id) return SNMP_RC_NOK;
  if (snmp_find_remote_engine(engine_id, length)) return SNMP_RC_DUPLICATE;
  // Entries are learned from unauthenticated messages: the table has a bound.
  if (Engine().remotes.size() >= kSnmpMaxRemoteEngines) return SNMP_RC_OUT_OF_MEMORY;
  auto entry = std::make_unique<snmpRemoteEngine>();
  if (address) entry->address = *address;
  entry->engine_id_length = length;
  std::memcpy(entry->engine_id, engine_id, length);
  entry->boots = boots;
  entry->base_time = base_time;
  entry->engine_time = engine_time;
  entry->max_message_size = max_message_size;
  Engine().remotes.push_back(std::move(entry));
  return SNMP_RC_OK;
}

snmpRemoteEngine* snmp_find_remote_engine(const uint8_t* engine_id, uint32_t length) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (length == 0 || !engine_id) return nullptr;
  for (auto& e : Engine().remotes) {
    if (e->engine_id_length == length && std::memcmp(e->engine_id, engine_id, length) == 0) {
      return e.get();
    }
  }
  return nullptr;
}

snmpRemoteEngine* snmp_comm_find_address(const snmpTDomainAddress* address) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!address) return nullptr;
  bool ipv4_udp = (address->domain == SNMP_TDOMAIN_UDP || address->domain == SNMP_TDOMAIN_UDP_IPV4) &&
                  address->address.family == SNMP_FAMILY_IPV4;
  for (auto& e : Engine().remotes) {
    const snmpTDomainAddress& a = e->address;
    if (a.domain == address->domain && a.port == address->port &&
        snmp_address_equal(&a.address, &address->address) == 1) {
      return e.get();
    }
    if (ipv4_udp && a.domain == SNMP_TDOMAIN_UDP_IPV6 && a.address.family == SNMP_FAMILY_IPV6 &&
        IsMappedIpv4(a.address, address->address.address)) {
      return e.get();
    }
  }
  return nullptr;
}

int32_t snmp_address_is_known(const snmpTDomainAddress* address) {
  return snmp_comm_find_address(address) != nullptr;
}

int32_t snmp_remove_remote_engine(snmpRemoteEngine* entry) {
  SnmpEngineLock lock(snmp_engine_mutex());
  auto& remotes = Engine().remotes;
  for (auto it = remotes.begin(); it != remotes.end(); ++it) {
    if (it->get() == entry) {
      remotes.erase(it);
      return SNMP_RC_OK;
    }
  }
  return SNMP_RC_NOT_FOUND;
}

}  // namespace gnxhost
