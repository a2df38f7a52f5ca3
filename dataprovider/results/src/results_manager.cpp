// The results manager: result sets, the collection cycle, aggregation and the pure-event
// cache.
#include "gnxhost_results/results_manager.h"

#include <cstring>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/prev_result.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/dp_settings.h"
#include "gnxhost_runtime/trace.h"

namespace gnxhost {

// ---- ResultList ---------------------------------------------------------------------------

void ResultList::append(ResultInstance* row) {
  // Rows carry their own links, so a row can be in only one list at a time; whatever links it had
  // are overwritten here.
  row->setNextElement(nullptr);
  row->setPrevElement(tail_);
  if (tail_ != nullptr) tail_->setNextElement(row);
  else head_ = row;
  tail_ = row;
  ++count_;
}

void ResultList::prepend(ResultInstance* row) {
  row->setPrevElement(nullptr);
  row->setNextElement(head_);
  if (head_ != nullptr) head_->setPrevElement(row);
  else tail_ = row;
  head_ = row;
  ++count_;
}

// Walks from the head first, so row is dereferenced only once it is known to be in this list; for
// a row from elsewhere nothing changes and the result is false. On true the row is detached but
// not freed, and the caller owns it.
bool ResultList::unlink(ResultInstance* row) {
  ResultInstance* r = head_;
  while (r != nullptr && r != row) r = static_cast<ResultInstance*>(r->getNextElement());
  if (r == nullptr) return false;
  auto* prev = static_cast<ResultInstance*>(row->getPrevElement());
  auto* next = static_cast<ResultInstance*>(row->getNextElement());
  if (prev != nullptr) prev->setNextElement(next);
  else head_ = next;
  if (next != nullptr) next->setPrevElement(prev);
  else tail_ = prev;
  row->setNextElement(nullptr);
  row->setPrevElement(nullptr);
  --count_;
  return true;
}

// The caller owns the returned row; null means the list was empty. Popping the last remaining row
// also clears head_.
ResultInstance* ResultList::popTail() {
  ResultInstance* last = tail_;
  if (last == nullptr) return nullptr;
  tail_ = static_cast<ResultInstance*>(last->getPrevElement());
  if (tail_ != nullptr) tail_->setNextElement(nullptr);
  else head_ = nullptr;
  last->setPrevElement(nullptr);
  --count_;
  return last;
}

// fresh takes over old's position, so count_ stays as it is. old must be in this list and fresh in
// none; old is left unlinked for the caller to delete.
void ResultList::replace(ResultInstance* old, ResultInstance* fresh) {
  auto* prev = static_cast<ResultInstance*>(old->getPrevElement());
  auto* next = static_cast<ResultInstance*>(old->getNextElement());
  fresh->setPrevElement(prev);
  fresh->setNextElement(next);
  if (prev != nullptr) prev->setNextElement(fresh);
  else head_ = fresh;
  if (next != nullptr) next->setPrevElement(fresh);
  else tail_ = fresh;
  old->setNextElement(nullptr);
  old->setPrevElement(nullptr);
}

void ResultList::clear() {
  for (ResultInstance* r = head_; r != nullptr;) {
    auto* next = static_cast<ResultInstance*>(r->getNextElement());
    delete r;
    r = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
}

// Overwrites this list's pointers without freeing what they reach, so the list must be empty
// beforehand or its rows leak; updateResults clears it first.
void ResultList::takeFrom(ResultList& other) {
  head_ = other.head_;
  tail_ = other.tail_;
  count_ = other.count_;
  other.head_ = other.tail_ = nullptr;
  other.count_ = 0;
}

// ---- construction -------------------------------------------------------------------------

ResultsManager::ResultsManager(const char* application, const char* group, int32_t object_type)
    : ZJClientClass(application, group, object_type),
      derived_metrics_(std::make_shared<PtrVector>()),
      all_metrics_(std::make_shared<PtrVector>()),
      derived_owned_(std::make_shared<std::vector<std::unique_ptr<Metric>>>()),
      operands_(std::make_shared<std::map<const Metric*, OperandInfo>>()) {
  initialize();
}

// With share, the metric lists are the source's own; without it, they start empty. The owned
// derived metrics and the operand map are shared either way. The source's rows and cached events
// are not taken over, and initialize sets the cache size and aggregation afresh.
ResultsManager::ResultsManager(const ResultsManager& source, const char* subnode_key, bool share)
    : ZJClientClass(source, subnode_key, share),
      derived_metrics_(share ? source.derived_metrics_ : std::make_shared<PtrVector>()),
      all_metrics_(share ? source.all_metrics_ : std::make_shared<PtrVector>()),
      derived_owned_(source.derived_owned_),
      operands_(source.operands_),
      neighbours_(source.neighbours_) {
  initialize();
  send_rows_ = source.send_rows_;
  instance_name_column_ = source.instance_name_column_;
  timestamp_column_ = source.timestamp_column_;
  check_value_count_ = source.check_value_count_;
}

void ResultsManager::initialize() {
  GNX_TRACE_BLOCK();
  pure_capacity_ = static_cast<int32_t>(qfn::ReadSetting(settings::kPureEventCacheSize));
  GNX_TRACE(trace::kDetail, "Setting the pure event cache size to %d", pure_capacity_);
  std::string variable;
  aggregate_ = settings::groupAggregates(getAttributeGroup(), &variable);
  if (aggregate_) GNX_TRACE(trace::kDetail, "Attribute group %s will aggregate data", getAttributeGroup());
  else
    GNX_TRACE(trace::kDetail, "%s not set, attribute group %s will not aggregate data", variable.c_str(),
              getAttributeGroup());
}

// current_ and new_ are cleared without their locks, so no other thread may still be using the
// manager.
ResultsManager::~ResultsManager() {
  current_.clear();
  new_.clear();
  clearPrevResultList();
  clearPureCache();
}

ZJClientClass* ResultsManager::subnodeCopy(const char* subnode_key, void* subnode_list) {
  GNX_TRACE_BLOCK();
  GNX_TRACE_ALWAYS("This is an unimplemented feature for your QueryClass, your agent WILL not work properly");
  return nullptr;
}

// ---- rows -------------------------------------------------------------------------------

void ResultsManager::addResultInstance(std::unique_ptr<ResultInstance> row, bool lock) {
  if (!row) return;
  // Pass lock as false only while already holding new_results_mutex_: one thread cannot take a
  // std::mutex twice.
  if (lock) {
    std::lock_guard<std::mutex> guard(new_results_mutex_);
    new_.append(row.release());
  } else {
    new_.append(row.release());
  }
}

void ResultsManager::addHeadResultInstance(std::unique_ptr<ResultInstance> row) {
  if (!row) return;
  std::lock_guard<std::mutex> guard(new_results_mutex_);
  new_.prepend(row.release());
}

void ResultsManager::removeNewResultInstance(ResultInstance* row, bool lock) {
  std::unique_lock<std::mutex> guard(new_results_mutex_, std::defer_lock);
  if (lock) guard.lock();
  if (new_.unlink(row)) delete row;
}

void ResultsManager::clearNewResultSet(bool lock) {
  std::unique_lock<std::mutex> guard(new_results_mutex_, std::defer_lock);
  if (lock) guard.lock();
  new_.clear();
}

void ResultsManager::removeResultInstance(ResultInstance* row) {
  std::lock_guard<std::mutex> guard(results_mutex_);
  if (current_.unlink(row)) delete row;
}

// Takes no lock, because updateResults calls it with results_mutex_ held and must not lock it
// again. Other callers have to hold that mutex themselves.
void ResultsManager::clearResultSet() { current_.clear(); }

// Returns deep copies, so the caller can go on reading them without the lock after a later cycle
// has freed the originals.
std::vector<std::unique_ptr<ResultInstance>> ResultsManager::copyResultInstances() {
  std::vector<std::unique_ptr<ResultInstance>> rows;
  std::lock_guard<std::mutex> guard(results_mutex_);
  for (auto* row = current_.head(); row != nullptr;
       row = static_cast<ResultInstance*>(row->getNextElement()))
    rows.push_back(row->getDeepCopy());
  return rows;
}

// The answer holds only for the moment and can be out of date on return. The collecting thread
// must not call this, since trying a std::mutex that the same thread already holds is undefined.
bool ResultsManager::isCollecting() {
  if (!collection_mutex_.try_lock()) return true;
  collection_mutex_.unlock();
  return false;
}

int32_t ResultsManager::getPureEventCacheCount() {
  std::lock_guard<std::mutex> guard(pure_mutex_);
  return pure_cache_.count();
}

// Holds results_mutex_ for the whole print, so it must not be called from code that already holds
// it. Values with null text print no line.
void ResultsManager::printResultInstances() {
  GNX_TRACE_BLOCK();
  std::lock_guard<std::mutex> guard(results_mutex_);
  int n = 0;
  for (auto* row = current_.head(); row != nullptr; row = static_cast<ResultInstance*>(row->getNextElement())) {
    GNX_TRACE_ALWAYS("Instance: #%d ", ++n);
    for (ListCursor c = row->getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
      auto* v = static_cast<ResultMetric*>(c.getCurrentElement());
      const char* name = v->getName() ? v->getName() : "";
      if (v->isNumber()) GNX_TRACE_ALWAYS("   %-30s = %d", name, v->getMetricValue());
      else if (v->isNumber64()) GNX_TRACE_ALWAYS("   %-30s = %lld", name, static_cast<long long>(v->getMetricValue64()));
      else if (v->isNumberU64())
        GNX_TRACE_ALWAYS("   %-30s = %llu", name, static_cast<unsigned long long>(v->getMetricValueU64()));
      else if (v->isNumberDouble()) GNX_TRACE_ALWAYS("   %-30s = %g", name, v->getMetricValueDouble());
      else if (v->isUTF8String() && v->getUTF8StringData() && v->getUTF8StringData()->getUTF8Value())
        GNX_TRACE_ALWAYS("   %-30s = %s", name, v->getUTF8StringData()->getUTF8Value());
      else if (v->isString() && v->getStringValue())
        GNX_TRACE_ALWAYS("   %-30s = %s", name, v->getStringValue());
    }
  }
}

// ---- the collection cycle -----------------------------------------------------------------

void ResultsManager::collectDataIfNeeded(void* context) {
  GNX_TRACE_BLOCK();
  if (isExpired()) {
    GNX_TRACE(trace::kDetail, "Data for %s is expired", getAttributeGroup());
    GNX_TRACE(trace::kDetail, "Calling collectData on %s\n", getAttributeGroup());
    incrementCacheMisses();
    collectData(context);
    if (GNX_TRACE_ON(trace::kState)) printResults();
  } else {
    GNX_TRACE(trace::kDetail, "Cached data for %s is still current, using that", getAttributeGroup());
    incrementCacheHits();
  }
}

void ResultsManager::collectData(void* context) {
  GNX_TRACE_BLOCK();
  if (isPureEventBased()) {
    std::lock_guard<std::mutex> guard(pure_mutex_);
    // Deep copies go out, so the cached rows stay in place for the next request and updateResults
    // can free the copies like any other row.
    for (auto* row = pure_cache_.head(); row != nullptr; row = static_cast<ResultInstance*>(row->getNextElement()))
      addResultInstance(row->getDeepCopy());
  } else {
    // A second caller returns at once rather than waiting, and leaves current_ as it was, so
    // readers keep the previous results until the running cycle ends.
    std::unique_lock<std::mutex> collecting(collection_mutex_, std::try_to_lock);
    if (!collecting.owns_lock()) {
      GNX_TRACE(trace::kDetail, "Data collection already in progress for %s, returning", getAttributeGroup());
      return;
    }
    updateStartTime();
    internalCollectData(context);
    // Both passes run before updateResults, so this cycle's rows reach current_ only after rates,
    // deltas and derived values have been handled.
    if (doesMetricListContainRatesOrDeltas()) processRatesDeltas();
    if (derived_metrics_->size() > 0) calculateDerived();
    collecting.unlock();
    updateLastTime();
  }
  updateResults();
}

// Moves the collected rows from new_ to current_. Both locks are held throughout, results_mutex_
// first; other code that takes both must keep that order, or two threads can block each other.
void ResultsManager::updateResults() {
  GNX_TRACE_BLOCK();
  std::lock_guard<std::mutex> results(results_mutex_);
  std::lock_guard<std::mutex> fresh(new_results_mutex_);
  if (!aggregate_) {
    GNX_TRACE(trace::kDetail, "Aggregate is off, replacing old results with new ones");
    clearResultSet();
    current_.takeFrom(new_);
  } else {
    GNX_TRACE(trace::kDetail, "Aggregate is on, updating result instance list.");
    // The flag is cleared at the end, so one historical request causes one purge. After it,
    // current_ holds only rows from this batch.
    if (previous_historical_) {
      GNX_TRACE(trace::kDetail, "Previous request was historical, purging dead results");
      purgeOldInstancesFromExpressionData();
    }
    // Merges by instance name: with A and B held and B and C arriving, the result is A, the new B,
    // C. Rows that did not arrive again stay, and of two arriving rows with the same name the
    // later one wins.
    while (ResultInstance* row = new_.head()) {
      // The row is unlinked before it is placed, since append and replace overwrite the links that
      // new_ depends on.
      new_.unlink(row);
      ResultInstance* old = current_.head();
      for (; old != nullptr; old = static_cast<ResultInstance*>(old->getNextElement())) {
        if (old->getInstanceName() == nullptr) {
          GNX_TRACE_ALWAYS("old result instance with null name!?");
          continue;
        }
        if (std::strcmp(old->getInstanceName(), row->getInstanceName()) == 0) break;
      }
      if (old != nullptr) {
        current_.replace(old, row);
        delete old;
      } else {
        current_.append(row);
      }
    }
  }
  new_.clear();
  previous_historical_ = false;
}

void ResultsManager::purgeOldInstancesFromExpressionData() { clearResultSet(); }

// ---- the pure-event cache -------------------------------------------------------------------

void ResultsManager::addToPureCache(std::unique_ptr<ResultInstance> row) {
  // A capacity of zero or less turns the cache off; the row is then freed when the unique_ptr goes
  // out of scope.
  if (!row || pure_capacity_ <= 0) return;
  std::lock_guard<std::mutex> guard(pure_mutex_);
  pure_cache_.prepend(row.release());
  // Each call adds one row, so one removal restores the limit. The newest row sits at the head:
  // with a limit of 3, adding D to C, B, A leaves D, C, B.
  if (pure_cache_.count() > pure_capacity_) delete pure_cache_.popTail();
}

void ResultsManager::clearPureCache() {
  std::lock_guard<std::mutex> guard(pure_mutex_);
  // Rows that collectData has already handed out are copies, so they outlive this.
  pure_cache_.clear();
}

}  // namespace gnxhost
