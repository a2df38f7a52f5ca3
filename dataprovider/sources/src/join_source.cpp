/*
 * Joins the rows of two attribute groups into rows of a third, with each source group held as a
 * side that owns copies of its rows. In a collection, okToJoin finds the sides' query classes on
 * first use, has them collect and copies their rows; join then pairs the rows and
 * combineResultInstances builds the output. A pure event enters through offerToJoins, which picks
 * the joins naming its group and passes the row to processEventData. When okToJoin returns true
 * the caller must call releaseSides once it is done with the rows; when it returns false there is
 * nothing left to release.
 */
#include "gnxhost_sources/join_source.h"

#include <cstring>

#include "gnxhost_host/subnode_manager.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"

namespace gnxhost {

namespace {

constexpr int32_t kPerfCounterType = 1;
// As a join attribute on a side with the object type above, this name means the row's instance
// name, not a metric stored in the row.
constexpr const char* kNameAttribute = "Name";

// The text of a string or UTF-8 value; null for any other kind.
const char* textOf(const ResultMetric& value) {
  // The null for other kinds matters to the matching code below: a numeric value has no text, so
  // it cannot equal an instance name.
  if (value.isString()) return value.getStringValue();
  if (value.isUTF8String() && value.getUTF8StringData() != nullptr)
    return value.getUTF8StringData()->getUTF8Value();
  return nullptr;
}

// The first plain value of the row with the attribute name.
const ResultMetric* plainValue(const ResultInstance& row, const char* name) {
  // Values that carry no name are skipped, and with duplicate names the earliest in the row wins.
  for (ListCursor c = row.getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* value = static_cast<ResultMetric*>(c.getCurrentElement());
    if (value->getName() != nullptr && std::strcmp(value->getName(), name) == 0) return value;
  }
  return nullptr;
}

}  // namespace

// Both names of the copy come from the source's getName(), so the source's own getMetricName() is
// not carried over. A source named "Load" with metric name "ld" gives a copy that is looked up as
// "Load".
void JoinQueryMetric::initializeFromMetric(const Metric& source) {
  setIsKey(source.getIsKey());
  setHidden(source.getIsHidden());
  // The join finds a side's value by the attribute name the value carries, which is the
  // side definition's name: a copied definition names it as its metric name.
  setMetricName(source.getName());
  setRawMetricType(source.getRawMetricType());
  setSize(source.getSize());
  setPortavaName(source.getName());
}

// ---- a side ---------------------------------------------------------------------------

bool JoinQuery::isPerfObjectSide() const {
  // All three conditions are needed: a side of this object type that joins on another attribute is
  // matched by its metric values like an ordinary side.
  return query_ != nullptr && query_->getObjectType() == kPerfCounterType && join_attribute_ &&
         *join_attribute_ == kNameAttribute;
}

// Independent of the join attribute, so the instance name can become an output column even when
// the join runs on something else.
bool JoinQuery::returnsInstanceName() const {
  return query_ != nullptr && query_->getObjectType() == kPerfCounterType &&
         query_->doResultsReturnInstName();
}

// Gives the side its own rows for one join run and returns 0, or a code when there is no class or
// no row. The empty code is the one for side 1 whichever side is asked; okToJoin translates it for
// side 2.
int32_t JoinQuery::initQueryData(const ResultInstance* given) {
  // Reset before the first return, so that a failed call does not leave rows of the previous run
  // behind.
  no_data_ = true;
  rows_.clear();
  if (query_ == nullptr) return Join2ZJClientClasses::kCannotFindJoinedQuery;
  // The event is deep-copied because rows_ owns its elements and is cleared after the join, while
  // the same event may be offered to further joins.
  if (given != nullptr)
    rows_.push_back(given->getDeepCopy());
  else
    rows_ = query_->copyResultInstances();
  no_data_ = rows_.empty();
  return no_data_ ? Join2ZJClientClasses::kNoInstancesInQuery1 : 0;
}

ResultInstance* JoinQuery::getIndexedResultInstance(int32_t index) const {
  if (rows_.empty()) return nullptr;
  // A singleton ignores the index, which lets join pair its one row with each row of the other
  // side: index 3 still gives row 0. On a side with three rows that is no singleton, index 3 gives
  // null.
  if (singleton_) return rows_.front().get();
  return index >= 0 && index < getRowCount() ? rows_[static_cast<size_t>(index)].get() : nullptr;
}

// Used when the other side is keyed by instance name. That name is already in the row, so the
// other side itself is not consulted.
ResultInstance* JoinQuery::getMatchingPerfmonResultInstance(const JoinQuery&,
                                                            const ResultInstance& row) const {
  std::string wanted = row.getInstanceName();
  for (const auto& owned : rows_) {
    ResultInstance* candidate = owned.get();
    // Here both sides are keyed by instance name, so the names are compared directly and no metric
    // is looked up.
    if (isPerfObjectSide()) {
      if (wanted == candidate->getInstanceName()) return candidate;
      continue;
    }
    const ResultMetric* value =
        join_attribute_ ? plainValue(*candidate, join_attribute_->c_str()) : nullptr;
    const char* text = value != nullptr ? textOf(*value) : nullptr;
    // A candidate without the attribute, or with a value that is not text, is passed over and the
    // search goes on.
    if (text != nullptr && wanted == text) return candidate;
  }
  return nullptr;
}

// Finds the partner of the other side's row by a linear search that stops at the first match.
// Duplicate keys on this side therefore do not multiply the output: keys A and B searched in A, A,
// C give one pair, A with the first A.
ResultInstance* JoinQuery::getMatchingResultInstance(const JoinQuery& other,
                                                     const ResultInstance& row) const {
  if (other.isPerfObjectSide()) return getMatchingPerfmonResultInstance(other, row);
  const ResultMetric* wanted =
      other.getJoinAttribute() ? row.getResultMetric(other.getJoinAttribute()) : nullptr;
  // Without a key on either side there is nothing to compare, so the row stays unmatched.
  if (wanted == nullptr || !join_attribute_) return nullptr;
  for (const auto& owned : rows_) {
    ResultInstance* candidate = owned.get();
    if (isPerfObjectSide()) {
      // Only this side is keyed by instance name, so the other side's value must be text to match
      // at all.
      const char* text = textOf(*wanted);
      if (text != nullptr && std::strcmp(text, candidate->getInstanceName()) == 0) return candidate;
      continue;
    }
    const ResultMetric* value = plainValue(*candidate, join_attribute_->c_str());
    if (value != nullptr && value->areValuesEqual(*wanted)) return candidate;
  }
  return nullptr;
}

// ---- the join -------------------------------------------------------------------------

namespace {
// Keeps a missing attribute distinct from an empty one, since the matching code tests whether a
// join attribute is present.
std::optional<std::string> optionalText(const char* text) {
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}
}  // namespace

// description_ is built from side1_ and side2_, so both must stay declared before it in the class:
// members are initialized in declaration order, not in the order of this list.
Join2ZJClientClasses::Join2ZJClientClasses(const char* application, const char* group,
                                           const char* class1, const char* attribute1,
                                           const char* class2, const char* attribute2,
                                           bool singleton1, bool singleton2, bool pure)
    : ResultsManager(application, group, kObjectType),
      side1_(class1 != nullptr ? class1 : "", optionalText(attribute1), singleton1),
      side2_(class2 != nullptr ? class2 : "", optionalText(attribute2), singleton2),
      description_("Joined Queries: " + side1_.getClassName() + " and " + side2_.getClassName()) {
  setCheckValueCount(false);
  setPureEventBased(pure);
  setUseThreadPool(false);
}

// The sides are rebuilt from names and flags only. The source's resolved query classes are not
// handed on, so the copy looks up its own, which for a subnode may be different objects.
Join2ZJClientClasses::Join2ZJClientClasses(const Join2ZJClientClasses& source,
                                           const char* subnode_key)
    : ResultsManager(source, subnode_key),
      side1_(source.side1_.getClassName(), optionalText(source.side1_.getJoinAttribute()),
             source.side1_.isSingleton()),
      side2_(source.side2_.getClassName(), optionalText(source.side2_.getJoinAttribute()),
             source.side2_.isSingleton()),
      description_(source.description_) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kState, " New subnode Join class: %s\n",
            subnode_key != nullptr ? subnode_key : "");
  setCheckValueCount(false);
  setPureEventBased(source.isPureEventBased());
  setUseThreadPool(false);
}

