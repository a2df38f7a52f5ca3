// Event classes of the trap source: which class a notification belongs to and the row it
// makes from the notification, the trap configuration and the bindings.
#include "gnxhost_snmp_traps/snmp_event_query_class.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <cinttypes>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "gnxhost_host/subnode_manager.h"
#include "gnxhost_manager/snmp_mgr_address.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utilities.h"
#include "gnxhost_runtime/zj_client_class.h"
#include "gnxhost_snmp_polling/snmp_query_metric.h"
#include "gnxhost_snmp_traps/snmp_notification.h"
#include "gnxhost_snmp_traps/trap_config.h"
#include "trap_receiver.h"

namespace gnxhost {
namespace {

std::string Dotted(const snmpContainer* oid) {
  char* text = oid ? snmp_oid_to_string(oid) : nullptr;
  std::string out = text ? text : "";
  snmp_free_text(text);
  return out;
}

// The value of a numeric attribute from a binding.
std::unique_ptr<ResultMetric> Numeric(const Metric* metric, const snmpContainer* v) {
  GNX_TRACE_BLOCK();
  switch (v->smi_type) {
    case SNMP_TYPE_INTEGER:
    case SNMP_TYPE_COUNTER32:
    case SNMP_TYPE_GAUGE32:
    case SNMP_TYPE_TIMETICKS:
      return std::make_unique<ResultMetric>(metric, static_cast<int32_t>(snmp_words(v)[0]));
    case SNMP_TYPE_COUNTER64:
      return std::make_unique<ResultMetric>(metric, snmp_counter64(v));
    default:
      GNX_TRACE(trace::kDetail, "Invalid smi type for numeric metric %s", metric->getMetricName());
      return std::make_unique<ResultMetric>(
          metric, static_cast<int32_t>(v->size_in_use ? snmp_words(v)[0] : 0));
  }
}

struct CachedName {
  snmpTransportAddress address;
  std::string name;
  std::chrono::steady_clock::time_point when;
};
constexpr size_t kNameCacheMax = 256;
constexpr auto kNameCacheAge = std::chrono::minutes(5);

}  // namespace

SNMPEventQueryClass::SNMPEventQueryClass(const char* application, const char* group,
                                         const char* name, bool match)
    : ResultsManager(application, group, kObjectType),
      description_(std::string("SNMP Events: ") + (name ? name : "")),
      monitored_(Utilities::substituteEnvVars(name ? name : "", nullptr, nullptr, false)),
      name_(name ? name : ""),
      match_(match) {
  setPureEventBased(true);
  started_receiver_ = StartTrapReceiver();
  object_status_ = snmpTrapReceiverStatus();
  error_code_ = snmpTrapReceiverErrorCode();
}

SNMPEventQueryClass::SNMPEventQueryClass(const SNMPEventQueryClass& parent, const char* subnode_key)
    : ResultsManager(parent, subnode_key),
      description_(parent.description_),
      name_(parent.name_),
      match_(parent.match_) {
  setPureEventBased(true);
  const AttributeGroupMeta* meta = getAttributeGroupMeta();
  monitored_ = Utilities::substituteEnvVars(name_.c_str(), meta ? meta->getSubnodeType() : nullptr,
                                            subnode_key, false);
  object_status_ = snmpTrapReceiverStatus();
  error_code_ = snmpTrapReceiverErrorCode();
}

SNMPEventQueryClass::~SNMPEventQueryClass() {
  stopReceiving();
  clearResultSet();
}

void SNMPEventQueryClass::stopReceiving() {
  if (started_receiver_) snmpStopTrapReceiver();
}

void SNMPEventQueryClass::printResults() {
  GNX_TRACE_BLOCK();
  if (GNX_TRACE_ON(trace::kDetail)) {
    GNX_TRACE(trace::kDetail, "Instances and Values for SNMP class");
    printResultInstances();
  }
}

ZJClientClass* SNMPEventQueryClass::subnodeCopy(const char* subnode_key, void*) {
  return new SNMPEventQueryClass(*this, subnode_key);
}

int32_t SNMPEventQueryClass::getPerfObjectStatus() {
  return snmpTrapReceiverStatus() == 1 ? 1 : object_status_;
}

int32_t SNMPEventQueryClass::getPerfErrorCode() {
  return snmpTrapReceiverStatus() == 1 ? snmpTrapReceiverErrorCode() : error_code_;
}

void SNMPEventQueryClass::addMetricObject(Metric* metric) { addMetric(metric); }

bool matchSubnodeAddress(const SNMPEventQueryClass& event_class, const char* sender_numeric,
                         const char* subnode_key) {
  GNX_TRACE_BLOCK();
  if (!event_class.matchesAddress()) {
    GNX_TRACE(trace::kDetail, "Not matching on addresses");
    return true;
  }
  const AttributeGroupMeta* meta = event_class.getAttributeGroupMeta();
  const std::optional<std::string> host = getSubnodeConfigurationProperty(
      "SNMP_HOST", meta ? meta->getSubnodeType() : nullptr, subnode_key);
  if (!host || host->empty()) {
    GNX_TRACE(trace::kError, "The SNMP Hostname is not configured");
    return false;
  }
  const char* resolved = snmp_resolve_to_string(host->c_str());
  if (resolved && sender_numeric && std::strcmp(resolved, sender_numeric) == 0) {
    GNX_TRACE(trace::kError, "Found a match for address %s on subnode %s", sender_numeric,
              subnode_key ? subnode_key : "");
    return true;
  }
  GNX_TRACE(trace::kError, "The SNMP Hostname lookup failed");
  return false;
}

MatchedEventClass getMatchingEventClass(const char* enterprise, int32_t generic, int32_t specific,
                                        const char* sender_numeric) {
  GNX_TRACE_BLOCK();
  auto event_classes = [](auto&& visit) {
    // The receiver runs while the definition is still being read: the list is copied.
    for (ZJClientClass* q : globalQueryClassList().snapshot()) {
      auto* candidate = dynamic_cast<SNMPEventQueryClass*>(q);
      if (!candidate || candidate->getObjectType() != SNMPEventQueryClass::kObjectType) continue;
      if (SNMPEventQueryClass* found = visit(candidate)) return found;
    }
    return static_cast<SNMPEventQueryClass*>(nullptr);
  };
  auto has_subnode_type = [](const SNMPEventQueryClass* c) {
    const AttributeGroupMeta* meta = c->getAttributeGroupMeta();
    return meta && meta->getSubnodeType() && *meta->getSubnodeType();
  };
  // Subnode copies first: a notification from a subnode's agent is that subnode's.
  SNMPEventQueryClass* found = event_classes([&](SNMPEventQueryClass* c) -> SNMPEventQueryClass* {
    if (!has_subnode_type(c)) return nullptr;
    SubnodeManager& subnodes = SubnodeManager::getSubnodeManager();
    subnodes.acquireLock();
    const std::vector<ZJClientClass*> copies =
        subnodes.getAllSubnodeQueryClasses(c->getAttributeGroupMeta());
    SNMPEventQueryClass* match = nullptr;
    if (copies.empty()) {
      GNX_TRACE(trace::kDetail, "No subnode instances found for group %s", c->getAttributeGroup());
    }
    for (ZJClientClass* copy : copies) {
      auto* event_copy = dynamic_cast<SNMPEventQueryClass*>(copy);
      if (event_copy &&
          matchEventClassOID(enterprise, generic, specific, event_copy->monitored().c_str()) &&
          matchSubnodeAddress(*event_copy, sender_numeric, event_copy->getSubnodeKey())) {
        match = event_copy;
        // Before the lock goes: a removal of the subnode may follow at once.
        match->holdForSample();
        break;
      }
    }
    subnodes.releaseLock();
    return match;
  });
  if (found) return MatchedEventClass(found, true);
  // The groups of the agent's own list live as long as the agent.
  return MatchedEventClass(
      event_classes([&](SNMPEventQueryClass* c) -> SNMPEventQueryClass* {
        if (has_subnode_type(c)) return nullptr;
        return matchEventClassOID(enterprise, generic, specific, c->monitored().c_str()) ? c
                                                                                         : nullptr;
      }),
      false);
}

std::unique_ptr<ResultInstance> createResultInstance(const SNMPEventQueryClass& event_class,
                                                     const char* sender, const char* enterprise,
                                                     int32_t generic, int32_t specific,
                                                     const snmpBinding* bindings, uint32_t count) {
  GNX_TRACE_BLOCK();
  const std::optional<TrapSpec> spec = locateTrapSpec(enterprise, generic, specific);
  auto row = std::make_unique<ResultInstance>("", event_class.getMetricCount());
  for (ListCursor c = event_class.getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* metric = static_cast<Metric*>(c.getCurrentElement());
    auto* snmp = dynamic_cast<SNMPQueryMetric*>(metric);
    if (!snmp || !snmp->getOID()) continue;
    const std::string key = snmp->getOID();
    auto text = [&](const std::string& value) {
      return std::make_unique<ResultMetric>(metric, value.c_str());
    };
    std::unique_ptr<ResultMetric> value;
    if (key == "enterprise") {
      value = text(enterprise ? enterprise : "");
    } else if (key == "address") {
      value = text(sender ? sender : "");
    } else if (key == "generic") {
      value = std::make_unique<ResultMetric>(metric, generic);
    } else if (key == "specific") {
      value = std::make_unique<ResultMetric>(metric, specific);
    } else if (key == "alert") {
      value = text(spec ? spec->name : "");
    } else if (key == "category") {
      value = text(spec ? spec->category : "");
    } else if (key == "description") {
      value = spec ? text(spec->description.empty() ? "No value" : spec->description) : text("");
    } else if (key == "enterprise_name") {
      value = text(spec ? spec->enterpriseName : "");
    } else if (key == "severity") {
      value = text(spec ? spec->severity : "");
    } else if (key == "status") {
      value = text(spec ? spec->status : "");
    } else if (key == "type") {
      value = text(spec ? spec->source : "");
    } else if (key == "varbinds") {
      const std::optional<std::string> all = getVarBindsString(bindings, count);
      value = std::make_unique<ResultMetric>(metric, all ? all->c_str() : nullptr);
    } else {
      const snmpContainer* found = nullptr;
      for (uint32_t i = 0; i < count && !found; ++i) {
        if (Dotted(bindings[i].oid).rfind(key, 0) == 0) found = bindings[i].value;
      }
      if (!found) {
        GNX_TRACE(trace::kDetail, "Metric oid not found in varbind list %s", key.c_str());
        value = metric->getRawMetricType() == STRING_DATA
                    ? text("")
                    : std::make_unique<ResultMetric>(metric, int32_t{-1});
      } else if (metric->getRawMetricType() == STRING_DATA) {
        const uint8_t t = found->smi_type;
        if (t != SNMP_TYPE_OCTET_STRING && t != SNMP_TYPE_OID && t != SNMP_TYPE_IPADDRESS) {
          GNX_TRACE(trace::kDetail, "SMI type %s is not handled by this provider",
                    metric->getMetricName());
        }
        value = text(notificationValueText(found));
      } else {
        value = Numeric(metric, found);
      }
    }
    row->addMetric(std::move(value));
  }
  return row;
}

std::string formatSenderAddress(const snmpTransportAddress& address) {
  static std::mutex lock;
  static std::deque<CachedName> cache;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> hold(lock);
    for (const CachedName& c : cache) {
      if (snmp_address_equal(&c.address, &address) == 1 && now - c.when < kNameCacheAge)
        return c.name;
    }
  }
  sockaddr_storage s{};
  socklen_t length = 0;
  if (address.family == SNMP_FAMILY_IPV4) {
    auto* in = reinterpret_cast<sockaddr_in*>(&s);
    in->sin_family = AF_INET;
    std::memcpy(&in->sin_addr, address.address, 4);
    length = sizeof *in;
  } else if (address.family == SNMP_FAMILY_IPV6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&s);
    in6->sin6_family = AF_INET6;
    std::memcpy(&in6->sin6_addr, address.address, 16);
    length = sizeof *in6;
  } else {
    return snmp_address_to_string(&address);
  }
  char host[NI_MAXHOST] = "";
  std::string name = "<unknown>";
  const int rc = getnameinfo(reinterpret_cast<sockaddr*>(&s), length, host, sizeof host, nullptr, 0,
                             NI_NAMEREQD | NI_NOFQDN);
  if (rc == 0) {
    name = host;
  } else if (rc == EAI_NONAME) {
    name = snmp_address_to_string(&address);
  }
  std::lock_guard<std::mutex> hold(lock);
  if (cache.size() >= kNameCacheMax) cache.pop_front();
  cache.push_back({address, name, now});
  return name;
}

}  // namespace gnxhost
