// Answers of the polling source: whether a binding continues the walk, the row it makes,
// the table index values its identifier carries and the values converted to the
// attributes' types. Runs on the manager's receiver thread.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "gnxhost_manager/snmp_mgr_pdu.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_snmp_polling/snmp_query_class.h"

namespace gnxhost {
namespace {

// Turns the answer to one GetNext request into one result row, or into a status that ends the
// walk. The handler first rules out a timeout, missing lists and an answer to another request,
// then lets match_oid_prefix judge the first column. Only after that are the table indexes
// decoded, the instance suffix stored and the attributes converted one by one. The suffix and the
// response result stay in the group, where the collecting thread reads them to choose its next
// step, so each path that has a group stores a result.
constexpr uint8_t kEndOfMibView = 0x82;
constexpr int32_t kNoSuchName = 2;

std::string OidText(const snmpContainer* oid) {
  char* text = oid ? snmp_oid_to_string(oid) : nullptr;
  // Copying into a std::string lets the engine's text be freed at once; a null identifier or a
  // failed rendering becomes an empty string.
  std::string out = text ? text : "";
  snmp_free_text(text);
  return out;
}

// Callers use this before they read size_in_use or the sub-identifiers, since a container of
// another kind does not hold an identifier.
bool IsOid(const snmpContainer* c) { return c && c->value_rep == SNMP_REP_OID; }

// True when the received identifier begins with every sub-identifier of the base.
bool Under(const snmpContainer* base, const snmpContainer* received) {
  return received->size_in_use >= base->size_in_use &&
         snmp_oid_compare(base, received, base->size_in_use) == 0;
}

// The cast comes before the shift because shifting a 32-bit word by 32 is undefined. A word of 1
// and a low of 2 give 4294967298.
uint64_t Counter64(const snmpValue& v) { return (static_cast<uint64_t>(v.word) << 32) | v.low; }

// The text of a STRING_DATA attribute from the binding's value record.
std::string TextValue(const snmpValue& v) {
  GNX_TRACE_BLOCK();
  char text[64];
  switch (v.type & 0xFF) {
    case SNMP_TYPE_INTEGER:
      std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(v.word));
      return text;
    case SNMP_TYPE_GAUGE32:
    case SNMP_TYPE_COUNTER32:
    case SNMP_MGR_TYPE_UINTEGER32:
      std::snprintf(text, sizeof text, "%u", v.word);
      return text;
    case SNMP_TYPE_OCTET_STRING:
    case SNMP_MGR_TYPE_BITS:
    case SNMP_TYPE_OPAQUE:
    case SNMP_MGR_TYPE_NSAP:
      // The length is taken from word, so the bytes need no terminator.
      return v.bytes ? std::string(reinterpret_cast<const char*>(v.bytes), v.word) : std::string();
    case SNMP_TYPE_OID: {
      std::string dotted;
      // Here word counts sub-identifiers, not bytes; the parts 1, 3 and 6 become "1.3.6", with no
      // dot before the first.
      for (uint32_t i = 0; i < v.word; ++i) {
        std::snprintf(text, sizeof text, i ? ".%u" : "%u", v.subids[i]);
        dotted += text;
      }
      return dotted;
    }
    case SNMP_TYPE_IPADDRESS:
      // The value record holds the engine's text of the four bytes.
      return v.bytes ? std::string(reinterpret_cast<const char*>(v.bytes), v.word) : std::string();
    case SNMP_TYPE_TIMETICKS: {
      std::string ticks = snmp_timeticks_to_string(v.word);
      return ticks.substr(0, 63);
    }
    case SNMP_TYPE_COUNTER64:
      std::snprintf(text, sizeof text, "%" PRIu64, Counter64(v));
      return text;
    default:
      GNX_TRACE(trace::kDetail, "other type Val=%s, type=%d\n", "No value",
                static_cast<int>(v.type & 0xFF));
      return "No value";
  }
}

std::unique_ptr<ResultMetric> NumericValue(const Metric* metric, const snmpValue& v) {
  GNX_TRACE_BLOCK();
  switch (v.type & 0xFF) {
    case SNMP_TYPE_INTEGER:
      return std::make_unique<ResultMetric>(metric, static_cast<int32_t>(v.word));
    case SNMP_TYPE_COUNTER32:
    case SNMP_TYPE_GAUGE32:
    case SNMP_TYPE_TIMETICKS:
      // Unsigned values are widened to 64 bits, so 4000000000 stays positive instead of turning
      // into a negative int32_t.
      return std::make_unique<ResultMetric>(metric, uint64_t{v.word});
    case SNMP_TYPE_COUNTER64:
      return std::make_unique<ResultMetric>(metric, Counter64(v));
    default:
      GNX_TRACE(trace::kDetail, "illegal numeric SMI type - %d - value for %s set to 0\n",
                static_cast<int>(v.type & 0xFF), metric->getName());
      // A type that is not handled above still yields a value, so the attribute keeps its place in
      // the row.
      return std::make_unique<ResultMetric>(metric, int32_t{0});
  }
}

// Stands in when an index or OID attribute got no value, so that one missing column does not cost
// the whole row.
std::unique_ptr<ResultMetric> DefaultValue(const Metric* metric) {
  GNX_TRACE_BLOCK();
  if (metric->getRawMetricType() == STRING_DATA) {
    GNX_TRACE(trace::kDetail, "No column value for %s, setting default string val",
              metric->getName());
    return std::make_unique<ResultMetric>(metric, "");
  }
  GNX_TRACE(trace::kDetail, "No column value for attribute %s, setting default int val",
            metric->getName());
  return std::make_unique<ResultMetric>(metric, int32_t{0});
}

// Reads what resolveIndexes left in the index, so it has to run before freeIndexes drops the
// strings. Any index other than an integer one is delivered as text, whatever the attribute's own
// type.
std::unique_ptr<ResultMetric> IndexValue(const Metric* metric, const SnmpIndex& index) {
  if (index.getType() != SNMP_INDEX_INTEGER) {
    return std::make_unique<ResultMetric>(metric,
                                          index.getStringVal() ? index.getStringVal() : "No value");
  }
  if (metric->getRawMetricType() == STRING_DATA) {
    char text[24];
    // The stored int32_t is turned back into unsigned first: a sub-identifier of 3000000000 was
    // kept as a negative number but prints as 3000000000.
    std::snprintf(text, sizeof text, "%lu",
                  static_cast<unsigned long>(static_cast<uint32_t>(index.getIntVal())));
    return std::make_unique<ResultMetric>(metric, text);
  }
  return std::make_unique<ResultMetric>(metric, index.getIntVal());
}

}  // namespace