ZJClientClass* Join2ZJClientClasses::subnodeCopy(const char* subnode_key, void*) {
  return new Join2ZJClientClasses(*this, subnode_key);
}

// Returns null until a side has been resolved, otherwise a new vector on each call. Its elements
// are the query classes themselves, not copies. The lock pairs with the one okToJoin holds while
// it stores these pointers.
void* Join2ZJClientClasses::getQueryReferences() {
  std::lock_guard<std::mutex> hold(lock_);
  if (side1_.getQueryClass() == nullptr && side2_.getQueryClass() == nullptr) return nullptr;
  auto* refs = new PtrVector();
  for (const JoinQuery* s : {&side1_, &side2_})
    if (s->getQueryClass() != nullptr) refs->add(static_cast<ZJClientClass*>(s->getQueryClass()));
  return refs;
}

void Join2ZJClientClasses::printResults() {
  GNX_TRACE_BLOCK();
  if (!GNX_TRACE_ON(trace::kDetail)) return;
  GNX_TRACE_ALWAYS("Instances and Values for class %s", getAttributeGroup());
  printResultInstances();
}

// Finds the query class of a side, or null. A join without a subnode key uses the global class; a
// subnode's join prefers the class of the same subnode and falls back to the global one only where
// that is legitimate.
ResultsManager* Join2ZJClientClasses::resolve(const JoinQuery& side) {
  GNX_TRACE_BLOCK();
  ZJClientClass* prototype = globalQueryClassList().getClientClass(side.getClassName().c_str());
  ZJClientClass* found = prototype;
  if (getSubnodeKey() != nullptr) {
    if (prototype == nullptr) {
      GNX_TRACE(trace::kError, "Prototype for subnode %s query class %s lookup failed",
                getSubnodeKey(), side.getClassName().c_str());
      return nullptr;
    }
    SubnodeManager& subnodes = SubnodeManager::getSubnodeManager();
    // Must not be called with the join's own lock held, because this lock is taken first.
    subnodes.acquireLock();
    const AttributeGroupMeta* meta = prototype->getAttributeGroupMeta();
    found = meta != nullptr ? subnodes.getSubnodeQueryClassByKey(getSubnodeKey(), meta) : nullptr;
    subnodes.releaseLock();
    if (found == nullptr) {
      // The global class is right when its group has no subnode type or when it carries a subnode
      // key itself. Otherwise the subnode should have had its own class, and using the prototype
      // would mix in data from elsewhere, so the result stays null.
      if (meta == nullptr || meta->getSubnodeType() == nullptr ||
          prototype->getSubnodeKey() != nullptr) {
        found = prototype;
      } else {
        GNX_TRACE(
            trace::kError,
            "Prototype for subnode %s query class %s lookup failed, probably during subnode remove",
            getSubnodeKey(), side.getClassName().c_str());
      }
    }
  }
  if (found == nullptr)
    GNX_TRACE(trace::kError, "Query class %s lookup failed", side.getClassName().c_str());
  // A null pointer passes through the cast as null, and a class that is no ResultsManager becomes
  // null too; okToJoin treats both as a failed lookup.
  return dynamic_cast<ResultsManager*>(found);
}

