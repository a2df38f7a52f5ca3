// The built-in functions of the expression language.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "expression_nodes.h"
#include "function_state.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utilities.h"
#include "numbers.h"
#include "qfn/bss1.h"

namespace gnxhost {

namespace {

using Arguments = std::vector<std::unique_ptr<Expression>>;

// Computes the built-in calls of a formula: findBuiltinFunction turns a name into a handler, which
// reads its operands from a FunctionCall and leaves its answer in a FunctionResult. Handlers only
// read the arguments and never call calculate on them, so the operands must be evaluated first.
// The result must arrive fresh, because sum and average add onto its zero and a handler that
// rejects its arguments just returns, leaving zero or empty text with at most a trace. Two
// handlers, last and count, keep state between calls in the storage, keyed by call and row. The
// list made by last can feed the aggregates and trend, which gives figures over a sliding window.
constexpr int32_t kDefaultSamples = 10;

// Visits every scalar argument as a double (strings count as 0) and every element of every
// list, in order, without gathering them first.
template <typename Visit>
void eachValue(const Arguments& arguments, Visit&& visit) {
  for (const auto& argument : arguments) {
    if (const PtrVector* list = argument->getListValue()) {
      // The cast relies on lists holding pointers to double, as SampleRing builds them.
      for (int32_t i = 0; i < list->size(); ++i) visit(*static_cast<double*>(list->elementAt(i)));
    } else {
      visit(argument->getDoubleValue());
    }
  }
}

bool isBlank(const char* text) {
  for (; *text; ++text)
    if (!std::isspace(static_cast<unsigned char>(*text))) return false;
  return true;
}

void fnMin(FunctionResult& r, const FunctionCall& call) {
  bool first = true;
  eachValue(call.arguments, [&](double x) {
    // The first value replaces the initial 0, which would otherwise win: min(3, 5) must give 3. An
    // empty list visits nothing and leaves 0.
    if (first) r.number = x;
    first = false;
    r.number = std::min(r.number, x);
  });
}

void fnMax(FunctionResult& r, const FunctionCall& call) {
  bool first = true;
  eachValue(call.arguments, [&](double x) {
    // As in fnMin, seeding matters here for negative input: max(-3, -5) gives -3, not the initial
    // 0.
    if (first) r.number = x;
    first = false;
    r.number = std::max(r.number, x);
  });
}

void fnSum(FunctionResult& r, const FunctionCall& call) {
  eachValue(call.arguments, [&](double x) { r.number += x; });
}

void fnAverage(FunctionResult& r, const FunctionCall& call) {
  size_t count = 0;
  eachValue(call.arguments, [&](double x) {
    r.number += x;
    ++count;
  });
  // An empty list keeps 0 instead of turning into 0/0, which is NaN.
  if (count != 0) r.number /= static_cast<double>(count);
}

// The sample standard deviation of the values, updated value by value.
double standardDeviation(const Arguments& arguments) {
  double mean = 0;
  double squares = 0;
  size_t k = 0;
  eachValue(arguments, [&](double x) {
    if (++k == 1) {
      mean = x;
      return;
    }
    // The update needs the mean from both before and after x. For 2, 4, 9 the mean goes 2, 3, 5
    // and squares goes 0, 2, 26, since (4-2)*(4-3) = 2 and (9-3)*(9-5) = 24. The result is
    // sqrt(26/2), about 3.61.
    double old_mean = mean;
    mean = mean + (x - mean) / static_cast<double>(k);
    squares += (x - old_mean) * (x - mean);
  });
  // One value has no spread and would divide by zero, so fewer than two values give 0.
  return k < 2 ? 0 : std::sqrt(squares / static_cast<double>(k - 1));
}

void fnStddev(FunctionResult& r, const FunctionCall& call) {
  r.number = standardDeviation(call.arguments);
}
void fnStddev100(FunctionResult& r, const FunctionCall& call) {
  r.number = 100 * standardDeviation(call.arguments);
}

// The one scalar argument of round, abs and sqrt; null (after the trace) otherwise.
const Expression* singleScalar(const FunctionCall& call, const char* wrong_count) {
  GNX_TRACE_BLOCK();
  if (call.arguments.size() != 1) {
    GNX_TRACE(trace::kState, "%s", wrong_count);
    return nullptr;
  }
  if (call.arguments[0]->getResultType() == kValueList) {
    GNX_TRACE(trace::kState, "List result is not supported");
    return nullptr;
  }
  // The pointer is borrowed; the call's argument vector still owns the expression.
  return call.arguments[0].get();
}

void fnRound(FunctionResult& r, const FunctionCall& call) {
  const Expression* a = singleScalar(call, "Wrong number of arguments for round() function");
  if (!a) return;
  double v = a->getDoubleValue();
  // Half is added away from zero before the cut, so 2.5 becomes 3 and -2.5 becomes -3, while 2.4
  // becomes 2.9 and then 2.
  r.number = TruncateToInt32(v < 0 ? v - 0.5 : v + 0.5);
}

void fnAbs(FunctionResult& r, const FunctionCall& call) {
  const Expression* a = singleScalar(call, "Wrong number of arguments for abs() function");
  if (a) r.number = std::fabs(a->getDoubleValue());
}

void fnSqrt(FunctionResult& r, const FunctionCall& call) {
  GNX_TRACE_BLOCK();
  const Expression* a = singleScalar(call, "Wrong number of arguments for sqrt() function");
  if (!a) return;
  double v = a->getDoubleValue();
  // A negative operand leaves the result at 0 rather than letting sqrt produce NaN.
  if (v < 0) {
    GNX_TRACE(trace::kDetail, "sqrt() called on negative number %g", v);
    return;
  }
  r.number = std::sqrt(v);
}

// Fits a least-squares line through the list at x = 1..n and adds its slope, times the steps
// ahead, to the last value. For 2, 4, 9 the divisor is 3*14 - 6*6 = 6 and the slope is (3*37 -
// 6*15)/6 = 3.5, so one step ahead gives 12.5. The projection starts from the last sample, not
// from the fitted line.
void fnTrend(FunctionResult& r, const FunctionCall& call) {
  GNX_TRACE_BLOCK();
  if (call.arguments.size() > 2) return;
  int32_t ahead = call.arguments.size() == 2 ? call.arguments[1]->getIntValue() : 1;
  // Reading the first argument unchecked relies on the parser, which rejects a call with empty
  // parentheses.
  const PtrVector* list = call.arguments[0]->getListValue();
  if (!list) {
    GNX_TRACE(trace::kState, "First argument to trend() is not of list type");
    return;
  }
  const int32_t count = list->size();
  double n = count;
  double sx = 0, sy = 0, sxy = 0, sxx = 0;
  // The sums of x = 1..n and of their squares are whole numbers, exact in a double while
  // small: then they are the sums the loop would add up.
  constexpr int32_t kMostExactCount = 1 << 16;
  const bool exact = count <= kMostExactCount;
  if (exact) {
    const int64_t whole = count;
    sx = static_cast<double>(whole * (whole + 1) / 2);
    // At the largest count allowed here, 65536, the product before the division is about 5.6e14,
    // well inside int64_t and below 2^53, where doubles stop holding every whole number.
    sxx = static_cast<double>(whole * (whole + 1) * (2 * whole + 1) / 6);
  }
  for (int32_t i = 0; i < count; ++i) {
    double x = i + 1;
    double y = *static_cast<double*>(list->elementAt(i));
    sy += y;
    sxy += x * y;
    if (!exact) {
      sx += x;
      sxx += x * x;
    }
  }
  double divisor = n * sxx - sx * sx;
  // Lists of zero or one element end here with 0, having no slope. This must stay ahead of
  // lastElement, which needs an element to read.
  if (divisor == 0) return;
  double slope = (n * sxy - sx * sy) / divisor;
  r.number = *static_cast<double*>(list->lastElement()) + ahead * slope;
}

// The one string argument of atof, atoi, htoi and getenv; null (after the trace) otherwise.
const char* singleString(const FunctionCall& call, const char* wrong_count) {
  GNX_TRACE_BLOCK();
  if (call.arguments.size() != 1) {
    GNX_TRACE(trace::kState, "%s", wrong_count);
    return nullptr;
  }
  if (call.arguments[0]->getResultType() != kValueString) {
    GNX_TRACE(trace::kState, "Non-String result is not supported");
    return nullptr;
  }
  // The text belongs to the argument expression, so callers use it at once and do not free it.
  return call.arguments[0]->getStringValue();
}

void fnAtof(FunctionResult& r, const FunctionCall& call) {
  GNX_TRACE_BLOCK();
  const char* text = singleString(call, "Wrong number of arguments for atof() function");
  if (!text) return;
  r.number = std::strtod(text, nullptr);
  // Only empty or whitespace text is traced; other text that strtod cannot read gives 0 silently.
  if (isBlank(text)) GNX_TRACE(trace::kDetail, "atof() failed - number %s converted to %lg", text, r.number);
}

void textToInteger(FunctionResult& r, const FunctionCall& call, int base) {
  GNX_TRACE_BLOCK();
  // Set before the checks so that a rejected call still yields an integer 0.
  r.kind = FunctionResult::kInteger;
  const char* text = singleString(call, "Wrong number of arguments for string to number conversion function");
  if (!text) return;
  // Hex is read as unsigned so that all 64 bits are usable: sixteen F digits become -1, where
  // strtoll would clamp to the largest positive value.
  r.integer = base == 16 ? static_cast<int64_t>(std::strtoull(text, nullptr, 16))
                         : static_cast<int64_t>(std::strtoll(text, nullptr, 10));
  if (isBlank(text)) GNX_TRACE(trace::kDetail, "ntoi() failed - number %s converted to", text);
}

void fnAtoi(FunctionResult& r, const FunctionCall& call) { textToInteger(r, call, 10); }
void fnHtoi(FunctionResult& r, const FunctionCall& call) { textToInteger(r, call, 16); }

void fnItoa(FunctionResult& r, const FunctionCall& call) {
  GNX_TRACE_BLOCK();
  r.kind = FunctionResult::kText;
  if (call.arguments.size() != 1) {
    GNX_TRACE(trace::kState, "Wrong number of arguments for itoa() function");
    return;
  }
  int32_t type = call.arguments[0]->getResultType();
  if (type != kValueInt32 && type != kValueInt64 && type != kValueUInt64 && type != kValueDouble) {
    GNX_TRACE(trace::kState, "Non Integer input value is not supported");
    return;
  }
  r.text = std::to_string(call.arguments[0]->getInt64Value());
}

void fnGetenv(FunctionResult& r, const FunctionCall& call) {
  r.kind = FunctionResult::kText;
  const char* name = singleString(call, "Wrong number of arguments for getenv() function");
  if (!name) return;
  std::string reference = std::string("${") + name + "}";
  std::string property = Utilities::substituteEnvVars(reference.c_str(), nullptr, nullptr, true);
  // The first source to answer wins. An empty substitution falls through to the environment, but
  // an environment variable that is set to empty text ends the search. When nothing answers, the
  // text stays empty.
  if (!property.empty()) {
    r.text = property;
  } else if (const char* value = std::getenv(name)) {
    r.text = value;
  } else if (const char* setting = BSS1_GetEnv(name, nullptr)) {
    r.text = setting;
  }
}

void fnTokenize(FunctionResult& r, const FunctionCall& call) {
  GNX_TRACE_BLOCK();
  r.kind = FunctionResult::kText;
  if (call.arguments.size() != 3) {
    GNX_TRACE(trace::kState,
              "Wrong number of arguments for Tokenize() function-- requires String, token character, field number");
    return;
  }
  const Expression& text = *call.arguments[0];
  const Expression& delimiters = *call.arguments[1];
  const Expression& field = *call.arguments[2];
  if (text.getResultType() != kValueString || delimiters.getResultType() != kValueString ||
      (field.getResultType() != kValueInt32 && field.getResultType() != kValueString)) {
    GNX_TRACE(trace::kState,
              "Wrong argument types for Tokenize() function-- requires String, token character, field number");
    return;
  }
  bool last = false;
  int32_t index = 0;
  if (field.getResultType() == kValueString) {
    if (std::strcmp(field.getStringValue(), "LAST") != 0) {
      GNX_TRACE(trace::kError, "Invalid field argument %s: Must be a number or the literal LAST",
                field.getStringValue());
      return;
    }
    last = true;
  } else {
    // Fields count from 0, and a negative number is taken as 0.
    index = std::max(field.getIntValue(), 0);
  }
  // Runs of delimiters separate like one; none at the ends gives an empty token.
  std::vector<std::string> tokens;
  const std::string all = text.getStringValue();
  const char* set = delimiters.getStringValue();
  size_t at = 0;
  // Each character of the set is a delimiter by itself. With "," the text "a,,b," gives a and b,
  // so field 1 and LAST both give b, and field 2 is past the end and gives empty text.
  while (at < all.size()) {
    size_t start = all.find_first_not_of(set, at);
    if (start == std::string::npos) break;
    size_t end = all.find_first_of(set, start);
    if (end == std::string::npos) end = all.size();
    tokens.push_back(all.substr(start, end - start));
    at = end;
  }
  if (last) {
    if (!tokens.empty()) r.text = tokens.back();
  } else if (static_cast<size_t>(index) < tokens.size()) {
    r.text = tokens[static_cast<size_t>(index)];
  }
}

// The state of this call for this row, made by make when absent (or of another kind).
template <typename State, typename Make>
State* stateOf(const FunctionCall& call, Make make) {
  GNX_TRACE_BLOCK();
  // Found by the call's prefix and the row's name in place; the key's text is built only
  // for a new state.
  const char* row_name = call.row ? call.row->getInstanceName() : "";
  // The lookup continues the prefix's stored hash over the row name, so it must match the hash of
  // the full text that buildStateKey produces, or saved states would not be found again.
  auto* found = static_cast<FunctionState*>(call.storage->getJoined(
      StringHashtable::hashFrom(call.statePrefixHash, row_name), call.statePrefix, row_name));
  // The kind tag is what makes the downcast valid.
  if (found != nullptr && found->kind() == State::kKind) return static_cast<State*>(found);
  const std::string& key_text = call.buildStateKey();
  if (found) {
    const char* key = nullptr;
    // The old key is fetched as the entry is removed, since it was allocated by strdup below and
    // has to be freed along with the state.
    call.storage->remove(key_text.c_str(), &key);
    delete found;
    std::free(const_cast<char*>(key));
  }
  GNX_TRACE(trace::kDetail, "No prior storage for %s", key_text.c_str());
  State* state = make();
  // The key is copied because key_text refers to the call's own string, which is overwritten the
  // next time a key is built.
  call.storage->put(strdup(key_text.c_str()), state);
  return state;
}

void fnLast(FunctionResult& r, const FunctionCall& call) {
  GNX_TRACE_BLOCK();
  if (call.arguments.size() != 2 || !call.storage) return;
  const Expression& count = *call.arguments[1];
  // Only a number literal sets the window. Anything else, including -5, which parses as a
  // negation, uses 10 without a trace.
  int32_t n = count.getExpressionType() == kNumberExpression ? count.getIntValue() : kDefaultSamples;
  if (n < 2) {
    GNX_TRACE(trace::kDetail, "Error on last function: invalid number of samples passed %d, using 10 instead", n);
    n = kDefaultSamples;
  }
  // The size counts only when the ring is created; later calls for the same row reuse the ring
  // found in storage.
  SampleRing* ring = stateOf<SampleRing>(call, [n] { return new SampleRing(n); });
  r.kind = FunctionResult::kList;
  // The list is the ring's own and changes in place on the next add, so the result must not be
  // kept as a snapshot or freed.
  r.list = ring->add(call.arguments[0]->getDoubleValue());
}

void fnCount(FunctionResult& r, const FunctionCall& call) {
  if (!call.storage) return;
  CallCounter* counter = stateOf<CallCounter>(call, [] { return new CallCounter; });
  r.kind = FunctionResult::kInteger;
  // The count is separate for each call in the formula and each row, and goes up with every
  // evaluation.
  r.integer = ++counter->count;
}

}  // namespace

// Keeps the newest samples, oldest first, with list_ holding pointers into slots_.
const PtrVector* SampleRing::add(double sample) {
  if (static_cast<int32_t>(slots_.size()) < capacity_) {
    const double* before = slots_.data();
    slots_.push_back(sample);
    // If the vector did not move, the older pointers still hold and only the new slot is added. If
    // it did, they all dangle, so the list is rebuilt below.
    if (slots_.data() == before) {
      list_.add(&slots_.back());
      return &list_;
    }
    list_.removeAll();
    for (double& slot : slots_) list_.add(&slot);
    return &list_;
  }
  // Once full, values shift down while the slots stay put, so list_ needs no change: with capacity
  // 3, adding 4 to 1, 2, 3 leaves 2, 3, 4.
  std::copy(slots_.begin() + 1, slots_.end(), slots_.begin());
  slots_.back() = sample;
  return &list_;
}

BuiltinFunction findBuiltinFunction(const std::string& name) {
  // Built once, on the first lookup, then shared. A new built-in must be entered here to be
  // callable.
  static const std::map<std::string, BuiltinFunction> functions = {
      {"min", fnMin},       {"max", fnMax},       {"average", fnAverage}, {"sum", fnSum},
      {"stddev", fnStddev}, {"stddev100", fnStddev100}, {"last", fnLast},   {"round", fnRound},
      {"trend", fnTrend},   {"abs", fnAbs},       {"sqrt", fnSqrt},       {"atof", fnAtof},
      {"atoi", fnAtoi},     {"htoi", fnHtoi},     {"itoa", fnItoa},       {"getenv", fnGetenv},
      {"tokenize", fnTokenize}, {"count", fnCount},
  };
  auto it = functions.find(name);
  return it == functions.end() ? nullptr : it->second;
}

}  // namespace gnxhost
