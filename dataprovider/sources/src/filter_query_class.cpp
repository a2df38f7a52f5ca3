#include "gnxhost_sources/filter_query_class.h"

#include "gnxhost_host/subnode_manager.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/trace.h"
#include "qfn/settings.h"

namespace gnxhost {

namespace {

constexpr qfn::TextSetting kFilterUsesPool{
    "GNX_FILTER_CLASS_USE_THREAD_POOL", nullptr,
    "filters may collect on the thread pool when it begins with Y"};

bool filtersUsePool() {
  const char* value = qfn::ReadSetting(kFilterUsesPool);
  return value != nullptr && (value[0] == 'y' || value[0] == 'Y');
}

}  // namespace

FilterQueryClass::FilterQueryClass(const char* application, const char* group,
                                   const char* raw_group, const char* filter)
    : ResultsManager(application, group, kObjectType),
      raw_group_(raw_group != nullptr ? raw_group : ""),
      filter_(filter != nullptr ? filter : "") {
  GNX_TRACE_FUNCTION();
  GNX_TRACE(trace::kState, "Creating filter query class for group %s with filter %s",
            raw_group_.c_str(), filter_.c_str());
  expression_ = std::make_unique<FilterExpression>(filter_);
  if (!expression_->isValid()) {
    status_ = 1;
    error_ = kFilterSyntaxError;
  }
  setUseThreadPool(filtersUsePool());
}

FilterQueryClass::FilterQueryClass(const FilterQueryClass& source, const char* subnode_key)
    : ResultsManager(source, subnode_key), raw_group_(source.raw_group_), filter_(source.filter_) {
  GNX_TRACE_FUNCTION();
  GNX_TRACE(trace::kState, "Creating subnode filter query class for group %s with filter %s",
            raw_group_.c_str(), filter_.c_str());
  expression_ = std::make_unique<FilterExpression>(filter_);
  if (!expression_->isValid()) {
    status_ = 1;
    error_ = kFilterSyntaxError;
  }
  setUseThreadPool(source.getUseThreadPool());
}

FilterQueryClass::~FilterQueryClass() { clearResultSet(); }

ZJClientClass* FilterQueryClass::subnodeCopy(const char* subnode_key, void*) {
  return new FilterQueryClass(*this, subnode_key);
}

void* FilterQueryClass::getQueryReferences() {
  std::lock_guard<std::mutex> hold(lock_);
  if (raw_ == nullptr) return nullptr;
  auto* refs = new PtrVector();
  refs->add(static_cast<ZJClientClass*>(raw_));
  return refs;
}

void FilterQueryClass::printResults() {
  GNX_TRACE_BLOCK();
  if (!GNX_TRACE_ON(trace::kDetail)) return;
  GNX_TRACE_ALWAYS("Instances and Values for Filter class");
  printResultInstances();
}

bool FilterQueryClass::matchesExpression(const ResultInstance& row) {
  int32_t error = error_;
  bool passes = expression_->evaluate(&row, &error);
  error_ = error;
  if (error == kFilterSyntaxError) status_ = 1;
  return passes;
}

ZJClientClass* FilterQueryClass::getRawAttributeGroup() {
  GNX_TRACE_FUNCTION();
  const AttributeGroupMeta* own = getAttributeGroupMeta();
  if (own != nullptr && own->getSubnodeType() != nullptr) {
    SubnodeManager& subnodes = SubnodeManager::getSubnodeManager();
    subnodes.acquireLock();
    std::vector<ZJClientClass*> copies = subnodes.getAllSubnodeQueryClasses(raw_group_.c_str());
    ZJClientClass* found = nullptr;
    if (copies.empty()) GNX_TRACE(trace::kDetail, "No subnode queries for %s", raw_group_.c_str());
    for (ZJClientClass* copy : copies) {
      const AttributeGroupMeta* meta = copy->getAttributeGroupMeta();
      const char* key = copy->getSubnodeKey();
      if (meta != nullptr && meta->getSubnodeType() != nullptr &&
          std::string(meta->getSubnodeType()) == own->getSubnodeType() && key != nullptr &&
          getSubnodeKey() != nullptr && std::string(key) == getSubnodeKey()) {
        GNX_TRACE(trace::kDetail, "Found query for attribute group %s with subnode %s/%s",
                  raw_group_.c_str(), meta->getSubnodeType(), key);
        found = copy;
        break;
      }
      GNX_TRACE(trace::kDetail, "Ignoring query for attribute group %s with subnode %s",
                raw_group_.c_str(), key != nullptr ? key : "");
    }
    subnodes.releaseLock();
    if (found != nullptr) return found;
  }
  for (ListCursor c = globalQueryClassList().getClientClassCursor(); c.hasMoreElements();
       c.setToNext()) {
    auto* q = static_cast<ZJClientClass*>(c.getCurrentElement());
    const AttributeGroupMeta* meta = q->getAttributeGroupMeta();
    if ((meta == nullptr || meta->getSubnodeType() == nullptr) && q->getSubnodeKey() == nullptr &&
        raw_group_ == q->getAttributeGroup()) {
      GNX_TRACE(trace::kDetail, "Found query for attribute group %s", raw_group_.c_str());
      return q;
    }
  }
  return nullptr;
}

void FilterQueryClass::internalCollectData(void* context) {
  GNX_TRACE_FUNCTION();
  if (!expression_->isValid()) {
    status_ = 1;
    error_ = kFilterSyntaxError;
    GNX_TRACE(
        trace::kError,
        "FilterQueryClass::internalCollectData() called with null parse tree, can't do anything.");
    return;
  }
  ResultsManager* raw;
  {
    std::lock_guard<std::mutex> hold(lock_);
    raw = raw_;
  }
  if (raw == nullptr) {
    // Looked up outside the filter's lock: the lookup takes the subnode manager's lock,
    // which comes first.
    raw = dynamic_cast<ResultsManager*>(getRawAttributeGroup());
    std::lock_guard<std::mutex> hold(lock_);
    raw_ = raw;
  }
  if (raw == nullptr) {
    GNX_TRACE(trace::kError, "Could not find query object for attribute group %s",
              raw_group_.c_str());
    status_ = 1;
    error_ = kObjectNotFound;
    return;
  }
  raw->collectDataIfNeeded(context);
  std::vector<Metric*> plain;
  for (PtrVectorIterator m = getMetricDefinitions(); m.hasMoreElements();) {
    auto* metric = static_cast<Metric*>(m.getNextElement());
    if (!metric->isDerived()) plain.push_back(metric);
  }
  raw->acquireResultsLock();
  for (ListCursor c = raw->getResultInstanceCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* source = static_cast<ResultInstance*>(c.getCurrentElement());
    if (!matchesExpression(*source)) {
      GNX_TRACE(trace::kDetail, "Instance %s does not match filter %s, ignoring",
                source->getInstanceName(), filter_.c_str());
      continue;
    }
    auto row = std::make_unique<ResultInstance>("", static_cast<int32_t>(plain.size()));
    for (Metric* metric : plain) {
      auto* filtered = dynamic_cast<FilterQueryMetric*>(metric);
      const char* raw_name = filtered != nullptr ? filtered->getRawMetricName() : nullptr;
      if (raw_name == nullptr) {
        GNX_TRACE(trace::kError, "Metric %s has NULL raw class metric name!", metric->getName());
        continue;
      }
      const ResultMetric* value = source->getResultMetric(raw_name);
      if (value == nullptr) {
        GNX_TRACE(trace::kDetail, "Metric %s not found in results for instance %s", raw_name,
                  source->getInstanceName());
        continue;
      }
      std::unique_ptr<ResultMetric> copy =
          value->getDeepCopy(metric->getMetricName(), metric->getName());
      copy->setIsKey(metric->getIsKey());
      row->addMetric(std::move(copy));
    }
    if (row->getActualMetricCount() != row->getExpectedMetricCount()) {
      GNX_TRACE(trace::kError, "Missing metrics. Skipping row. expected %d tokens, parsed %d.",
                row->getExpectedMetricCount(), row->getActualMetricCount());
      continue;
    }
    addResultInstance(std::move(row));
  }
  raw->releaseResultsLock();
}

}  // namespace gnxhost
