// One attribute (column) definition of an attribute group.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_runtime/list_element.h"

namespace gnxhost {

class Expression;

// Raw type codes of an attribute (the keywords of the metric element's type).
enum RawMetricType : int32_t {
  NUMERIC_DATA = 0,
  STRING_DATA = 1,
  DELTA_DATA = 2,
  RATE_DATA = 3,
  PERCENT_DELTA_DATA = 4,
  VALUE_CHANGED = 5,
  PREVIOUS_STRING_DATA = 6,
  PREVIOUS_NUMERIC_DATA = 7,
  // Code 8 is not assigned; the 64-bit codes start at 9.
  NUMERIC_64BIT_DATA = 9,
  DELTA_64BIT_DATA = 10,
  RATE_64BIT_DATA = 11,
  PERCENT_DELTA_64BIT_DATA = 12,
};

// Exit codes of a value map that cannot be read.
inline constexpr int kExitMapMissingDefault = -4191;
inline constexpr int kExitMapBadEntry = -4192;

struct MappedValue {
  int32_t op;      // 0 to 5, kept but not used by the lookup
  int32_t match;
  int32_t result;
};

class Metric : public ListElement {
 public:
  // Defined out of line, like the destructor, because Expression is only forward-declared here and
  // unique_ptr needs the full type to delete it.
  Metric();
  ~Metric() override;

  void setPortavaName(const char* name);
  void setMetricName(const char* name);
  // Changes raw_type_ only; metric_type_ is a separate field that this setter leaves alone.
  void setRawMetricType(int32_t code) { raw_type_ = code; }
  void setIsKey(bool flag) { key_ = flag; }
  void setHidden(bool flag) { hidden_ = flag; }
  void setSize(int32_t n) { size_ = n; }
  void setCounter(bool flag) { counter_ = flag; }
  void setScale(int32_t n) { scale_ = n; }
  void setScaleTransparent(bool flag) { scale_transparent_ = flag; }
  void setPrecision(int32_t n) { precision_ = n; }
  // Takes ownership of the tree. Holding one makes isDerived() true even when no operator is set.
  void setExpression(std::unique_ptr<Expression> tree);
  void setFormula(const char* text);
  void setMapSourceData(const char* text);
  // The operands of a two-operand computed attribute; op is the operator character.
  void setOperands(const char* first, const char* second, char op);

  const char* getName() const { return text(name_); }
  const char* getMetricName() const { return text(metric_name_); }
  int32_t getMetricType() const { return metric_type_; }
  int32_t getRawMetricType() const { return raw_type_; }
  bool getIsKey() const { return key_; }
  bool getIsHidden() const { return hidden_; }
  int32_t getSize() const { return size_; }
  bool isCounter() const { return counter_; }
  int32_t getScale() const { return scale_; }
  bool isScaleTransparent() const { return scale_transparent_; }
  int32_t getPrecision() const { return precision_; }
  // The metric keeps ownership. This const method hands out a mutable tree whose evaluation stores
  // values in its nodes, so two threads must not evaluate the same metric's tree at once.
  Expression* getExpression() const { return expression_.get(); }
  const char* getFormula() const { return text(formula_); }
  const char* getMapSourceData() const { return text(map_source_); }
  const char* getFirstOperand() const { return text(first_operand_); }
  const char* getSecondOperand() const { return text(second_operand_); }
  char getOperator() const { return operator_; }
  // Either form of computed attribute counts: operator '+' without a tree gives true, and so does
  // a tree with operator 0. Formula text alone, with neither of them, gives false.
  bool isDerived() const { return operator_ != 0 || expression_ != nullptr; }

  int32_t findMappedValue(int32_t value) const;
  int32_t getDefaultMappedValue() const { return default_mapped_value_; }
  // A reference to the metric's own entries, not a copy: deleteMappedValues() empties what the
  // caller is looking at.
  const std::vector<MappedValue>& getMappedValues() const { return map_entries_; }
  // Drops the entries only; the map's source text and the default value stay.
  void deleteMappedValues() { map_entries_.clear(); }

 private:
  // Null stands for a text that is not set, as distinct from one set to the empty string, so
  // callers must test before use. The pointer leads into the stored string and is no longer valid
  // once that string is changed or the metric destroyed.
  static const char* text(const std::optional<std::string>& t) { return t ? t->c_str() : nullptr; }
  void parseMapArgs(const char* text);

  std::optional<std::string> map_source_;
  int32_t default_mapped_value_ = 0;
  std::vector<MappedValue> map_entries_;
  std::optional<std::string> name_;
  std::optional<std::string> metric_name_;
  int32_t metric_type_ = 0;
  int32_t raw_type_ = 0;
  bool key_ = false;
  bool hidden_ = false;
  int32_t size_ = 0;
  std::optional<std::string> first_operand_;
  std::optional<std::string> second_operand_;
  // 0 means that no operator is set.
  char operator_ = 0;
  std::unique_ptr<Expression> expression_;
  std::optional<std::string> formula_;
  bool counter_ = false;
  int32_t scale_ = 0;
  bool scale_transparent_ = false;
  int32_t precision_ = 0;
};

}  // namespace gnxhost