// Gives a join that was defined without metrics the columns of its side. Each copy records the
// side's class name through init, which is how combineResultInstances later knows which row to
// read.
void Join2ZJClientClasses::takeDefinitions(JoinQuery& side) {
  ResultsManager* q = side.getQueryClass();
  if (q == nullptr) return;
  // The instance name is not a metric of the side's class, so a key column is made up for it;
  // combineResultInstances fills it from getInstanceName().
  if (side.returnsInstanceName()) {
    auto* name = new JoinQueryMetric();
    name->setPortavaName(kNameAttribute);
    name->setMetricName(kNameAttribute);
    name->setIsKey(true);
    name->setSize(100);
    name->setRawMetricType(1);
    name->init(side.getClassName().c_str());
    addMetric(name);
  }
  for (PtrVectorIterator m = q->getMetricDefinitions(); m.hasMoreElements();) {
    auto* metric = static_cast<Metric*>(m.getNextElement());
    // A side's derived definitions belong to the side; the join takes their values by
    // name from the side's rows instead.
    auto* copy = new JoinQueryMetric();
    copy->initializeFromMetric(*metric);
    copy->init(side.getClassName().c_str());
    addMetric(copy);
  }
}

// Translates the join attribute from the name the join gives it to the name the side's rows carry.
// With a definition named "Host" whose metric name is "hostName", the attribute "Host" becomes
// "hostName". If no definition has that name, it is left alone.
void Join2ZJClientClasses::updateJoinAttribute(JoinQuery& side) {
  if (side.isSingleton() || side.getJoinAttribute() == nullptr) return;
  for (PtrVectorIterator m = getMetricDefinitions(); m.hasMoreElements();) {
    auto* metric = static_cast<Metric*>(m.getNextElement());
    if (metric->getName() != nullptr && metric->getMetricName() != nullptr &&
        std::strcmp(metric->getName(), side.getJoinAttribute()) == 0) {
      side.setJoinAttribute(metric->getMetricName());
      return;
    }
  }
}

