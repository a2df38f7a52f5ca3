// The node classes of the expression tree; private to the library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_results/expression.h"
#include "gnxhost_results/result_instance.h"

namespace gnxhost {

class ResultMetric;

// Evaluates an operand; a number or a text written in the formula keeps the value it was
// read with, so its empty evaluation is not called.
inline void calculateOperand(Expression& operand, const Metric* derived, const ResultInstance* row,
                             StringHashtable* storage) {
  const int32_t kind = operand.getExpressionType();
  if (kind != kNumberExpression && kind != kStringExpression)
    operand.calculate(derived, row, storage);
}

class BinaryExpression : public Expression {
 public:
  BinaryExpression(std::unique_ptr<Expression> left, std::unique_ptr<Expression> right)
      : Expression(kOperatorExpression), left_(std::move(left)), right_(std::move(right)) {}
  void calculate(const Metric* derived, const ResultInstance* row, StringHashtable* storage) override;

 protected:
  // Applies the operator to the evaluated operands; false for an unsupported combination.
  virtual bool apply(const Expression& a, const Expression& b) = 0;
  std::unique_ptr<Expression> left_;
  std::unique_ptr<Expression> right_;

  friend class ExpressionTestAccess;
};

#define GNX_BINARY_EXPRESSION(Name)                                       \
  class Name : public BinaryExpression {                                  \
   public:                                                                \
    using BinaryExpression::BinaryExpression;                             \
                                                                          \
   protected:                                                             \
    bool apply(const Expression& a, const Expression& b) override;        \
  };
GNX_BINARY_EXPRESSION(AddExpression)
GNX_BINARY_EXPRESSION(SubtractExpression)
GNX_BINARY_EXPRESSION(MultiplyExpression)
GNX_BINARY_EXPRESSION(DivideExpression)
GNX_BINARY_EXPRESSION(PercentageExpression)
#undef GNX_BINARY_EXPRESSION

class NegateExpression : public Expression {
 public:
  explicit NegateExpression(std::unique_ptr<Expression> operand)
      : Expression(kOperatorExpression), operand_(std::move(operand)) {}
  void calculate(const Metric* derived, const ResultInstance* row, StringHashtable* storage) override;

 private:
  std::unique_ptr<Expression> operand_;
};

class NumberExpression : public Expression {
 public:
  explicit NumberExpression(int32_t value);
  explicit NumberExpression(double value);
  void calculate(const Metric*, const ResultInstance*, StringHashtable*) override {}
};

class StringExpression : public Expression {
 public:
  explicit StringExpression(const std::string& text);
  void calculate(const Metric*, const ResultInstance*, StringHashtable*) override {}
};

class AttributeExpression : public Expression {
 public:
  explicit AttributeExpression(std::string name)
      : Expression(kAttributeExpression), name_(std::move(name)) {}
  void calculate(const Metric* derived, const ResultInstance* row, StringHashtable* storage) override;

 private:
  const ResultMetric* lookUp(const ResultInstance& row);
  const ResultMetric* findByName(const ResultInstance& row);
  // A text, a missing value or one of no known kind.
  void calculateOther(const Metric* derived, const ResultMetric* value);

  std::string name_;
  size_t place_ = SIZE_MAX;  // where the row before held the value, among its plain values
  // The name as that value held it: rows of one collection take their names from the same
  // metrics, so the same pointer there is the same name without comparing its text.
  const char* place_name_ = nullptr;
};

// What a built-in function returns.
struct FunctionResult {
  enum Kind { kDouble = 0, kList = 1, kInteger = 2, kText = 3 };
  Kind kind = kDouble;
  double number = 0;
  const PtrVector* list = nullptr;
  int64_t integer = 0;
  std::string text;
};

// What a built-in function is called with.
struct FunctionCall {
  const std::vector<std::unique_ptr<Expression>>& arguments;
  const ResultInstance* row;
  StringHashtable* storage;
  // The storage key of this call for the row, which states of two calls never share, is
  // the call's prefix and the row's name, built in the call's own string by those that
  // keep a state.
  const std::string& statePrefix;
  uint32_t statePrefixHash;  // of the prefix, hashed once when the formula is read
  std::string& stateKey;
  const std::string& buildStateKey() const {
    stateKey.assign(statePrefix).append(row ? row->getInstanceName() : "");
    return stateKey;
  }
};

using BuiltinFunction = void (*)(FunctionResult& result, const FunctionCall& call);

// The function of that name (exact, case-sensitive), or null.
BuiltinFunction findBuiltinFunction(const std::string& name);

class FunctionExpression : public Expression {
 public:
  // call_index numbers the calls of one formula, so that each keeps its own state.
  FunctionExpression(std::string name, std::vector<std::unique_ptr<Expression>> arguments,
                     int32_t call_index);
  void calculate(const Metric* derived, const ResultInstance* row, StringHashtable* storage) override;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::vector<std::unique_ptr<Expression>> arguments_;
  BuiltinFunction function_;
  std::string state_prefix_;
  uint32_t state_prefix_hash_;
  std::string state_key_;  // the prefix and the row's name, rebuilt in place when needed
};

}  // namespace gnxhost
