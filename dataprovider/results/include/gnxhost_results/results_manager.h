// The base of every query class that fills one attribute group with rows: the current and
// the new result sets, the collection cycle with its cache rule and its guard against
// concurrent collections, aggregation, rates and deltas, derived attributes, and sending
// rows and events to the agent framework.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gnxhost_results/expression.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_runtime/ptr_vector.h"
#include "gnxhost_runtime/string_hashtable.h"
#include "gnxhost_runtime/zj_client_class.h"

namespace gnxhost {

class PrevResult;
class PrevResultInstance;
class ResultMetric;

// One list of result rows (linked through their own ListElement links); owns its rows.
class ResultList {
 public:
  ResultList() = default;
  ~ResultList() { clear(); }
  ResultList(const ResultList&) = delete;
  ResultList& operator=(const ResultList&) = delete;

  void append(ResultInstance* row);
  void prepend(ResultInstance* row);
  // Unlinks the row (false when it is not in the list); the caller then owns it.
  bool unlink(ResultInstance* row);
  // Unlinks and returns the last row (null when empty); the caller then owns it.
  ResultInstance* popTail();
  void clear();
  // Moves everything of other to this list (this list must be empty).
  void takeFrom(ResultList& other);
  ResultInstance* head() const { return head_; }
  ResultInstance* tail() const { return tail_; }
  int32_t count() const { return count_; }
  // Puts fresh in place of old (old is unlinked, then owned by the caller).
  void replace(ResultInstance* old, ResultInstance* fresh);

 private:
  ResultInstance* head_ = nullptr;
  ResultInstance* tail_ = nullptr;
  int32_t count_ = 0;
};

// Where the rows of subnode requests and joined events are handed on; the subnode and
// join layers plug in here.
class ResultsNeighbours {
 public:
  virtual ~ResultsNeighbours() = default;
  // The managed-system name of an event row of a query class whose table has subnodes.
  virtual std::string managedSystemName(const class ResultsManager& query_class);
  // Offers an event row to the join query classes (a join copies what it keeps).
  virtual void offerToJoins(class ResultsManager& query_class, ResultInstance* row) {}
  // Calls visit for the query classes of one subnode, holding the subnode lock meanwhile.
  virtual void forEachSubnodeQueryClass(const char* application, const char* subnode_key,
                                        const char* subnode_type,
                                        const std::function<void(ZJClientClass*)>& visit) {}
};

class ResultsManager : public ZJClientClass {
 public:
  ResultsManager(const char* application, const char* group, int32_t object_type);
  ResultsManager(const ResultsManager& source, const char* subnode_key, bool share = true);
  ~ResultsManager() override;

  // ---- the query-class interface, in slot order ----
  void collectDataIfNeeded(void* context) override;
  void collectData(void* context) override;
  void clearResultSet() override;
  ZJClientClass* subnodeCopy(const char* subnode_key, void* subnode_list) override;
  void addMetric(Metric* metric) override;
  bool sendDataToNovem(vexo* request, const char* managed_system) override;
  void* getQueryReferences() override { return nullptr; }
  virtual void updateResults();
  // Sends one event row to the table's requests; a pure-event group keeps a copy.
  virtual bool sendEventDataToNovem(ResultInstance* row);
  void internalCollectData(void* context) override = 0;
  virtual const char* getPerfObjectName() = 0;
  virtual int32_t getPerfObjectStatus() = 0;
  virtual int32_t getPerfErrorCode() = 0;

  // ---- rows (the data source's side) ----
  void addResultInstance(std::unique_ptr<ResultInstance> row, bool lock = true);
  void addHeadResultInstance(std::unique_ptr<ResultInstance> row);
  void removeNewResultInstance(ResultInstance* row, bool lock);
  void clearNewResultSet(bool lock = false);
  void removeResultInstance(ResultInstance* row);
  ListCursor getResultInstanceCursor() const { return ListCursor(current_.head()); }
  ListCursor getNewResultInstanceCursor() const { return ListCursor(new_.head()); }
  int32_t getResultInstanceCount() const { return current_.count(); }
  // The lock of the current result set. It is not recursive: whoever holds it calls no
  // collection (which takes it again in updateResults).
  void acquireResultsLock() { results_mutex_.lock(); }
  void releaseResultsLock() { results_mutex_.unlock(); }
  // Copies of the current rows, taken under the results lock.
  std::vector<std::unique_ptr<ResultInstance>> copyResultInstances();
  bool isCollecting();
  PtrVectorIterator getMetricDefinitions() const { return all_metrics_->elements(); }
  bool doResultsReturnInstName() const { return instance_name_column_; }
  void setHistoricalRequest() { previous_historical_ = true; }
  void printResultInstances();

  // ---- row shape ----
  void setSendRows(bool flag) { send_rows_ = flag; }
  void setInstanceNameColumn(bool flag) { instance_name_column_ = flag; }
  void setTimestampColumn(bool flag) { timestamp_column_ = flag; }
  void setCheckValueCount(bool flag) { check_value_count_ = flag; }
  void setPreserveUnchangedInstances(bool flag) { preserve_unchanged_ = flag; }
  bool isAggregating() const { return aggregate_; }
  int32_t getPureEventCacheCapacity() const { return pure_capacity_; }
  int32_t getPureEventCacheCount();