int32_t match_oid_prefix(const snmpContainer* base, const snmpContainer* requested,
                         const snmpContainer* received, const snmpContainer* value,
                         int32_t errorStatus) {
  GNX_TRACE_BLOCK();
  // A container that is missing or is no identifier ends the walk, since there is nothing to
  // continue from.
  if (!IsOid(base) || !IsOid(requested) || !IsOid(received)) return -2;
  if (!Under(base, received)) {
    GNX_TRACE(trace::kDetail, "snmp_compare_oid_subids returned not equal");
    return -2;
  }
  // An agent marks the end of its data either with this value type or, in SNMPv1, with the
  // noSuchName status tested next; both are a normal end and not an error.
  if (value && value->smi_type == kEndOfMibView) {
    GNX_TRACE(trace::kDetail, "Done, received endOfMibView\n");
    return -2;
  }
  if (errorStatus == kNoSuchName) {
    GNX_TRACE(trace::kDetail, "Error status = SNMP_ERROR_noSuchName");
    return -2;
  }
  if (errorStatus != 0) {
    GNX_TRACE(trace::kDetail, "Error status %d != SNMP_ERROR_noError", errorStatus);
    return -1;
  }
  // GetNext must move forward. After a request for .2.7 an answer of .2.8 continues, but .2.7
  // again or .2.6 ends the walk, which would otherwise go round in circles.
  return snmp_oid_compare(received, requested, 0) > 0 ? 0 : -2;
}

std::optional<std::string> getInstanceString(const snmpContainer* base,
                                             const snmpContainer* received) {
  GNX_TRACE_BLOCK();
  if (!IsOid(base) || !IsOid(received)) return std::nullopt;
  if (!Under(base, received)) {
    GNX_TRACE(trace::kDetail, "snmp_compare_oid_subids returned not equal");
    return std::nullopt;
  }
  // An identifier equal to the base has no instance part, and without a suffix the collecting
  // thread sends no further request.
  if (received->size_in_use == base->size_in_use) return std::nullopt;
  const std::string whole = OidText(received), prefix = OidText(base);
  return whole.substr(prefix.size());
}

