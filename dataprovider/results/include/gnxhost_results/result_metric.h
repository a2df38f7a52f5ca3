// One typed value of a result row, with its attribute's names, raw type code and flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gnxhost_runtime/list_element.h"
#include "gnxhost_runtime/utf8_string.h"

namespace gnxhost {

class Metric;
class ResultInstance;

class ResultMetric : public ListElement {
 public:
  // Value kinds.
  static constexpr int32_t kNumber = 0;
  static constexpr int32_t kNumber64 = 1;
  static constexpr int32_t kString = 2;
  static constexpr int32_t kUTF8String = 3;
  static constexpr int32_t kNumberU64 = 4;
  static constexpr int32_t kNumberDouble = 6;

  // The numeric constructors apply the metric's scaling and value map.
  ResultMetric(const Metric* metric, int64_t value);
  ResultMetric(const Metric* metric, int32_t value);
  ResultMetric(const Metric* metric, uint64_t value);
  ResultMetric(const Metric* metric, double value);
  ResultMetric(const Metric* metric, const char* text);  // null: "No value"
  ResultMetric(const Metric* metric, std::unique_ptr<UTF8String> text);
  ResultMetric(const char* name, const char* metric_name, int32_t raw_type, const char* text);
  ResultMetric(const char* name, const char* metric_name, int32_t raw_type,
               std::unique_ptr<UTF8String> text);
  ResultMetric();
  ~ResultMetric() override;

  // What a row's writer reads of a number: the kind and the value it writes (value32
  // sign-extended for kNumber, value64 for kNumber64 and kNumberU64, the double's bits for
  // kNumberDouble; nothing for texts). A row keeps these of its values side by side, so
  // that writing a large sample reads one small array in order instead of every value.
  struct Written {
    int32_t kind;
    uint64_t bits;
  };
  Written written() const;

  bool isNumber() const { return kind_ == kNumber; }
  bool isNumber64() const { return kind_ == kNumber64; }
  bool isString() const { return kind_ == kString; }
  bool isUTF8String() const { return kind_ == kUTF8String; }
  bool isNumberU64() const { return kind_ == kNumberU64; }
  bool isNumberDouble() const { return kind_ == kNumberDouble; }
  int32_t getKind() const { return kind_; }
  // Where the fields a writer of many rows reads end: they begin with the object.
  const void* writerFieldsEnd() const { return &utf8_ + 1; }

  int32_t getMetricValue() const { return value32_; }
  int64_t getMetricValue64() const { return static_cast<int64_t>(value64_); }
  uint64_t getMetricValueU64() const { return value64_; }
  double getMetricValueDouble() const { return double_; }
  const char* getStringValue() const { return text_ ? text_->c_str() : nullptr; }
  UTF8String* getUTF8StringData() const { return utf8_.get(); }
  int32_t getRawMetricType() const { return raw_type_; }
  const char* getName() const { return name_; }
  const char* getMetricName() const { return metric_name_; }
  bool isKey() const { return key_; }
  bool isMappedData() const { return mapped_; }
  bool isCounter() const { return counter_; }
  int64_t getRawValue64() const { return raw_value64_; }

  void setMetricValue(int32_t value);
  void set64BitMetricValue(int64_t value);
  void setMetricValue(std::string text);
  void setMetricValue(std::unique_ptr<UTF8String> text);
  void setDoubleMetricValue(double value);
  void setIsKey(bool flag) { key_ = flag; }

  // Null names keep this value's name pointers.
  std::unique_ptr<ResultMetric> getDeepCopy(const char* metric_name = nullptr,
                                            const char* name = nullptr) const;
  bool areValuesEqual(const ResultMetric& other) const;
  // Kind 3 gives the value's own string (*owned stays null); kinds 0, 1, 2 and 4 a new
  // string handed out through *owned; a double gives null.
  UTF8String* toUTF8String(std::unique_ptr<UTF8String>* owned) const;

 private:
  enum class Source { kInt32, kInt64, kUInt64, kDouble };
  friend class ResultInstance;  // links a value that joins a row to the row's copy
  void buildNumber(const Metric* metric, Source source, int64_t as_int64, uint64_t as_uint64,
                   double as_double);
  void takeNamesFrom(const Metric* metric);
  // Every change of the kind or a number ends here: the row's copy follows the value.
  void publish();

  // The fields other walks over many values read come first, beside the list links.
  int32_t kind_ = kNumber;
  int32_t value32_ = 0;
  uint64_t value64_ = 0;
  double double_ = 0;
  std::optional<std::string> text_;
  std::unique_ptr<UTF8String> utf8_;
  int64_t raw_value64_ = 0;
  int32_t raw_type_ = 0;
  const char* name_ = nullptr;
  const char* metric_name_ = nullptr;
  bool key_ = false;
  bool mapped_ = false;
  bool counter_ = false;
  ResultInstance* row_ = nullptr;  // the row that owns this value, else null
  size_t place_ = 0;               // among the row's plain values
};

// A value of the metric holding the text's numeric value (a double in decimal mode or
// when characters follow the number, else a 64-bit integer).
std::unique_ptr<ResultMetric> parseNumericString(const Metric* metric, const char* text);

}  // namespace gnxhost
