/*
 * Evaluates formula trees against one result row at a time. Calculating a node first calculates
 * its operands, then stores a typed result in the node itself, which the parent reads through
 * getters that convert to the type it needs. Results therefore last only until the next
 * calculation, and one tree cannot serve two rows at once. Attribute leaves take their values from
 * the row, and function calls keep state between rows in the table passed down as storage, whose
 * contents ExpressionStorage frees.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "expression_nodes.h"
#include "function_state.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"
#include "numbers.h"

namespace gnxhost {

// ---- Values ---------------------------------------------------------------------------

Expression::~Expression() = default;

// Clearing alone would keep the string's capacity, so the buffer is asked to shrink as well.
void Expression::releaseString() {
  string_.clear();
  string_.shrink_to_fit();
}

void Expression::setString(const char* text, size_t length) {
  setResultType(kValueString);
  string_.assign(text, length);
}
void Expression::setJoined(const char* first, const char* second) {
  setResultType(kValueString);
  string_.assign(first).append(second);
}
// Only the pointer is kept, so the list must outlive every read of this result.
void Expression::setList(const PtrVector* list) {
  setResultType(kValueList);
  list_ = list;
}

// The result used when a node cannot compute one. Its type follows the raw type of the derived
// metric, so a text attribute gets an empty text rather than a number; without a metric it is a
// 32-bit 0.
void Expression::setDefaultValue(const Metric* derived) {
  int32_t raw = derived ? derived->getRawMetricType() : NUMERIC_DATA;
  if (raw == STRING_DATA || raw == PREVIOUS_STRING_DATA)
    setString("", 0);
  else if (raw == DELTA_DATA || raw == RATE_DATA)
    setInt64(0);
  else
    setInt32(0);
}

// One 64-bit field backs both the signed and the unsigned result, so both narrow alike, to the low
// 32 bits: 4294967301 gives 5. A text or a list reads as 0, even a text made of digits.
int32_t Expression::getIntValue() const {
  switch (type_) {
    case kValueInt32: return int32_;
    case kValueInt64:
    case kValueUInt64: return static_cast<int32_t>(static_cast<uint32_t>(int64_));
    case kValueDouble: return TruncateToInt32(double_);
    default: return 0;
  }
}

int64_t Expression::getInt64Value() const {
  switch (type_) {
    case kValueInt32: return int32_;
    case kValueInt64:
    case kValueUInt64: return static_cast<int64_t>(int64_);
    case kValueDouble: return TruncateToInt64(double_);
    default: return 0;
  }
}

// A negative 32-bit value is sign-extended: -1 becomes 2^64 - 1. Unsigned sums still come out
// right through wrapping, as 5 + (-1) gives 4.
uint64_t Expression::getUInt64Value() const {
  switch (type_) {
    case kValueInt32: return static_cast<uint64_t>(static_cast<int64_t>(int32_));
    case kValueInt64:
    case kValueUInt64: return int64_;
    case kValueDouble: return TruncateToUInt64(double_);
    default: return 0;
  }
}

// ---- Leaves ---------------------------------------------------------------------------

NumberExpression::NumberExpression(int32_t value) : Expression(kNumberExpression) { setInt32(value); }
NumberExpression::NumberExpression(double value) : Expression(kNumberExpression) { setDouble(value); }
StringExpression::StringExpression(const std::string& text) : Expression(kStringExpression) {
  setString(text.data(), text.size());
}

std::unique_ptr<Expression> makeConstantExpression(int32_t value) {
  return std::make_unique<NumberExpression>(value);
}

namespace {

// Whether the name is the text, compared in place: names are short, and most compares
// are of a name with itself.
bool SameName(const char* name, const std::string& text) {
  // Both strings must end in zero, and the name must not be null, which lookUp checks first.
  const char* other = text.c_str();
  for (size_t i = 0;; ++i) {
    if (name[i] != other[i]) return false;
    if (name[i] == '\0') return true;
  }
}

}  // namespace

// Rows of one collection hold their values in the same order, so the place of the value
// in the row before is tried first: when no name of the row repeats, a value there of the
// name is the one the row's index gives for it.
inline const ResultMetric* AttributeExpression::lookUp(const ResultInstance& row) {
  const std::vector<ResultMetric*>& values = row.getMetrics();
  // With repeated names a match at the remembered place might not be the value the index gives, so
  // such rows always go through findByName. A place_ of SIZE_MAX fails the size test and ends
  // there too.
  if (!row.namesRepeat() && place_ < values.size()) {
    const ResultMetric* candidate = values[place_];
    const char* name = candidate->getName();
    // An equal pointer spares comparing the text. A different pointer may still carry the same
    // name, so the text then decides and the new pointer is remembered.
    if (name != nullptr && (name == place_name_ || SameName(name, name_))) {
      place_name_ = name;
      return candidate;
    }
  }
  return findByName(row);
}

// Looks the name up through the row and remembers where the value stands among the plain ones. A
// value that is missing, or found but not among them, sets SIZE_MAX, so the next row is searched
// by name again.
const ResultMetric* AttributeExpression::findByName(const ResultInstance& row) {
  const std::vector<ResultMetric*>& values = row.getMetrics();
  const ResultMetric* found = row.getResultMetric(name_.c_str());
  auto at = std::find(values.begin(), values.end(), found);
  const bool plain = found != nullptr && at != values.end();
  place_ = plain ? static_cast<size_t>(at - values.begin()) : SIZE_MAX;
  place_name_ = plain ? found->getName() : nullptr;
  return found;
}

void AttributeExpression::calculate(const Metric* derived, const ResultInstance* row,
                                    StringHashtable*) {
  const ResultMetric* value = row ? lookUp(*row) : nullptr;
  // Numbers here; what needs more (a text, a missing value) out of line.
  if (value != nullptr) {
    if (value->isNumberU64()) {
      setUInt64(value->getMetricValueU64());
      return;
    }
    if (value->isNumber64()) {
      setInt64(value->getMetricValue64());
      return;
    }
    if (value->isNumberDouble()) {
      setDouble(value->getMetricValueDouble());
      return;
    }
    // A mapped value counts as its 32-bit number even when its kind is a text, so formulas
    // calculate with the number behind the mapping.
    if (value->isNumber() || value->isMappedData()) {
      setInt32(value->getMetricValue());
      return;
    }
  }
  calculateOther(derived, value);
}

void AttributeExpression::calculateOther(const Metric* derived, const ResultMetric* value) {
  // Traced under the name of calculate, whose lines these are.
  static RAS1_EPB RAS1__EPB_ = {"calculate", __FILE__, GNX_TRACE_COMPONENT, 0, 0};
  // For a text attribute a name the row lacks stands for itself: the formula goes on with the name
  // as a literal text. For other attributes it counts as 0.
  if (!value) {
    GNX_TRACE(trace::kDetail, "instance->getMetric for %s returned NULL", name_.c_str());
    if (derived && derived->getRawMetricType() == STRING_DATA) {
      GNX_TRACE(trace::kDetail, "setting result type to string");
      setString(name_.data(), name_.size());
    } else {
      setInt32(0);
    }
    return;
  }
  if (value->isUTF8String()) {
    const UTF8String* text = value->getUTF8StringData();
    if (text && text->getUTF8Value())
      setString(text->getUTF8Value(), static_cast<size_t>(text->getLength()));
    else
      setString("", 0);
  } else if (value->isString()) {
    const char* local = value->getStringValue();
    const size_t length = local != nullptr ? std::strlen(local) : 0;
    if (local != nullptr && UTF8String::isOwnUTF8(local, length)) {
      setString(local, length);  // the conversion would give the same bytes
      return;
    }
    // The converted text lives only in this local object; setString copies it before the object
    // goes.
    UTF8String text;
    text.initFromASCIIString(local);
    setString(text.getUTF8Value(), static_cast<size_t>(text.getLength()));
  } else {
    GNX_TRACE(trace::kError, "Error: unknown metric type for metric %s", name_.c_str());
    setDefaultValue(derived);
  }
}

// ---- Operators --------------------------------------------------------------------------

namespace {

bool isNumeric(int32_t t) {
  return t == kValueInt32 || t == kValueInt64 || t == kValueUInt64 || t == kValueDouble;
}

// The result type of the arithmetic operators, by the rules tested in order; kValueNone
// when no rule applies. both_int32 is the result of two 32-bit operands.
int32_t arithmeticType(int32_t a, int32_t b, int32_t both_int32) {
  // The order of the tests sets the precedence. Unsigned 64-bit wins over everything, even a text,
  // which then counts as 0. Signed 64-bit wins over double, so a 64-bit 10 plus 2.9 is computed as
  // 10 + 2 and gives 12, while a 32-bit 10 plus 2.9 gives 12.9. A text with any other number type
  // has no rule.
  if (a == kValueInt32 && b == kValueInt32) return both_int32;
  if ((a == kValueUInt64 || b == kValueUInt64) && (isNumeric(a) || a == kValueString) &&
      (isNumeric(b) || b == kValueString))
    return kValueUInt64;
  if (!isNumeric(a) || !isNumeric(b)) return kValueNone;
  if (a == kValueInt64 || b == kValueInt64) return kValueInt64;
  if (a == kValueDouble || b == kValueDouble) return kValueDouble;
  return kValueNone;
}

}  // namespace

// Both operands are calculated before apply reads their results. When apply refuses the pair of
// types, the node takes the default value, so that the parent still finds a result.
void BinaryExpression::calculate(const Metric* derived, const ResultInstance* row,
                                 StringHashtable* storage) {
  GNX_TRACE_BLOCK();
  calculateOperand(*left_, derived, row, storage);
  calculateOperand(*right_, derived, row, storage);
  if (!apply(*left_, *right_)) {
    GNX_TRACE(trace::kError, "Error: unsupported type combination: exp1=%d exp2=%d",
              left_->getResultType(), right_->getResultType());
    setDefaultValue(derived);
  }
}

// Two texts are joined. Two 32-bit numbers are added in 64 bits, so 2147483647 + 1 gives
// 2147483648 without wrapping.
bool AddExpression::apply(const Expression& a, const Expression& b) {
  if (a.getResultType() == kValueString && b.getResultType() == kValueString) {
    setJoined(a.getStringValue(), b.getStringValue());
    return true;
  }
  switch (arithmeticType(a.getResultType(), b.getResultType(), kValueInt64)) {
    case kValueUInt64: setUInt64(a.getUInt64Value() + b.getUInt64Value()); return true;
    case kValueInt64:
      // Adding as unsigned makes an overflow wrap; as signed numbers it would be undefined.
      setInt64(static_cast<int64_t>(static_cast<uint64_t>(a.getInt64Value()) +
                                    static_cast<uint64_t>(b.getInt64Value())));
      return true;
    case kValueDouble: setDouble(a.getDoubleValue() + b.getDoubleValue()); return true;
    default: return false;
  }
}

// Unlike a sum, the difference of two 32-bit numbers stays 32-bit and wraps: -2147483648 - 1 gives
// 2147483647. Unsigned operands wrap too, so 3 - 5 gives 2^64 - 2.
bool SubtractExpression::apply(const Expression& a, const Expression& b) {
  switch (arithmeticType(a.getResultType(), b.getResultType(), kValueInt32)) {
    case kValueInt32:
      setInt32(static_cast<int32_t>(static_cast<uint32_t>(a.getIntValue()) -
                                    static_cast<uint32_t>(b.getIntValue())));
      return true;
    case kValueUInt64: setUInt64(a.getUInt64Value() - b.getUInt64Value()); return true;
    case kValueInt64:
      setInt64(static_cast<int64_t>(static_cast<uint64_t>(a.getInt64Value()) -
                                    static_cast<uint64_t>(b.getInt64Value())));
      return true;
    case kValueDouble: setDouble(a.getDoubleValue() - b.getDoubleValue()); return true;
    default: return false;
  }
}

// The product of two 32-bit numbers always fits the 64-bit result: 100000 * 100000 gives
// 10000000000.
bool MultiplyExpression::apply(const Expression& a, const Expression& b) {
  switch (arithmeticType(a.getResultType(), b.getResultType(), kValueInt64)) {
    case kValueUInt64: setUInt64(a.getUInt64Value() * b.getUInt64Value()); return true;
    case kValueInt64:
      setInt64(static_cast<int64_t>(static_cast<uint64_t>(a.getInt64Value()) *
                                    static_cast<uint64_t>(b.getInt64Value())));
      return true;
    case kValueDouble: setDouble(a.getDoubleValue() * b.getDoubleValue()); return true;
    default: return false;
  }
}

// The result is a double for all operand types, so 7 / 2 gives 3.5. A zero divisor gives 0, and
// since no pair of types is refused, the default value of calculate is not used here.
bool DivideExpression::apply(const Expression& a, const Expression& b) {
  double divisor = b.getDoubleValue();
  setDouble(divisor == 0 ? 0.0 : a.getDoubleValue() / divisor);
  return true;
}

// The operand types decide only the type of the result; the calculation itself is in double. 2 of
// 3 is 66.67, stored as 67 for integers and unrounded for doubles, and 299 of 200 is 149.5, stored
// as 149. A zero divisor gives 0.
bool PercentageExpression::apply(const Expression& a, const Expression& b) {
  int32_t type = arithmeticType(a.getResultType(), b.getResultType(), kValueInt32);
  if (type == kValueNone) return false;
  double divisor = b.getDoubleValue();
  double p = divisor == 0 ? 0.0 : a.getDoubleValue() * 100 / divisor;
  if (type == kValueDouble) {
    setDouble(p);
    return true;
  }
  // Below 100 the integer result is rounded, from 100 on it is truncated.
  double rounded = p < 100 ? p + 0.5 : p;
  switch (type) {
    case kValueInt32: setInt32(TruncateToInt32(rounded)); break;
    case kValueUInt64: setUInt64(TruncateToUInt64(rounded)); break;
    default: setInt64(TruncateToInt64(rounded)); break;
  }
  return true;
}

void NegateExpression::calculate(const Metric* derived, const ResultInstance* row,
                                 StringHashtable* storage) {
  GNX_TRACE_BLOCK();
  calculateOperand(*operand_, derived, row, storage);
  switch (operand_->getResultType()) {
    // Subtracting from an unsigned 0 avoids the overflow of negating the smallest number, which
    // stays as it is.
    case kValueInt32: setInt32(static_cast<int32_t>(0u - static_cast<uint32_t>(operand_->getIntValue()))); break;
    case kValueInt64: setInt64(static_cast<int64_t>(0u - operand_->getUInt64Value())); break;
    // The result stays unsigned, so the negation of 1 is 2^64 - 1.
    case kValueUInt64: setUInt64(0u - operand_->getUInt64Value()); break;
    case kValueDouble: setDouble(-operand_->getDoubleValue()); break;
    default:
      GNX_TRACE(trace::kError, "Error: unsupported type: exp1=%d", operand_->getResultType());
      setDefaultValue(derived);
  }
}

// ---- Function calls ---------------------------------------------------------------------

FunctionExpression::FunctionExpression(std::string name,
                                       std::vector<std::unique_ptr<Expression>> arguments,
                                       int32_t call_index)
    : Expression(kFunctionExpression),
      name_(std::move(name)),
      arguments_(std::move(arguments)),
      function_(findBuiltinFunction(name_)),
      state_prefix_("#" + std::to_string(call_index) + "|"),
      state_prefix_hash_(StringHashtable::hash(state_prefix_.c_str())) {
  // The call index goes into the state prefix, "#2|" for index 2, which keeps apart the state of
  // several calls of one function that share a storage table. The prefix is hashed once here
  // rather than for each row.
  GNX_TRACE_BLOCK();
  // An unknown name does not stop construction; the node stays in the tree without a function.
  if (!function_) GNX_TRACE(trace::kError, "Unknown function %s", name_.c_str());
}

// Arguments are calculated first, since the function reads their results from the nodes. Without a
// function the result is kValueNone, which arithmetic operators other than division refuse and so
// replace with their default value.
void FunctionExpression::calculate(const Metric* derived, const ResultInstance* row,
                                   StringHashtable* storage) {
  for (auto& argument : arguments_) calculateOperand(*argument, derived, row, storage);
  if (!function_) {
    setResultType(kValueNone);
    return;
  }
  FunctionResult result;
  // The call carries the state prefix, its hash and the node's key buffer along with the storage,
  // so the function can find the state of this very call.
  FunctionCall call{arguments_, row, storage, state_prefix_, state_prefix_hash_, state_key_};
  function_(result, call);
  switch (result.kind) {
    case FunctionResult::kDouble: setDouble(result.number); break;
    case FunctionResult::kInteger: setInt64(result.integer); break;
    case FunctionResult::kText: setString(result.text.data(), result.text.size()); break;
    // Numbers and texts are copied into the node, but a list is passed on by pointer and must not
    // belong to the local result.
    case FunctionResult::kList: setList(result.list); break;
  }
}

// ---- Storage ------------------------------------------------------------------------------

ExpressionStorage::~ExpressionStorage() {
  // The table's keys and values are freed here, so whoever adds an entry must allocate the key
  // with malloc and store a FunctionState created with new. The entries are removed only after the
  // walk, so the table does not change while it is being visited.
  table_.forEach(
      [](const char* key, void* value, void*) {
        delete static_cast<FunctionState*>(value);
        std::free(const_cast<char*>(key));
      },
      nullptr);
  table_.removeAll();
}

}  // namespace gnxhost
