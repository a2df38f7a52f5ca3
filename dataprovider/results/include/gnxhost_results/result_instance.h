// One result row: its instance name (the key values joined by '|') and its values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/list_element.h"
#include "gnxhost_runtime/ptr_vector.h"
#include "gnxhost_runtime/string_hashtable.h"

namespace gnxhost {

class ResultInstance : public ListElement {
 public:
  ResultInstance(const char* instance_name, int32_t expected_count);
  ~ResultInstance() override;

  // The row owns the value afterwards. A key value joins the instance name.
  void addMetric(std::unique_ptr<ResultMetric> value);
  void addDerivedMetric(std::unique_ptr<ResultMetric> value);
  ResultMetric* getResultMetric(const char* name) const;

  const char* getInstanceName() const { return instance_name_.c_str(); }
  int32_t getKeyCount() const { return key_count_; }
  int32_t getExpectedMetricCount() const { return expected_count_; }
  int32_t getActualMetricCount() const { return actual_count_; }
  ListCursor getMetricCursor() const;
  // The same values in the same order, for walks over many rows: loads that do not wait
  // on one another, where the list's links make each wait for the one before.
  const std::vector<ResultMetric*>& getMetrics() const { return values_; }
  // The written form of each of those values, at the same places, kept up to date as the
  // values change: the kinds in one array and the numbers in another, so that a writer
  // of many rows reads 9 bytes a value.
  const int8_t* getWrittenKinds() const { return written_kinds_.data(); }
  const uint64_t* getWrittenBits() const { return written_bits_.data(); }
  ResultMetric::Written getWrittenValue(size_t place) const {
    return {written_kinds_[place], written_bits_[place]};
  }
  // True once two of the row's values (plain or derived) have the same name: a name then
  // stands for the last of them.
  bool namesRepeat() const { return names_repeat_; }
  // Where the fields a writer of many rows reads end: they begin with the object.
  const void* writerFieldsEnd() const { return &actual_count_ + 1; }
  PtrVectorIterator getDerivedMetrics() const { return derived_.elements(); }

  void setTimestamp(const char* text);
  const char* getTimestamp() const { return timestamp_ ? timestamp_->c_str() : nullptr; }

  std::unique_ptr<ResultInstance> getDeepCopy() const;

 private:
  friend class ResultMetric;  // keeps its written form here
  void addKeyValue(const ResultMetric& value);
  void keepWritten(size_t place, ResultMetric::Written written) {
    written_kinds_[place] = static_cast<int8_t>(written.kind);
    written_bits_[place] = written.bits;
  }

  // What a writer of many rows reads of each comes first, beside the list links.
  std::vector<ResultMetric*> values_;  // the list's elements in order; the list owns them
  std::vector<int8_t> written_kinds_;  // of values_, at the same places
  std::vector<uint64_t> written_bits_;
  int32_t expected_count_;
  int32_t actual_count_ = 0;
  std::string instance_name_;
  int32_t key_count_ = 0;
  ResultMetric* head_ = nullptr;
  ResultMetric* tail_ = nullptr;
  StringHashtable index_;
  PtrVector derived_;
  std::optional<std::string> timestamp_;
  bool names_repeat_ = false;
};

}  // namespace gnxhost
