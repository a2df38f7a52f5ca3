/*
 * Condenses one attribute of a source group into a single row holding its minimum, maximum,
 * average, total and standard deviation. A collection finds the source class on first use, has it
 * collect, accumulates over its rows under their lock and then fills the definitions by name. The
 * source pointer is kept for later runs and is guarded by the rollup's own lock, which is not held
 * while the source is looked up or collected.
 */
#include "gnxhost_sources/rollup_class.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "gnxhost_host/subnode_manager.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/trace.h"

namespace gnxhost {

// description_ joins the two names, for example "Disk:Free", and reads members set just before it,
// so source_group_ and attribute_ must stay declared ahead of it.
RollupClass::RollupClass(const char* application, const char* group, const char* source_group,
                         const char* attribute)
    : ResultsManager(application, group, kObjectType),
      source_group_(source_group != nullptr ? source_group : ""),
      attribute_(attribute != nullptr ? attribute : ""),
      description_(source_group_ + ":" + attribute_) {
  setUseThreadPool(false);
}

// Only names are taken over, not the resolved source, so that a subnode's copy finds the source
// belonging to its own subnode.
RollupClass::RollupClass(const RollupClass& source, const char* subnode_key)
    : ResultsManager(source, subnode_key),
      source_group_(source.source_group_),
      attribute_(source.attribute_),
      description_(source.description_) {
  setUseThreadPool(false);
}

ZJClientClass* RollupClass::subnodeCopy(const char* subnode_key, void*) {
  return new RollupClass(*this, subnode_key);
}

// Returns null until a collection has resolved the source, and a new vector on each call after
// that.
void* RollupClass::getQueryReferences() {
  std::lock_guard<std::mutex> hold(lock_);
  if (source_ == nullptr) return nullptr;
  auto* refs = new PtrVector();
  refs->add(static_cast<ZJClientClass*>(source_));
  return refs;
}

void RollupClass::printResults() {
  GNX_TRACE_BLOCK();
  if (!GNX_TRACE_ON(trace::kDetail)) return;
  GNX_TRACE_ALWAYS("Instances and Values for class \"%s\"", getAttributeGroup());
  printResultInstances();
}

// Clamps to the 32-bit range and cuts the fraction toward zero: 3.9 gives 3, -3.9 gives -3, and
// 3000000000 gives 2147483647.
int32_t RollupClass::getIntFromDouble(const Metric& metric, double value) {
  GNX_TRACE_BLOCK();
  if (value > 2147483647.0) {
    // The value is limited before the cast for the trace, since converting a double beyond the
    // range of long long is undefined.
    GNX_TRACE(trace::kError, "Metric %s value %lld exceeds maximum for an integer",
              metric.getName(), static_cast<long long>(std::fmin(value, 9.2e18)));
    return INT32_MAX;
  }
  if (value < -2147483648.0) {
    GNX_TRACE(trace::kError, "Metric %s value %lld exceeds minimum for an integer",
              metric.getName(), static_cast<long long>(std::fmax(value, -9.2e18)));
    return INT32_MIN;
  }
  return static_cast<int32_t>(std::trunc(value));
}

// Returns the source class or null. A subnode's rollup looks for the class of the same subnode,
// using the global class as prototype to learn which group to ask for.
ResultsManager* RollupClass::resolveSource() {
  GNX_TRACE_BLOCK();
  ZJClientClass* found = nullptr;
  if (getSubnodeKey() == nullptr) {
    found = globalQueryClassList().getClientClass(source_group_.c_str());
  } else {
    ZJClientClass* prototype = globalQueryClassList().getClientClass(source_group_.c_str());
    if (prototype == nullptr) {
      GNX_TRACE(trace::kError, "Prototype for subnode %s query class %s lookup failed",
                getSubnodeKey(), source_group_.c_str());
      return nullptr;
    }
    SubnodeManager& subnodes = SubnodeManager::getSubnodeManager();
    subnodes.acquireLock();
    const AttributeGroupMeta* meta = prototype->getAttributeGroupMeta();
    found = meta != nullptr ? subnodes.getSubnodeQueryClassByKey(getSubnodeKey(), meta) : nullptr;
    subnodes.releaseLock();
    if (found == nullptr) {
      // The global class stands in when its group has no subnode type or it already has a subnode
      // key. In other cases a missing class stays null, so that another node's rows are not
      // summed.
      if (meta == nullptr || meta->getSubnodeType() == nullptr ||
          prototype->getSubnodeKey() != nullptr) {
        GNX_TRACE(trace::kState, "Using base class, not a subnode %s",
                  prototype->getAttributeGroup());
        found = prototype;
      } else {
        GNX_TRACE(
            trace::kError,
            "Prototype for subnode %s query class %s lookup failed probably during subnode remove",
            getSubnodeKey(), source_group_.c_str());
      }
    }
  }
  return dynamic_cast<ResultsManager*>(found);
}

namespace {

// A value as a double: 64-bit values exactly as converted, others by their 32-bit value.
double asDouble(const ResultMetric& value) {
  // The 64-bit kinds are tested first because the last line reads a 32-bit value. A double holds
  // integers exactly up to 2^53; larger ones are rounded.
  if (value.isNumber64()) return static_cast<double>(value.getMetricValue64());
  if (value.isNumberU64()) return static_cast<double>(value.getMetricValueU64());
  return static_cast<double>(value.getMetricValue());
}

}  // namespace

void RollupClass::internalCollectData(void* context) {
  GNX_TRACE_FUNCTION();
  if (disabled_) return;
  // The error describes one run and is cleared on each, while disabled_ lasts.
  error_ = 0;
  ResultsManager* source;
  {
    std::lock_guard<std::mutex> hold(lock_);
    source = source_;
  }
  if (source == nullptr) {
    // Resolved outside the rollup's lock: the subnode manager's lock comes first.
    source = resolveSource();
    std::lock_guard<std::mutex> hold(lock_);
    source_ = source;
  }
  if (source == nullptr) {
    error_ = kCannotFindRollupGroup;
    // A source that cannot be found stops all later runs at the test above.
    disabled_ = true;
    return;
  }
  // Done before the results lock is taken, as collecting may replace the rows that the loop reads.
  source->collectDataIfNeeded(context);
  double minimum = 0, maximum = 0, total = 0, squares = 0;
  int64_t n = 0;
  source->acquireResultsLock();
  for (ListCursor c = source->getResultInstanceCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* row = static_cast<ResultInstance*>(c.getCurrentElement());
    const ResultMetric* value = row->getResultMetric(attribute_.c_str());
    // A row without the attribute does not count as zero: it is left out of n and so does not
    // lower the average.
    if (value == nullptr) continue;
    double x = asDouble(*value);
    // The first value seeds both limits. Starting from the initial 0 would report a minimum of 0
    // for the values 5 and 7.
    if (n == 0 || x < minimum) minimum = x;
    if (n == 0 || x > maximum) maximum = x;
    total += x;
    squares += x * x;
    ++n;
  }
  source->releaseResultsLock();
  // The summary is built when any row held the attribute.
  if (n == 0) {
    // Unlike a missing source, this does not disable the rollup; the next run tries again.
    error_ = kCannotFindRollupAttribute;
    GNX_TRACE(trace::kError, "Instances of \"%s\" do not have metric %s", source_group_.c_str(),
              attribute_.c_str());
    return;
  }
  double average = total / static_cast<double>(n);
  // Sample deviation from the running sums, with n - 1 as divisor. For 2, 4 and 6 the total is 12,
  // the squares 56 and the average 4, so (56 - 96 + 48) / 2 = 4 and the result is 2. A single
  // value is handled apart to avoid dividing by zero, and fmax keeps a slightly negative rounding
  // result out of sqrt.
  double deviation = n == 1
                         ? 0.0
                         : std::sqrt(std::fmax(0.0, (squares - 2 * average * total +
                                                     static_cast<double>(n) * average * average) /
                                                        static_cast<double>(n - 1)));
  // Counted before the row is made, since the row is told how many metrics to expect; derived
  // definitions are not filled here.
  std::vector<Metric*> plain;
  for (PtrVectorIterator m = getMetricDefinitions(); m.hasMoreElements();) {
    auto* metric = static_cast<Metric*>(m.getNextElement());
    if (!metric->isDerived()) plain.push_back(metric);
  }
  auto row = std::make_unique<ResultInstance>("", static_cast<int32_t>(plain.size()));
  for (Metric* metric : plain) {
    const char* name = metric->getName() != nullptr ? metric->getName() : "";
    double value;
    if (std::strcmp(name, "Minimum") == 0)
      value = minimum;
    else if (std::strcmp(name, "Maximum") == 0)
      value = maximum;
    else if (std::strcmp(name, "Average") == 0)
      value = average;
    else if (std::strcmp(name, "Total") == 0)
      value = total;
    else if (std::strcmp(name, "Standard_Deviation") == 0)
      value = deviation;
    else {
      GNX_TRACE(trace::kDetail, "FAILED to matched metric %s", name);
      // An unknown name is skipped, which leaves the row short of its expected count; the check
      // after the loop only traces this, and the row is still added.
      continue;
    }
    // Every statistic is stored as a 32-bit integer, so an average of 2.7 is reported as 2.
    row->addMetric(std::make_unique<ResultMetric>(metric, getIntFromDouble(*metric, value)));
  }
  if (row->getActualMetricCount() != row->getExpectedMetricCount())
    GNX_TRACE(trace::kDetail, "Metric countValues don't match expected %d != %d",
              row->getExpectedMetricCount(), row->getActualMetricCount());
  addResultInstance(std::move(row));
}

}  // namespace gnxhost