  // ---- rates and deltas ----
  void processRatesDeltas();
  std::unique_ptr<PrevResultInstance> getPrevResultInstance(const char* instance_name);
  PrevResult* getPrevResult(const ResultMetric& value, PrevResultInstance* entry);
  void computeRateDelta(PrevResult* sample, ResultMetric* value);
  void clearPrevResultList();
  void printPrevResults();

  // ---- derived attributes ----
  void calculateDerived();
  void internalCalculateDerived(ResultInstance* row);
  static int32_t getOperandClass(const ResultMetric* value);
  static int32_t getIntOperand(const ResultMetric* value);
  static int64_t getInt64Operand(const ResultMetric* value);
  static double getDoubleOperand(const ResultMetric* value);

  // ---- events ----
  // The entry point of event sources: the results manager takes the row over.
  bool sendEventData(std::unique_ptr<ResultInstance> row);
  void sendJoinedEventData(ResultInstance* row);
  void addToPureCache(std::unique_ptr<ResultInstance> row);
  void clearPureCache();

  // The subnode and join layers (kept, not owned; the default plugs in none).
  void setNeighbours(ResultsNeighbours* neighbours) { neighbours_ = neighbours; }
  ResultsNeighbours& neighbours() const;

 protected:
  void purgeOldInstancesFromExpressionData();
  // For query classes that move rows between the sets themselves. The new-set mutex
  // guards newResultList; it is not recursive.
  std::mutex& newResultsMutex() { return new_results_mutex_; }
  ResultList& currentResultList() { return current_; }
  ResultList& newResultList() { return new_; }

 private:
  struct OperandInfo {
    bool first_is_attribute = false;
    bool second_is_attribute = false;
    int32_t first = 0;
    int32_t second = 0;
  };
  void initialize();
  // The column of each visible metric, in the order of all metrics: the metadata column of
  // the metric's name when every visible metric has its own column after the header ones,
  // else the columns from index first_column on by position. Null where a column lies
  // outside the row.
  std::vector<const AttributeDescription*> attributeColumns(const AttributeGroupMeta& meta,
                                                            int32_t first_column) const;
  // What writing a row needs of each metric of all metrics, in their order, gathered once
  // for all rows of a sample.
  struct ColumnStep {
    const Metric* metric;
    const AttributeDescription* column;  // from attributeColumns; null for a hidden metric
    int32_t scale;
    bool derived;
    bool hidden;
    // A plain value's 32-bit number goes straight into the column: it is visible, lies in
    // the row and takes such a number without a trace. Then offset and width are the
    // column's.
    bool direct32;
    int32_t offset;
    int32_t width;
    // At the first of several direct steps in a row whose columns are 4 bytes each, one
    // after the other: how many there are, written together when their values are all
    // 32-bit numbers. Else 0.
    int32_t run;
  };
  std::vector<ColumnStep> columnSteps(
      const std::vector<const AttributeDescription*>& columns) const;
  // Where a row's plain values are read through their own objects: those of visible
  // columns not written straight from the numbers.
  static std::vector<size_t> objectPlaces(const std::vector<ColumnStep>& steps);
  // Writes the attribute columns of a row into the columns attributeColumns chose.
  void writeAttributeColumns(char* buffer, const std::vector<ColumnStep>& steps,
                             const ResultInstance& row, bool with_hints);
  // Writes one value into its step's column: everything but a direct 32-bit number.
  void writeColumn(char* buffer, const ColumnStep& step, const ResultMetric* value,
                   ResultMetric::Written number, bool with_hints);
  bool valueCountDiffers(const ResultInstance& row) const;
  std::unique_ptr<ResultMetric> computeTwoOperand(const Metric& metric, const ResultInstance& row);
  StringHashtable* storageFor(const Metric& metric);

  ResultList current_;
  ResultList new_;
  PrevResultInstance* prev_head_ = nullptr;
  bool send_rows_ = true;
  bool instance_name_column_ = false;
  bool timestamp_column_ = true;
  bool check_value_count_ = true;
  StringHashtable metric_index_;
  std::shared_ptr<PtrVector> derived_metrics_;
  std::shared_ptr<PtrVector> all_metrics_;
  std::shared_ptr<std::vector<std::unique_ptr<Metric>>> derived_owned_;
  std::shared_ptr<std::map<const Metric*, OperandInfo>> operands_;
  std::vector<std::pair<std::string, std::unique_ptr<ExpressionStorage>>> expression_storage_;
  ResultList pure_cache_;
  int32_t pure_capacity_ = 100;
  std::mutex pure_mutex_;
  // Handed out (acquireResultsLock); a reader that must call other query classes copies
  // the rows out first (copyResultInstances), as the join does.
  std::mutex results_mutex_;
  std::mutex new_results_mutex_;
  std::mutex collection_mutex_;
  bool aggregate_ = false;
  bool previous_historical_ = false;
  bool preserve_unchanged_ = false;
  ResultsNeighbours* neighbours_ = nullptr;
};

}  // namespace gnxhost