void resolveIndexes(SNMPQueryClass* group, const snmpContainer* base, const snmpVarBind* binding) {
  GNX_TRACE_BLOCK();
  if (!group || !IsOid(base) || !binding || !IsOid(binding->oid)) return;
  const snmpContainer* oid = binding->oid;
  const uint32_t* subids = snmp_words(oid);
  uint32_t position = base->size_in_use;
  const uint32_t end = oid->size_in_use;
  const int32_t count = group->indexCount();
  for (int32_t i = 0; i < count; ++i) {
    SnmpIndex& index = *group->getIndex(i);
    switch (index.getType()) {
      case SNMP_INDEX_INTEGER:
        if (position < end) {
          index.setIntVal(static_cast<int32_t>(subids[position++]));
        } else {
          index.setIntVal(0);
          GNX_TRACE(trace::kError, "Error obtaining int index %d rc=%d ", i, -1);
        }
        break;
      case SNMP_INDEX_IP_ADDRESS: {
        std::string text;
        bool valid = true;
        for (int part = 0; part < 4; ++part) {
          if (position >= end) {
            index.setIntVal(0);
            GNX_TRACE(trace::kError, "Error obtaining ipaddress index %d rc=%d ", i, -1);
            continue;
          }
          const uint32_t byte = subids[position++];
          valid = valid && byte <= 255;
          if (!text.empty()) text += ".";
          text += std::to_string(byte);
        }
        if (!valid || text.size() > 15) {
          // A sub-identifier above 255 is no address byte: no value rather than a wrong one.
          GNX_TRACE(trace::kError, "ip address translated incorrectly - index %d=%s", i,
                    text.c_str());
          index.setStringVal(nullptr);
        } else {
          index.setStringVal(text.c_str());
        }
        break;
      }
      case SNMP_INDEX_FIXED_STRING:
      case SNMP_INDEX_VARIABLE_STRING: {
        int64_t length = 0;
        if (index.getType() == SNMP_INDEX_FIXED_STRING) {
          // A fixed string has its length in the declaration, and no sub-identifier is spent on
          // it.
          length = index.getLen();
        } else if (i + 1 < count) {
          if (position >= end) {
            GNX_TRACE(trace::kError, "Error obtaining string length %d rc=%d ", i, -1);
            break;
          }
          // When another index follows, the first part is the length: .3.97.98.99.5 gives "abc"
          // and leaves 5 for the next index.
          length = subids[position++];
        } else {
          // The last index takes whatever remains, with no length part: .97.98 gives "ab".
          length = end - position;
        }
        if (length > static_cast<int64_t>(end - position)) {
          GNX_TRACE(trace::kError, " length %ld is longer than remaining oids ",
                    static_cast<long>(length));
          // Cutting the length to what is left keeps the loop below inside the identifier's parts.
          length = end - position;
        }
        if (length < 0) length = 0;
        std::string text;
        // Each sub-identifier carries one character, of which the low eight bits are kept.
        for (int64_t k = 0; k < length; ++k) text += static_cast<char>(subids[position++] & 0xFF);
        index.setStringVal(text.c_str());
        break;
      }
      default:
        GNX_TRACE(trace::kError, "Illegal index type: %d ", index.getType());
        break;
    }
  }
}

