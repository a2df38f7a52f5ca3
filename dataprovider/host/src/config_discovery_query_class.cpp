#include "gnxhost_host/config_discovery_query_class.h"

#include <cstring>
#include <memory>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/trace.h"
#include "qfn/settings.h"

namespace gnxhost {
namespace {

constexpr qfn::TextSetting kProductCode{
    "XDP_PRODUCT_CODE", nullptr, "product code whose configured subnode instances are discovered"};

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// The value a text attribute of a discovery row gets, by the attribute's name.
const char* discoveryValue(const char* metric_name, const std::string& key, const std::string& type,
                           const std::string& affinity) {
  if (std::strcmp(metric_name, "Subnode_Affinity") == 0) return affinity.c_str();
  if (std::strcmp(metric_name, "Subnode_Type") == 0) return type.c_str();
  if (std::strcmp(metric_name, "Subnode_Resource_Name") == 0 ||
      std::strcmp(metric_name, "Subnode_Key") == 0 || std::strcmp(metric_name, "Subnode_MSN") == 0)
    return key.c_str();
  if (std::strcmp(metric_name, "Subnode_Version") == 0)
    return applicationSettings().agent_version.c_str();
  return "";
}

}  // namespace

ConfigDiscoveryQueryClass::ConfigDiscoveryQueryClass(const char* application, const char* group,
                                                     const char* subnode_type,
                                                     const char* subnode_affinity)
    : ResultsManager(application, group, kObjectType),
      subnode_type_(orEmpty(subnode_type)),
      subnode_affinity_(orEmpty(subnode_affinity)),
      group_(orEmpty(group)) {
  GNX_TRACE_FUNCTION();
  if (const char* product = qfn::ReadSetting(kProductCode); product != nullptr) {
    product_code_ = product;
    GNX_TRACE(trace::kState, "Discovery group %s collecting subnodes with type %s, pc %s",
              group_.c_str(), subnode_type_.c_str(), product);
  } else {
    GNX_TRACE(trace::kError,
              "XDP_PRODUCT_CODE not set in environment-- unable to collect subnode discovery data "
              "from config");
  }
}

void ConfigDiscoveryQueryClass::printResults() {
  GNX_TRACE_BLOCK();
  if (!GNX_TRACE_ON(trace::kState)) return;
  GNX_TRACE_ALWAYS("Instances and Values for ConfigDiscovery class");
  printResultInstances();
}

void ConfigDiscoveryQueryClass::refreshSnodesFromConfig() {
  GNX_TRACE_BLOCK();
  instance_keys_ = getSubnodeKeys(subnode_type_.c_str());
}

void ConfigDiscoveryQueryClass::internalCollectData(void*) {
  GNX_TRACE_FUNCTION();
  refreshSnodesFromConfig();
  if (instance_keys_.empty()) {
    error_ = NO_INSTANCES_RETURNED;
    return;
  }
  // A collection that finds instances again clears the code of one that found none.
  error_ = OBJECT_ACTIVE;
  for (const std::string& key : instance_keys_) {
    auto row = std::make_unique<ResultInstance>("", getMetricCount());
    for (ListCursor c = getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
      auto* metric = static_cast<Metric*>(c.getCurrentElement());
      GNX_TRACE(trace::kDetail, "Dealing with metric %s", metric->getName());
      if (metric->isDerived()) continue;
      GNX_TRACE(trace::kDetail, "metric %s is a RAW metric", metric->getName());
      if (metric->getRawMetricType() != STRING_DATA) {
        GNX_TRACE(trace::kError,
                  "Ignoring non-STRING_DATA metric %s found in Config Discovery class",
                  metric->getName());
        continue;
      }
      row->addMetric(std::make_unique<ResultMetric>(
          metric,
          discoveryValue(orEmpty(metric->getName()), key, subnode_type_, subnode_affinity_)));
    }
    if (row->getActualMetricCount() == row->getExpectedMetricCount()) {
      addResultInstance(std::move(row));
    } else {
      GNX_TRACE(trace::kError, "Missing metrics. Skipping row. expected %d tokens, parsed %d.",
                row->getExpectedMetricCount(), row->getActualMetricCount());
    }
  }
  printResults();
}

}  // namespace gnxhost
