// Derived attributes: formulas and two-operand attributes computed for every row.
#include <cmath>
#include <cstring>
#include <string>

#include "gnxhost_results/expression.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"
#include "gnxhost_runtime/utilities.h"

namespace gnxhost {

namespace {

// The class in which a two-operand attribute is computed. kUndetermined stands only until an
// attribute operand supplies a class; if none does, kInt32 is used.
enum OperandClass : int32_t { kInt32 = 0, kText = 1, kUtf8 = 2, kInt64 = 3, kDouble = 4, kUndetermined = -1 };

// Decides by the first character alone whether an operand is a literal, so an operand that begins
// with a digit or a sign is not looked up as an attribute name.
bool isNumberText(const char* text) {
  return text != nullptr && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+');
}

}  // namespace

// Registers a metric and, for a two-operand attribute, settles at once what its operands are.
// Operand names are looked up among the metrics added so far, so an attribute must be added before
// the derived one that names it. Derived metrics are owned here through derived_owned_; the others
// go to appendMetric.
void ResultsManager::addMetric(Metric* metric) {
  metric_index_.put(metric->getName() ? metric->getName() : "", metric);
  if (!metric->isDerived()) {
    int32_t raw = metric->getRawMetricType();
    // These raw types need the sample before, so one such metric turns on rate and delta
    // processing for the whole query class. RATE_DATA does so only with metric type 0.
    if (raw == DELTA_DATA || raw == PERCENT_DELTA_DATA || raw == VALUE_CHANGED ||
        raw == PREVIOUS_STRING_DATA || raw == PREVIOUS_NUMERIC_DATA || raw == DELTA_64BIT_DATA ||
        raw == RATE_64BIT_DATA || raw == PERCENT_DELTA_64BIT_DATA ||
        (raw == RATE_DATA && metric->getMetricType() == 0))
      setRatesOrDeltas();
    appendMetric(metric);
  } else {
    derived_metrics_->add(metric);
    derived_owned_->emplace_back(metric);
    // A metric with a formula needs no operand info, as its tree finds its own attributes. For the
    // others, an operand "100" is stored as the number 100, while a known name sets the attribute
    // flag. A name not yet in the index leaves flag and number at false and 0.
    if (metric->getExpression() == nullptr) {
      OperandInfo info;
      const char* first = metric->getFirstOperand();
      const char* second = metric->getSecondOperand();
      if (isNumberText(first)) info.first = static_cast<int32_t>(factory_atoll(first));
      else info.first_is_attribute = first != nullptr && metric_index_.containsKey(first);
      if (isNumberText(second)) info.second = static_cast<int32_t>(factory_atoll(second));
      else info.second_is_attribute = second != nullptr && metric_index_.containsKey(second);
      (*operands_)[metric] = info;
    }
  }
  all_metrics_->add(metric);
}

// With the check switched off no row counts as differing, whatever number of values it holds.
bool ResultsManager::valueCountDiffers(const ResultInstance& row) const {
  return check_value_count_ && row.getActualMetricCount() != row.getExpectedMetricCount();
}

// Works on the rows of the new result set only. A row whose value count differs from the expected
// one gets no derived values at all.
void ResultsManager::calculateDerived() {
  if (derived_metrics_->size() == 0) return;
  for (auto* row = new_.head(); row != nullptr; row = static_cast<ResultInstance*>(row->getNextElement()))
    if (!valueCountDiffers(*row)) internalCalculateDerived(row);
}

// Finds the state table of a formula by metric name and creates it on first use, so function state
// lasts from one row and one collection to the next. Metrics of the same name share a table. The
// storage sits behind a unique_ptr, so it stays in place when the vector grows.
StringHashtable* ResultsManager::storageFor(const Metric& metric) {
  const char* name = metric.getName() ? metric.getName() : "";
  for (auto& [key, storage] : expression_storage_)
    if (key == name) return storage->table();
  expression_storage_.emplace_back(name, std::make_unique<ExpressionStorage>());
  return expression_storage_.back().second->table();
}

// Computes the derived metrics in the order they were added and hands each value to the row before
// the next one is computed.
void ResultsManager::internalCalculateDerived(ResultInstance* row) {
  GNX_TRACE_BLOCK();
  for (PtrVectorIterator it = derived_metrics_->elements(); it.hasMoreElements();) {
    auto* metric = static_cast<Metric*>(it.getNextElement());
    std::unique_ptr<ResultMetric> value;
    if (Expression* tree = metric->getExpression()) {
      tree->calculate(metric, row, storageFor(*metric));
      // The result type of the tree picks the ResultMetric constructor, which keeps 64-bit and
      // double results from being narrowed first. A list, or the kValueNone that an unknown
      // function leaves, ends in the default case, so the row still gets a value, 0.
      switch (tree->getResultType()) {
        case kValueInt32: value = std::make_unique<ResultMetric>(metric, tree->getIntValue()); break;
        case kValueInt64: value = std::make_unique<ResultMetric>(metric, tree->getInt64Value()); break;
        case kValueUInt64: value = std::make_unique<ResultMetric>(metric, tree->getUInt64Value()); break;
        case kValueString: {
          auto text = std::make_unique<UTF8String>();
          text->initFromUTF8String(tree->getStringValue() ? tree->getStringValue() : "");
          value = std::make_unique<ResultMetric>(metric, std::move(text));
          break;
        }
        case kValueDouble: value = std::make_unique<ResultMetric>(metric, tree->getDoubleValue()); break;
        default:
          GNX_TRACE(trace::kError, "Unknown result type: %d", tree->getResultType());
          value = std::make_unique<ResultMetric>(metric, int32_t{0});
      }
    } else {
      value = computeTwoOperand(*metric, *row);
    }
    // Null comes only from computeTwoOperand, for an operand class it has no case for.
    if (value) row->addDerivedMetric(std::move(value));
  }
}

// Signed and unsigned 64-bit values share kInt64, so two-operand arithmetic treats both as signed.
int32_t ResultsManager::getOperandClass(const ResultMetric* v) {
  if (v->isString()) return kText;
  if (v->isUTF8String()) return kUtf8;
  if (v->isNumber64() || v->isNumberU64()) return kInt64;
  if (v->isNumberDouble()) return kDouble;
  return kInt32;
}

// Narrows a value to 32 bits by keeping the low half: 4294967301 gives 5. A double first loses its
// fraction, then is narrowed the same way, so 5000000000.7 gives 705032704. Texts count as 0.
int32_t ResultsManager::getIntOperand(const ResultMetric* v) {
  if (v->isNumber()) return v->getMetricValue();
  if (v->isNumber64() || v->isNumberU64()) return static_cast<int32_t>(v->getMetricValueU64());
  if (v->isNumberDouble()) {
    double t = std::trunc(v->getMetricValueDouble());
    // Converting a double outside the 64-bit range, or NaN, to an integer is undefined, so these
    // become 0 before the cast. The limit 9.2e18 lies just under 2^63.
    int64_t w = (t >= 9.2e18 || t <= -9.2e18 || std::isnan(t)) ? 0 : static_cast<int64_t>(t);
    return static_cast<int32_t>(w);
  }
  return 0;
}

// Follows the rules of getIntOperand without the last narrowing. An unsigned value of 2^63 or more
// comes out negative.
int64_t ResultsManager::getInt64Operand(const ResultMetric* v) {
  if (v->isNumber()) return v->getMetricValue();
  if (v->isNumber64() || v->isNumberU64()) return static_cast<int64_t>(v->getMetricValueU64());
  if (v->isNumberDouble()) {
    double t = std::trunc(v->getMetricValueDouble());
    return (t >= 9.2e18 || t <= -9.2e18 || std::isnan(t)) ? 0 : static_cast<int64_t>(t);
  }
  return 0;
}

// Signed and unsigned values need separate branches here: the bits of -1 read as unsigned would
// give about 1.8e19.
double ResultsManager::getDoubleOperand(const ResultMetric* v) {
  if (v->isNumber()) return v->getMetricValue();
  if (v->isNumber64()) return static_cast<double>(v->getMetricValue64());
  if (v->isNumberU64()) return static_cast<double>(v->getMetricValueU64());
  if (v->isNumberDouble()) return v->getMetricValueDouble();
  return 0;
}

namespace {

// Rounds to a whole number only when the fraction is above one half: 12.6 gives 13 and 12.5 gives
// 12. For a negative p the difference is never positive, so it is just truncated.
template <class T>
T percent(double p) {
  double r = std::trunc(p);
  if (p - r > 0.5) r += 1;
  return static_cast<T>(r);
}

}  // namespace

// Picks one operand class, converts both operands to it and applies the operator. The first
// attribute operand decides; the second does so only when the first is a literal, or widens a
// 32-bit first to 64-bit or double. A 64-bit first with a double second therefore stays 64-bit and
// drops the fraction.
std::unique_ptr<ResultMetric> ResultsManager::computeTwoOperand(const Metric& metric, const ResultInstance& row) {
  GNX_TRACE_BLOCK();
  auto info_it = operands_->find(&metric);
  OperandInfo info = info_it != operands_->end() ? info_it->second : OperandInfo{};
  const char* first_text = metric.getFirstOperand() ? metric.getFirstOperand() : "";
  const char* second_text = metric.getSecondOperand() ? metric.getSecondOperand() : "";
  const ResultMetric* w = nullptr;
  const ResultMetric* a = nullptr;
  int32_t k = kUndetermined;
  if (info.first_is_attribute) {
    w = row.getResultMetric(first_text);
    if (w != nullptr) k = getOperandClass(w);
    else {
      GNX_TRACE(trace::kError, "metric1 %s not found in result instance", first_text);
      // A missing attribute counts as the number 0, since the info of an attribute operand keeps
      // its initial 0.
      k = kInt32;
    }
  }
  if (info.second_is_attribute) {
    a = row.getResultMetric(second_text);
    int32_t k2 = kInt32;
    if (a != nullptr) k2 = getOperandClass(a);
    else GNX_TRACE(trace::kError, "metric2 %s not found in result instance", second_text);
    // A text in the second operand does not change a numeric first one: the class stays numeric
    // and the text reads as 0.
    if (k == kUndetermined || (k == kInt32 && (k2 == kInt64 || k2 == kDouble))) k = k2;
  }
  if (k == kUndetermined) k = kInt32;
  const char op = metric.getOperator();
  Metric* m = const_cast<Metric*>(&metric);

  switch (k) {
    case kInt32: {
      int32_t x = w ? getIntOperand(w) : info.first;
      int32_t y = a ? getIntOperand(a) : info.second;
      // Sum, difference and product are formed unsigned because signed overflow is undefined. They
      // wrap instead: 2147483647 + 1 gives -2147483648.
      auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
      int32_t r = 0;
      switch (op) {
        case '+': r = static_cast<int32_t>(ux + uy); break;
        case '-': r = static_cast<int32_t>(ux - uy); break;
        case '*': r = static_cast<int32_t>(ux * uy); break;
        // Two divisions have no valid quotient and are answered here: by zero gives 0, and
        // INT32_MIN by -1, which would overflow, gives INT32_MIN.
        case '/': r = y == 0 || (x == INT32_MIN && y == -1) ? (y == 0 ? 0 : INT32_MIN) : x / y; break;
        // The product is taken as a double, so x * 100 cannot overflow 32 bits. With 2 and 3 this
        // gives 66.67, rounded to 67.
        case '%': r = y == 0 ? 0 : percent<int32_t>(static_cast<double>(x) * 100 / y); break;
        default: GNX_TRACE(trace::kDetail, "Unknown operation %c", op);
      }
      return std::make_unique<ResultMetric>(m, r);
    }
    case kInt64: {
      int64_t x = w ? getInt64Operand(w) : info.first;
      int64_t y = a ? getInt64Operand(a) : info.second;
      auto ux = static_cast<uint64_t>(x), uy = static_cast<uint64_t>(y);
      int64_t r = 0;
      switch (op) {
        case '+': r = static_cast<int64_t>(ux + uy); break;
        case '-': r = static_cast<int64_t>(ux - uy); break;
        case '*': r = static_cast<int64_t>(ux * uy); break;
        case '/': r = y == 0 ? 0 : (x == INT64_MIN && y == -1) ? INT64_MIN : x / y; break;
        case '%': r = y == 0 ? 0 : percent<int64_t>(static_cast<double>(static_cast<long double>(x) * 100 / y)); break;
        default: GNX_TRACE(trace::kDetail, "Unknown operation %c", op);
      }
      return std::make_unique<ResultMetric>(m, r);
    }
    case kDouble: {
      double x = w ? getDoubleOperand(w) : info.first;
      double y = a ? getDoubleOperand(a) : info.second;
      double r = 0;
      switch (op) {
        case '+': r = x + y; break;
        case '-': r = x - y; break;
        case '*': r = x * y; break;
        case '/': r = y == 0 ? 0 : x / y; break;
        // Even the double percentage is rounded to a whole number: 2 of 3 gives 67, not 66.67.
        case '%': r = y == 0 ? 0 : percent<double>(x * 100 / y); break;
        default: GNX_TRACE(trace::kDetail, "Unknown operation %c", op);
      }
      return std::make_unique<ResultMetric>(m, r);
    }
    case kText:
    // Texts are joined with '@' whatever the operator is: "cpu" and "0" give "cpu@0". A literal
    // operand, or an attribute the row lacks, contributes its text from the metric's definition.
    case kUtf8: {
      auto textOf = [&](const ResultMetric* v, const char* literal) -> std::string {
        if (v == nullptr) return literal;
        if (k == kText && v->isString()) return v->getStringValue() ? v->getStringValue() : "";
        if (k == kUtf8 && v->isUTF8String() && v->getUTF8StringData() && v->getUTF8StringData()->getUTF8Value())
          return v->getUTF8StringData()->getUTF8Value();
        return "";
      };
      // Only the second operand can be of the other text kind, since an attribute in first place
      // has itself set the class. The message then becomes the attribute's value.
      bool refuse = a != nullptr && (k == kText ? a->isUTF8String() : a->isString());
      std::string joined = refuse ? "Cannot concatenate string and UTF8"
                                  : textOf(w, first_text) + '@' + textOf(a, second_text);
      if (k == kText) return std::make_unique<ResultMetric>(m, joined.c_str());
      auto text = std::make_unique<UTF8String>();
      text->initFromUTF8String(joined.c_str());
      return std::make_unique<ResultMetric>(m, std::move(text));
    }
  }
  GNX_TRACE(trace::kDetail, "Unknown resType %d", k);
  return nullptr;
}

}  // namespace gnxhost
