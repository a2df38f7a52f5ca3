// A filter group: the rows of another group of the agent (its raw group) that satisfy a
// filter expression, with chosen attributes of the raw group under the filter's names.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "gnxhost_results/filter_expression.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/results_manager.h"

namespace gnxhost {

// An attribute of a filter: its value is the raw group's attribute of the raw name.
class FilterQueryMetric : public Metric {
 public:
  void init(const char* raw_metric_name) {
    raw_name_ = raw_metric_name != nullptr ? raw_metric_name : "";
  }
  const char* getRawMetricName() const { return raw_name_.empty() ? nullptr : raw_name_.c_str(); }

 private:
  std::string raw_name_;
};

class FilterQueryClass : public ResultsManager {
 public:
  static constexpr int32_t kObjectType = 15;
  static constexpr int32_t kObjectNotFound = 2;

  FilterQueryClass(const char* application, const char* group, const char* raw_group,
                   const char* filter);
  FilterQueryClass(const FilterQueryClass& source, const char* subnode_key);
  ~FilterQueryClass() override;

  ZJClientClass* subnodeCopy(const char* subnode_key, void* subnode_list) override;
  void* getQueryReferences() override;
  void internalCollectData(void* context) override;
  void printResults() override;
  const char* getPerfObjectName() override { return getAttributeGroup(); }
  int32_t getPerfObjectStatus() override { return status_; }
  int32_t getPerfErrorCode() override { return error_; }

  bool matchesExpression(const ResultInstance& row);
  // The raw group's query class: the subnode's own copy for a subnode filter, else the
  // group of the agent's own node; null when there is none.
  ZJClientClass* getRawAttributeGroup();
  const FilterExpression& expression() const { return *expression_; }

 private:
  std::string raw_group_;
  std::string filter_;
  std::unique_ptr<FilterExpression> expression_;
  std::mutex lock_;                // guards raw_
  ResultsManager* raw_ = nullptr;  // not owned
  std::atomic<int32_t> status_{0};
  std::atomic<int32_t> error_{0};
};

}  // namespace gnxhost
