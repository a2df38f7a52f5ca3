// A join group: rows made from the rows of two other groups of the agent (its sides).
// Each row of side 1 is paired with the first row of side 2 whose join attribute holds
// the same value (an inner join); a singleton side pairs its first row with every row of
// the other side. A join over pure-event groups makes a joined event of each side event.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/results_manager.h"

namespace gnxhost {

// An attribute a join takes from one of its sides.
class JoinQueryMetric : public Metric {
 public:
  void init(const char* group) { group_ = group != nullptr ? group : ""; }
  const char* getAttributeGroup() const { return group_.c_str(); }
  // Key and hidden flags, name, raw type and size of another definition; its metric name
  // is the other definition's name, under which the side's values come.
  void initializeFromMetric(const Metric& source);

 private:
  std::string group_;
};

// One side of a join.
class JoinQuery {
 public:
  JoinQuery(std::string class_name, std::optional<std::string> join_attribute, bool singleton)
      : class_name_(std::move(class_name)),
        join_attribute_(std::move(join_attribute)),
        singleton_(singleton) {}
  virtual ~JoinQuery() = default;

  // 0, 14 (unresolved) or 19 (no row). The side keeps copies of the query class's rows,
  // taken under its results lock and released at once, so that no lock is held while the
  // other side collects (it may be the same group, or one built on it). With a given row
  // the side holds a copy of that row alone.
  int32_t initQueryData(const ResultInstance* given);
  // Drops the copies of the last pass.
  void clearQueryData() { rows_.clear(); }
  // Row i of the side; a singleton side always gives its first row; null past the end.
  ResultInstance* getIndexedResultInstance(int32_t index) const;
  // The first row of this side that matches the other side's row.
  ResultInstance* getMatchingResultInstance(const JoinQuery& other,
                                            const ResultInstance& row) const;
  ResultInstance* getMatchingPerfmonResultInstance(const JoinQuery& other,
                                                   const ResultInstance& row) const;
  // A performance-counter side joined on "Name" matches on instance names.
  bool isPerfObjectSide() const;
  bool returnsInstanceName() const;

  const std::string& getClassName() const { return class_name_; }
  const char* getJoinAttribute() const {
    return join_attribute_ ? join_attribute_->c_str() : nullptr;
  }
  void setJoinAttribute(const char* name) { join_attribute_ = name; }
  bool isSingleton() const { return singleton_; }
  ResultsManager* getQueryClass() const { return query_; }
  void setQueryClass(ResultsManager* q) { query_ = q; }
  bool hasNoData() const { return no_data_; }
  int32_t getRowCount() const { return static_cast<int32_t>(rows_.size()); }

 private:
  std::string class_name_;
  std::optional<std::string> join_attribute_;
  bool singleton_;
  ResultsManager* query_ = nullptr;  // not owned
  bool no_data_ = true;
  std::vector<std::unique_ptr<ResultInstance>> rows_;  // copies of the side's rows of this pass
};

class Join2ZJClientClasses : public ResultsManager {
 public:
  static constexpr int32_t kObjectType = 6;
  static constexpr int32_t kCannotFindJoinedQuery = 14;
  static constexpr int32_t kNoInstancesInQuery1 = 19;
  static constexpr int32_t kNoInstancesInQuery2 = 20;

  Join2ZJClientClasses(const char* application, const char* group, const char* class1,
                       const char* attribute1, const char* class2, const char* attribute2,
                       bool singleton1, bool singleton2, bool pure);
  Join2ZJClientClasses(const Join2ZJClientClasses& source, const char* subnode_key);

  ZJClientClass* subnodeCopy(const char* subnode_key, void* subnode_list) override;
  void* getQueryReferences() override;
  void internalCollectData(void* context) override;
  void printResults() override;
  const char* getPerfObjectName() override { return description_.c_str(); }
  int32_t getPerfObjectStatus() override { return disabled_ ? 1 : 0; }
  int32_t getPerfErrorCode() override { return error_; }

  // An event row of one of the sides arrived; the sender keeps the row.
  void processEventData(ResultInstance* event);
  const JoinQuery& side(int n) const { return n == 1 ? side1_ : side2_; }

 private:
  // Side resolution and pairing; on true the non-pure sides' results locks are held.
  bool okToJoin(void* context, ResultInstance* event);
  void releaseSides();
  void join();
  std::unique_ptr<ResultInstance> combineResultInstances(const ResultInstance& r1,
                                                         const ResultInstance& r2);
  ResultsManager* resolve(const JoinQuery& side);
  void takeDefinitions(JoinQuery& side);
  void updateJoinAttribute(JoinQuery& side);

  JoinQuery side1_;
  JoinQuery side2_;
  std::mutex lock_;  // guards the sides' query classes
  std::atomic<bool> disabled_{false};
  std::atomic<int32_t> error_{0};
  std::string description_;
};

// The neighbours of the host: subnode names of event rows, and event rows offered to the
// joins that read their group.
class HostNeighbours : public ResultsNeighbours {
 public:
  std::string managedSystemName(const ResultsManager& query_class) override;
  void offerToJoins(ResultsManager& query_class, ResultInstance* row) override;
  static HostNeighbours& instance();
};

}  // namespace gnxhost