int32_t handle_snmp_response_async(uint32_t requestId, snmpVarBinds* varBinds,
                                   snmpDecodedPdu response, void* listener) {
  GNX_TRACE_BLOCK();
  if (!response) {
    GNX_TRACE(trace::kError, "ERROR: decoded PDU is null -- this is a timeout scenario");
    // A null response means that no answer came in time; the result is stored as well as returned
    // because the collecting thread reads it from the group.
    if (listener) static_cast<SNMPQueryClass*>(listener)->setLastResponseResult(-18);
    return -18;
  }
  if (!listener) {
    GNX_TRACE(trace::kError, "ERROR: callback argument is null");
    return -1;
  }
  auto* group = static_cast<SNMPQueryClass*>(listener);
  int32_t errorIndex = 0, errorStatus = 0;
  snmpGetErrorInfo(response, &errorIndex, &errorStatus);
  if (errorIndex != 0 || errorStatus != 0) {
    GNX_TRACE(trace::kDetail, "Error values: index=%d, status=%d", errorIndex, errorStatus);
    // The status is kept apart from the result: a failing answer is reported below as end of
    // table, and internalCollectData uses this status to tell a real error from a normal end.
    group->setLastErrorStatus(errorStatus);
  }
  int32_t result = 0;
  const snmpVarBinds* base = group->baseVarBinds();
  if (!varBinds || !base || base->count == 0) {
    GNX_TRACE(trace::kError, "ERROR: varBinds are null");
    result = -1;
  } else if (requestId != group->currentRequestId()) {
    GNX_TRACE(trace::kError, "ERROR: waiting for request id %d but received %d.",
              static_cast<int>(group->currentRequestId()), static_cast<int>(requestId));
    result = kSnmpOtherRequest;
  } else {
    snmpVarBind first{};
    const bool fetched = snmpGetVarBind(response, 0, &first) == 0;
    // With no requested binding this is null, which match_oid_prefix takes as the end of the walk.
    const snmpContainer* requested0 = varBinds->count ? varBinds->slots[0].oid : nullptr;
    // The first column alone decides whether there is a row, and both failing results, -2 and -1,
    // count as the end here.
    if (!fetched || match_oid_prefix(base->slots[0].oid, requested0, first.oid, first.value,
                                     errorStatus) != 0) {
      GNX_TRACE(trace::kDetail, "End of Table/Match");
      GNX_TRACE(trace::kDetail, "Base OID=%s, Requested OID=%s, Received OID=%s,",
                OidText(base->slots[0].oid).c_str(), OidText(requested0).c_str(),
                fetched ? OidText(first.oid).c_str() : "");
      result = kSnmpEndOfTable;
    } else {
      auto row = std::make_unique<ResultInstance>("", group->getMetricCount());
      resolveIndexes(group, base->slots[0].oid, &first);
      // The suffix of the first column is later appended to every column's OID, so it names the
      // row for the whole next request.
      group->setInstanceSuffix(getInstanceString(base->slots[0].oid, first.oid));
      // Counts OID attributes only, in the order in which the base and request lists were built.
      // For an index, OID A, a plain attribute and OID B, A reads binding 0 and B binding 1.
      int32_t k = 0;
      for (ListCursor c = group->getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
        auto* metric = static_cast<Metric*>(c.getCurrentElement());
        auto* snmp = dynamic_cast<SNMPQueryMetric*>(metric);
        std::unique_ptr<ResultMetric> value;
        if (snmp && snmp->isIndex()) {
          if (SnmpIndex* index = group->getIndex(snmp->getIndex())) {
            value = IndexValue(metric, *index);
          } else {
            GNX_TRACE(trace::kError, "No value in result for index %d, attr %s, setting default",
                      snmp->getIndex(), metric->getName());
          }
        } else if (snmp && snmp->getOID()) {
          snmpVarBind binding{};
          // The position moves on even if the fetch fails, so later columns still read their own
          // bindings.
          const int32_t at = k++;
          result = snmpGetVarBind(response, at, &binding);
          if (result != 0) {
            GNX_TRACE(trace::kError, "Failed to get requested varbind index : %d", at);
          } else if (static_cast<uint32_t>(at) < base->count &&
                     static_cast<uint32_t>(at) < varBinds->count &&
                     match_oid_prefix(base->slots[at].oid, varBinds->slots[at].oid, binding.oid,
                                      binding.value, errorStatus) == 0) {
            snmpValue record{};
            result = snmpGetValue(&binding, &record);
            if (result == 0) {
              value = metric->getRawMetricType() == STRING_DATA
                          ? std::make_unique<ResultMetric>(metric, TextValue(record).c_str())
                          : NumericValue(metric, record);
            }
            // Released whether or not the conversion worked, and only after the value has been
            // built from the record.
            snmpValueRelease(&record);
          }
        } else {
          continue;  // plain and derived attributes get no value from the answer
        }
        if (!value) value = DefaultValue(metric);
        row->addMetric(std::move(value));
      }
      // The row has its index values by now; dropping the strings keeps them from showing up in
      // the next row.
      group->freeIndexes();
      group->addResultInstance(std::move(row));
    }
  }
  group->setLastResponseResult(result);
  return result;
}

}  // namespace gnxhost