// Prepares both sides for one run. On false, error_ tells why, unless the join was already
// disabled, and no side rows are held.
bool Join2ZJClientClasses::okToJoin(void* context, ResultInstance* event) {
  GNX_TRACE_BLOCK();
  // Set after a failed lookup and not cleared here, so a join whose group could not be found does
  // not search again.
  if (disabled_) return false;
  bool unresolved;
  {
    std::lock_guard<std::mutex> hold(lock_);
    unresolved = side1_.getQueryClass() == nullptr || side2_.getQueryClass() == nullptr;
  }
  if (unresolved) {
    // Looked up outside the join's lock: a subnode copy's lookup takes the subnode
    // manager's lock, which comes first.
    ResultsManager* first = resolve(side1_);
    ResultsManager* second = resolve(side2_);
    // Decided once for both sides: asking again after side 1 had added its definitions would leave
    // out those of side 2.
    bool take_definitions = getMetricDefinitions().hasMoreElements() == false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      side1_.setQueryClass(first);
      side2_.setQueryClass(second);
    }
    if (take_definitions) {
      takeDefinitions(side1_);
      takeDefinitions(side2_);
    } else {
      // Needed only for explicit definitions, which may rename attributes; copied ones use the
      // same text for both names.
      updateJoinAttribute(side1_);
      updateJoinAttribute(side2_);
    }
    if (first == nullptr || second == nullptr) {
      error_ = kCannotFindJoinedQuery;
      disabled_ = true;
      return false;
    }
  }
  ResultsManager* q1 = side1_.getQueryClass();
  ResultsManager* q2 = side2_.getQueryClass();
  if (!q1->isPureEventBased()) q1->collectDataIfNeeded(context);
  // A side that is not purely event based ignores the event and copies its collected rows. During
  // a sampled collection the event is null, so an event based side also copies the rows its class
  // holds.
  int32_t code = side1_.initQueryData(q1->isPureEventBased() ? event : nullptr);
  error_ = code;
  // An empty side 1 ends the run before side 2 is collected.
  if (code != 0) {
    releaseSides();
    return false;
  }
  if (!q2->isPureEventBased()) q2->collectDataIfNeeded(context);
  code = side2_.initQueryData(q2->isPureEventBased() ? event : nullptr);
  // initQueryData reports an empty side with the code for side 1, so it is changed here to name
  // the right side.
  error_ = code == kNoInstancesInQuery1 ? kNoInstancesInQuery2 : code;
  if (code != 0) {
    releaseSides();
    return false;
  }
  return true;
}

void Join2ZJClientClasses::releaseSides() {
  side2_.clearQueryData();
  side1_.clearQueryData();
}

// Builds one output row from the join's definitions, in their order. Values are copied, so the row
// outlives the side rows it came from.
std::unique_ptr<ResultInstance> Join2ZJClientClasses::combineResultInstances(
    const ResultInstance& r1, const ResultInstance& r2) {
  auto row = std::make_unique<ResultInstance>("DO_NOT_NEED_A_NAME", 0);
  for (PtrVectorIterator m = getMetricDefinitions(); m.hasMoreElements();) {
    auto* metric = static_cast<Metric*>(m.getNextElement());
    // Derived definitions have no source value in either side's row.
    if (metric->isDerived() || metric->getMetricName() == nullptr) continue;
    auto* joined = dynamic_cast<JoinQueryMetric*>(metric);
    // Whatever does not name side 1's class is read from side 2, including a definition that is no
    // JoinQueryMetric. For sides "Cpu" and "Disk", "Cpu" reads r1 and any other group reads r2.
    bool first = joined != nullptr && side1_.getClassName() == joined->getAttributeGroup();
    const JoinQuery& side = first ? side1_ : side2_;
    const ResultInstance& source = first ? r1 : r2;
    if (side.returnsInstanceName() && std::strcmp(metric->getMetricName(), kNameAttribute) == 0) {
      row->addMetric(std::make_unique<ResultMetric>(kNameAttribute, kNameAttribute, 1,
                                                    source.getInstanceName()));
      continue;
    }
    const ResultMetric* value = plainValue(source, metric->getMetricName());
    // The plain value is preferred; the row's own lookup is asked only when no value carries the
    // name.
    if (value == nullptr) value = source.getResultMetric(metric->getMetricName());
    // A value found in neither way just leaves its column out; the row is still produced.
    if (value != nullptr)
      row->addMetric(value->getDeepCopy(metric->getMetricName(), metric->getName()));
  }
  return row;
}

