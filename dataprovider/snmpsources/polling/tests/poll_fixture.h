// Polling groups and answers for the polling source's tests: groups of SNMP attributes
// built as the "snmp" element builds them, and Responses encoded by the engine and decoded
// by the manager, as the receiver thread hands them over.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost/configmap.h"
#include "gnxhost/result_instance.h"
#include "gnxhost/result_metric.h"
#include "gnxhost/snmp_message.h"
#include "gnxhost/snmp_mgr_pdu.h"
#include "gnxhost/snmp_query_class.h"

namespace gnxhost::test {

// The index field is read only when oid is null; it is then the position, from 0, of an entry in
// the index list given to Group.
struct Attribute {
  const char* name;
  int32_t raw_type;
  const char* oid;  // null for an index attribute
  int32_t index;
};

// Index positions follow the order of the list. With {{SNMP_INDEX_INTEGER, 0},
// {SNMP_INDEX_IP_ADDRESS, 0}} the address is position 1, so an attribute {"address", STRING_DATA,
// nullptr, 1} takes its value from it. Pass false as table for a scalar group, which needs no
// indexes.
inline std::unique_ptr<SNMPQueryClass> Group(
    const std::vector<Attribute>& attributes,
    const std::vector<std::pair<int32_t, int32_t>>& indexes = {}, bool table = true) {
  auto group = std::make_unique<SNMPQueryClass>("KXX", "TESTGROUP", "test object", table);
  int32_t n = 0;
  for (const auto& [type, length] : indexes)
    group->addIndex(std::make_unique<SnmpIndex>(n++, length, type));
  for (const Attribute& a : attributes) {
    // Allocated bare because the group takes ownership in addMetricObject.
    auto* metric = new SNMPQueryMetric();
    metric->setPortavaName(a.name);
    metric->setMetricName(a.name);
    metric->setRawMetricType(a.raw_type);
    if (a.oid) {
      metric->init(a.oid);
    } else {
      metric->init(a.index);
    }
    group->addMetricObject(metric);
  }
  return group;
}

// A value container of a type from its payload.
inline snmpContainer* Integer(int32_t v) {
  return snmp_create_value_container(&v, 4, SNMP_TYPE_INTEGER, 0);
}
inline snmpContainer* Unsigned(uint8_t type, uint32_t v) {
  return snmp_create_value_container(&v, 4, type, 0);
}
// The high word comes first: 4294967301, which is 2^32 + 5, is passed as (1, 5).
inline snmpContainer* Counter64(uint32_t high, uint32_t low) {
  const uint32_t words[2] = {high, low};
  return snmp_create_value_container(words, 8, SNMP_TYPE_COUNTER64, 0);
}
inline snmpContainer* Octets(uint8_t type, const std::string& bytes) {
  return snmp_create_value_container(bytes.data(), static_cast<uint32_t>(bytes.size()), type, 0);
}
inline snmpContainer* EndOfMibView() { return snmp_create_value_container(nullptr, 0, 0x82, 0); }

// The value pointer goes into the pdu that Response builds and frees, so a Binding serves for one
// Response only.
struct Binding {
  std::string oid;
  snmpContainer* value;  // taken
};

// An SNMPv2c Response with the bindings, as the manager decodes it.
inline snmpDecodedPdu Response(uint32_t id, int32_t errorStatus,
                               const std::vector<Binding>& bindings) {
  snmpPdu* pdu = snmp_alloc_pdu(SNMP_VERSION_2C, static_cast<uint32_t>(bindings.size()));
  pdu->type = SNMP_PDU_RESPONSE;
  pdu->request_id = id;
  pdu->error_status = errorStatus;
  // SNMP counts bindings from 1, so an error is blamed on the first binding; 0 goes with a
  // response that has no error.
  pdu->error_index = errorStatus ? 1 : 0;
  for (size_t i = 0; i < bindings.size(); ++i) {
    pdu->bindings[i].oid = snmp_create_oid_container(bindings[i].oid.c_str());
    pdu->bindings[i].value = bindings[i].value;
  }
  snmpMessage m{};
  snmp_init_message(&m);
  m.version = SNMP_VERSION_2C;
  // The message only points at this local array, which therefore has to outlive the encoding. The
  // length 6 leaves out the terminating zero.
  uint8_t community[] = "public";
  m.community = community;
  m.community_length = 6;
  m.pdu = pdu;
  m.pdu_type = SNMP_PDU_RESPONSE;
  std::vector<uint8_t> buffer(65536);
  snmpSendBuffer out{buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr, 0};
  const int32_t rc = snmp_encode_message(&out, &m);
  // Freed before the result is checked, so that a failed encoding releases the pdu too.
  snmp_free_pdu(pdu);
  if (rc != 0) return nullptr;
  // The message is taken from where the encoder says it starts, which need not be the beginning of
  // the buffer.
  std::vector<uint8_t> bytes(out.start, out.start + out.length);
  snmpEncodedPdu received{};
  received.bytes = bytes.data();
  received.length = static_cast<uint32_t>(bytes.size());
  // Starts as null, so a parse that stores nothing gives the caller null, as a failed encoding
  // does.
  snmpDecodedPdu decoded = nullptr;
  snmpParsePDU(&decoded, &received, nullptr);
  return decoded;
}

// The group's new rows as "name=value" texts, one vector per row.
inline std::vector<std::vector<std::string>> Rows(const SNMPQueryClass& group) {
  // Rows keep the order of the group's cursor, and values the order of the row's metrics. Tests
  // that compare without sorting therefore check the walk's order as well.
  std::vector<std::vector<std::string>> rows;
  for (ListCursor c = group.getNewResultInstanceCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* row = static_cast<ResultInstance*>(c.getCurrentElement());
    std::vector<std::string> values;
    for (const ResultMetric* v : row->getMetrics()) {
      std::string text = std::string(v->getName() ? v->getName() : "") + "=";
      // A string metric without a text shows as "(none)", which keeps it apart from an empty
      // string; a metric of none of these kinds leaves just "name=".
      if (v->isString()) {
        text += v->getStringValue() ? v->getStringValue() : "(none)";
      } else if (v->isNumber()) {
        text += std::to_string(v->getMetricValue());
      } else if (v->isNumber64()) {
        text += std::to_string(v->getMetricValue64());
      } else if (v->isNumberU64()) {
        text += std::to_string(v->getMetricValueU64());
      }
      values.push_back(text);
    }
    rows.push_back(values);
  }
  return rows;
}

// The configuration is one per process, so a value set by one test stays in force for the next
// until it is set again.
inline void SetProperty(const char* name, const char* value) {
  ConfigMap::instance().setConfigurationProperty(name, value);
}

}  // namespace gnxhost::test
