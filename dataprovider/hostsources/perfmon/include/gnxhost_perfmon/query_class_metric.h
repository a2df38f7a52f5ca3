// One counter attribute of a performance counter group: its counter path on the host,
// the raw values of this and the previous collection, and each instance's value computed
// from the two.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "pdh/pdh.h"

namespace gnxhost {

class IndexDictionary;
class QueryClass;

class QueryClassMetric : public Metric {
 public:
  QueryClassMetric() = default;
  ~QueryClassMetric() override = default;

  // Translates the counter name and builds the counter path (once).
  void init(const char16_t* host, const char16_t* translated_object, const char16_t* instance,
            QueryClass* group, IndexDictionary* dictionary);
  // The counter name of a dictionary index on the host (null: this machine); true when a
  // non-empty name came back, which replaces the translated counter name.
  bool getTranslatedPDHClassName(int32_t index, const char16_t* host);
  PDH_HCOUNTER* getPDHHandle() { return &counter_; }
  const char16_t* getQueryString() const { return path_ ? path_->c_str() : nullptr; }
  const char16_t* getTranslatedName() const { return translated_ ? translated_->c_str() : nullptr; }
  bool wasQueryAddedOk() const { return added_; }
  void setQueryAdd(bool flag) { added_ = flag; }

  // Keeps this collection's raw values as the previous ones and reads new ones.
  void updateValues();
  // Appends the instance names of the current values (numeric: the first raw value of
  // each, in decimal).
  void getInstanceNames(std::vector<std::string>* names, bool numeric) const;
  // The value of current item position with the previous item old (-1: none).
  std::unique_ptr<ResultMetric> calculate(int32_t position, int32_t old) const;

  // The current raw array's buffer size in bytes and item count.
  uint32_t currentBufferBytes() const { return current_.capacity; }
  uint32_t currentItemCount() const { return current_.count; }

 private:
  struct RawArray {
    std::unique_ptr<PDH_RAW_COUNTER_ITEM_W[]> items;
    uint32_t capacity = 0;  // bytes allocated
    uint32_t size = 0;      // bytes PDH reported
    uint32_t count = 0;
  };
  // A fresh buffer of at least bytes (contents kept when keep).
  static bool Allocate(RawArray* array, uint64_t bytes, bool keep);
  // Validates the candidate path; PDH's status, or PDH_CSTATUS_BAD_COUNTERNAME when it is
  // longer than a path may be.
  static PDH_STATUS ValidateCandidate(const std::u16string& path);
  std::u16string BuildPath(const char16_t* host, const char16_t* object, const char16_t* instance,
                           const std::u16string& counter) const;

  std::optional<std::u16string> path_;
  std::optional<std::u16string> translated_;
  PDH_HCOUNTER counter_ = nullptr;
  QueryClass* group_ = nullptr;
  bool added_ = true;
  IndexDictionary* dictionary_ = nullptr;
  RawArray previous_;
  RawArray current_;
};

}  // namespace gnxhost
