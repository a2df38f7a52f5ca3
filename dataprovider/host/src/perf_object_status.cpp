// The performance-object status table.
#include "gnxhost_host/perf_object_status.h"

#include <cmath>
#include <cstring>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"

namespace gnxhost {

namespace {

constexpr const char* kErrorNames[] = {
    "OBJECT_ACTIVE", "GENERIC_ERROR", "OBJECT_NOT_FOUND", "COUNTER_NOT_FOUND", "NAMESPACE_ERROR",
    "OBJECT_CURRENTLY_UNAVAILABLE", "COM_LIBRARY_INIT_FAILURE", "SECURITY_INIT_FAILURE",
    "IWBEM_LOCATOR_FAILURE", "PROXY_SECURITY_FAILURE", "NO_INSTANCES_RETURNED", "ASSOCIATOR_QUERY_FAILED",
    "REFERENCE_QUERY_FAILED", "NO_RESPONSE_RECEIVED", "CANNOT_FIND_JOINED_QUERY",
    "CANNOT_FIND_JOIN_ATTRIBUTE_IN_QUERY_1_RESULTS", "CANNOT_FIND_JOIN_ATTRIBUTE_IN_QUERY_2_RESULTS",
    "QUERY_1_NOT_A_SINGLETON", "QUERY_2_NOT_A_SINGLETON", "NO_INSTANCES_RETURNED_IN_QUERY_1",
    "NO_INSTANCES_RETURNED_IN_QUERY_2", "CANNOT_FIND_ROLLUP_AG", "CANNOT_FIND_ROLLUP_ATTRIBUTE",
    "FILE_OFFLINE", "NO_HOSTNAME", "MISSING_LIBRARY", "ATTRIBUTE_COUNT_MISMATCH", "ATTRIBUTE_NAME_MISMATCH",
    "GNEXA_NOT_STARTED", "CALLBACK_REGISTRATION_ERROR", "MDL_LOAD_ERROR", "AUTHENTICATION_FAILED",
    "HOST_NAME_RESOLUTION_FAILED", "SUBNODE_UNAVAILABLE", "SUBNODE_NOT_FOUND_IN_CONFIG", "ATTRIBUTE_ERROR",
    "CLASSPATH_ERROR", "CONNECTION_FAILURE", "FILTER_SYNTAX_ERROR", "FILE_NAME_MISSING", "SQL_QUERY_ERROR",
    "SQL_FILTER_QUERY_ERROR", "SQL_DB_QUERY_ERROR", "SQL_DB_FILTER_QUERY_ERROR", "PORT_OPEN_FAILED",
    "ACCESS_DENIED", "TIMEOUT", "NOT_IMPLEMENTED", "REQUESTED_A_BAD_VALUE", "RESPONSE_TOO_BIG",
    "GENERAL_RESPONSE_ERROR", "SCRIPT_NONZERO_RETURN", "SCRIPT_NOT_FOUND", "SCRIPT_LAUNCH_ERROR",
    "CONF_FILE_DOES_NOT_EXIST", "CONF_FILE_ACCESS_DENIED", "INVALID_CONF_FILE", "OVX_INITIALIZATION_FAILED",
    "CANNOT_OPEN_FORMAT_FILE", "FORMAT_FILE_SYNTAX_ERROR",
};
static_assert(sizeof(kErrorNames) / sizeof(kErrorNames[0]) == 60);

enum class Value { kGroup, kObject, kType, kStatus, kError, kStart, kEnd, kDuration, kAverage, kRefresh,
                   kCollections, kHits, kMisses, kHitPercent, kSkipped };

struct StatusColumn {
  const char* name;
  const char* code;
  int32_t raw_type;
  int32_t size;
  Value value;
};

constexpr StatusColumn kColumns[] = {
    {"Query_Name", "ATTRGRP", 1, 100, Value::kGroup},
    {"Object_Name", "OBJNAME", 1, 100, Value::kObject},
    {"Object_Type", "OBJTYPE", 0, 4, Value::kType},
    {"Object_Status", "OBJSTTS", 0, 4, Value::kStatus},
    {"Error_Code", "ERRCODE", 0, 4, Value::kError},
    {"Last_Collection_Start", "COLSTRT", 1, 16, Value::kStart},
    {"Last_Collection_Finished", "COLFINI", 1, 16, Value::kEnd},
    {"Last_Collection_Duration", "COLDURA", 0, 4, Value::kDuration},
    {"Average_Collection_Duration", "COLAVGD", 0, 4, Value::kAverage},
    {"Refresh_Interval", "REFRINT", 0, 4, Value::kRefresh},
    {"Number_of_Collections", "NUMCOLL", 0, 4, Value::kCollections},
    {"Cache_Hits", "CACHEHT", 0, 4, Value::kHits},
    {"Cache_Misses", "CACHEMS", 0, 4, Value::kMisses},
    {"Cache_Hit_Percent", "CACHPCT", 0, 4, Value::kHitPercent},
    {"Intervals_Skipped", "INTSKIP", 0, 4, Value::kSkipped},
};

const StatusColumn* columnNamed(const char* name) {
  for (const StatusColumn& c : kColumns)
    if (name != nullptr && std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

int32_t hundredths(double seconds) {
  double t = std::trunc(seconds * 100);
  return t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : static_cast<int32_t>(t);
}

std::unique_ptr<UTF8String> utf8(const char* text) {
  auto s = std::make_unique<UTF8String>();
  s->initFromUTF8String(text != nullptr ? text : "");
  return s;
}

}  // namespace

const char* perfErrorCodeName(int32_t code) {
  return code >= 0 && code < 60 ? kErrorNames[code] : nullptr;
}

PerfObjectStatus::PerfObjectStatus(const char* application, const char* table, ZJClientClassList*,
                                   AttributeGroupMeta* meta)
    : ResultsManager(application, table, kStatusTableObjectType) {
  setUseThreadPool(false);
  bool first = true;
  for (const StatusColumn& c : kColumns) {
    if (meta == nullptr || meta->findAttribute(c.code) == nullptr) continue;
    auto* metric = new Metric();
    metric->setPortavaName(c.name);
    metric->setMetricName(c.name);
    metric->setRawMetricType(c.raw_type);
    metric->setSize(c.size);
    metric->setIsKey(first);
    first = false;
    addMetric(metric);  // the group's metric list owns it
  }
}

PerfObjectStatus::PerfObjectStatus(const PerfObjectStatus& source, const char* subnode_key, ZJClientClassList*)
    : ResultsManager(source, subnode_key) {
  setUseThreadPool(false);
}

ZJClientClass* PerfObjectStatus::subnodeCopy(const char* subnode_key, void* subnode_list) {
  return new PerfObjectStatus(*this, subnode_key, static_cast<ZJClientClassList*>(subnode_list));
}

void PerfObjectStatus::printResults() {
  GNX_TRACE_BLOCK();
  if (!GNX_TRACE_ON(trace::kState)) return;
  GNX_TRACE_ALWAYS("Instances and Values for Performance_Object_Status class");
  printResultInstances();
}

void PerfObjectStatus::internalCollectData(void*) {
  RAS1_DECLARE("GNX");
  GNX_TRACE(trace::kFlow, "PerfObjectStatus::collectData");
  auto report = [this](ZJClientClass* q) {
    AttributeGroupMeta* m = q->getAttributeGroupMeta();
    if (m != nullptr && m->getSubnodeType() != nullptr && q->getSubnodeKey() == nullptr) return;
    int32_t type = q->getObjectType();
    if (type == 20 || type == 21 || type == 22) return;
    addRow(q);
  };
  if (getSubnodeKey() != nullptr) {
    AttributeGroupMeta* meta = getAttributeGroupMeta();
    neighbours().forEachSubnodeQueryClass(meta ? meta->getApplicationName() : getApplicationName(),
                                          getSubnodeKey(), meta ? meta->getSubnodeType() : nullptr, report);
  } else {
    ZJClientClassList& list = reported_ != nullptr ? *reported_ : globalQueryClassList();
    for (ListCursor c = list.getClientClassCursor(); c.hasMoreElements(); c.setToNext())
      report(static_cast<ZJClientClass*>(c.getCurrentElement()));
  }
  printResults();
}

void PerfObjectStatus::addRow(ZJClientClass* q) {
  GNX_TRACE_BLOCK();
  auto row = std::make_unique<ResultInstance>(q->getAttributeGroup(), getMetricCount());
  CollectionStatistics s = q->getCollectionStatistics();
  auto* rm = dynamic_cast<ResultsManager*>(q);
  for (ListCursor c = getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* metric = static_cast<Metric*>(c.getCurrentElement());
    GNX_TRACE(trace::kDetail, "Dealing with metric %s", metric->getName());
    const StatusColumn* column = columnNamed(metric->getName());
    if (column == nullptr) continue;
    char stamp[17];
    std::unique_ptr<ResultMetric> value;
    int32_t number = 0;
    switch (column->value) {
      case Value::kGroup: value = std::make_unique<ResultMetric>(metric, utf8(q->getAttributeGroup())); break;
      case Value::kObject:
        value = std::make_unique<ResultMetric>(metric, utf8(rm ? rm->getPerfObjectName() : q->getAttributeGroup()));
        break;
      case Value::kStart:
        getTimeStamp(s.last_start.seconds, stamp);
        value = std::make_unique<ResultMetric>(metric, static_cast<const char*>(stamp));
        break;
      case Value::kEnd:
        getTimeStamp(s.last_end.seconds, stamp);
        value = std::make_unique<ResultMetric>(metric, static_cast<const char*>(stamp));
        break;
      case Value::kType: number = q->getObjectType(); break;
      case Value::kStatus: number = rm ? rm->getPerfObjectStatus() : 0; break;
      case Value::kError: number = rm ? rm->getPerfErrorCode() : 0; break;
      case Value::kDuration: number = hundredths(s.last_duration); break;
      case Value::kAverage: number = hundredths(s.average_duration); break;
      case Value::kRefresh: number = q->getRefreshInterval(); break;
      case Value::kCollections: number = s.collections; break;
      case Value::kHits: number = s.cache_hits; break;
      case Value::kMisses: number = s.cache_misses; break;
      case Value::kHitPercent: {
        int64_t total = static_cast<int64_t>(s.cache_hits) + s.cache_misses;
        number = total == 0 ? 0 : static_cast<int32_t>(static_cast<int64_t>(s.cache_hits) * 10000 / total);
        break;
      }
      case Value::kSkipped: number = s.intervals_skipped; break;
    }
    if (!value) value = std::make_unique<ResultMetric>(metric, number);
    row->addMetric(std::move(value));
  }
  addResultInstance(std::move(row));
}

}  // namespace gnxhost