void Join2ZJClientClasses::join() {
  GNX_TRACE_BLOCK();
  // Keys count only when neither side is a singleton. Otherwise rows are paired by index, and the
  // singleton repeats its row.
  bool by_key = !side1_.isSingleton() && !side2_.isSingleton();
  // The side that is no singleton sets the number of rounds: a singleton side 1 with four rows on
  // side 2 gives four output rows.
  int32_t n = side1_.isSingleton() ? side2_.getRowCount() : side1_.getRowCount();
  for (int32_t i = 0; i < n; ++i) {
    ResultInstance* r1 = side1_.getIndexedResultInstance(i);
    if (r1 == nullptr) continue;
    ResultInstance* r2 =
        by_key ? side2_.getMatchingResultInstance(side1_, *r1) : side2_.getIndexedResultInstance(i);
    // A side 1 row without a partner is dropped, and side 2 rows that match nothing do not appear
    // either.
    if (r2 != nullptr) addResultInstance(combineResultInstances(*r1, *r2));
  }
}

void Join2ZJClientClasses::internalCollectData(void* context) {
  GNX_TRACE_FUNCTION();
  if (!okToJoin(context, nullptr)) return;
  join();
  if (GNX_TRACE_ON(trace::kDetail)) printResults();
  releaseSides();
}

void Join2ZJClientClasses::processEventData(ResultInstance* event) {
  GNX_TRACE_FUNCTION();
  // One context text serves both sides of this event. Only its data pointer is passed on, so the
  // string has to live until okToJoin returns.
  std::string context = uniquePointerText();
  if (!okToJoin(context.data(), event)) return;
  ResultInstance* r1 = side1_.getIndexedResultInstance(0);
  ResultInstance* r2 = side2_.getIndexedResultInstance(0);
  std::unique_ptr<ResultInstance> joined;
  if (r1 != nullptr && r2 != nullptr) joined = combineResultInstances(*r1, *r2);
  // The sides can be emptied before sending because the combined row holds copies.
  releaseSides();
  if (joined)
    sendEventData(std::move(joined));
  else
    GNX_TRACE(trace::kError, "Sending joined pure event failed");
}

// ---- the host's neighbours ------------------------------------------------------------

HostNeighbours& HostNeighbours::instance() {
  static HostNeighbours neighbours;  // stateless
  return neighbours;
}

// The subnode's generated name takes precedence; an empty one means the general rule applies.
std::string HostNeighbours::managedSystemName(const ResultsManager& query_class) {
  std::string msn = SubnodeManager::generateSubnodeManagedSystemName(&query_class);
  return msn.empty() ? ResultsNeighbours::managedSystemName(query_class) : msn;
}

void HostNeighbours::offerToJoins(ResultsManager& query_class, ResultInstance* row) {
  GNX_TRACE_BLOCK();
  std::string group = query_class.getAttributeGroup();
  // Joins are gathered first and run after the loop, because processing an event can itself take
  // the subnode manager's lock in resolve.
  std::vector<Join2ZJClientClasses*> joins;
  // Events come on the sources' own threads, while the definition may still be adding
  // classes: the list is copied under its lock. The classes stay until every source has
  // stopped receiving (deleteGlobalQueryClasses).
  for (ZJClientClass* q : globalQueryClassList().snapshot()) {
    auto* join = dynamic_cast<Join2ZJClientClasses*>(q);
    if (join == nullptr || !join->isPureEventBased()) continue;
    if (join->side(1).getClassName() != group && join->side(2).getClassName() != group) continue;
    // An event from a class without a subnode key goes to the global join itself.
    if (query_class.getSubnodeKey() == nullptr) {
      joins.push_back(join);
      continue;
    }
    // A subnode's event goes to the same subnode's copy of the join.
    SubnodeManager& subnodes = SubnodeManager::getSubnodeManager();
    subnodes.acquireLock();
    for (ZJClientClass* copy : subnodes.getAllSubnodeQueryClasses(join->getAttributeGroup()))
      if (copy->getSubnodeKey() != nullptr &&
          std::strcmp(copy->getSubnodeKey(), query_class.getSubnodeKey()) == 0)
        if (auto* j = dynamic_cast<Join2ZJClientClasses*>(copy)) joins.push_back(j);
    subnodes.releaseLock();
  }
  for (Join2ZJClientClasses* join : joins) join->processEventData(row);
}

}  // namespace gnxhost
