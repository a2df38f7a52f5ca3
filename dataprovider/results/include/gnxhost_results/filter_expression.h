// The expressions of filter groups: comparisons of attribute values (as text) with text
// constants or other attributes, joined by AND and OR of equal precedence that group to
// the right ("A EQ 'x' AND B EQ 'y' OR C EQ 'z'" is A = x AND (B = y OR C = z)).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace gnxhost {

class ResultInstance;

inline constexpr int32_t kFilterSyntaxError = 38;

class FilterExpressionNode {
 public:
  enum Type : int32_t { kBoolean = 0, kComparison = 1, kMetric = 2, kString = 3 };
  enum Boolean : int32_t { kAnd = 0, kOr = 1 };
  enum Comparison : int32_t { kEq = 0, kNe = 1 };

  // An operand: type kMetric, or any other type as a string constant.
  FilterExpressionNode(int32_t type, std::string text);
  // An operator node of the type (kBoolean or kComparison) with its code.
  static std::unique_ptr<FilterExpressionNode> makeOperator(int32_t type, int32_t code);
  virtual ~FilterExpressionNode() = default;

  int32_t getType() const { return type_; }
  int32_t getOperator() const { return code_; }
  const std::string& getText() const { return text_; }
  FilterExpressionNode* getFirstChild() const { return first_.get(); }
  FilterExpressionNode* getSecondChild() const { return second_.get(); }
  void setFirstChild(std::unique_ptr<FilterExpressionNode> child) { first_ = std::move(child); }
  void setSecondChild(std::unique_ptr<FilterExpressionNode> child) { second_ = std::move(child); }

  // Evaluates against the row; sets *error to 38 when the node cannot be evaluated.
  bool evaluate(const ResultInstance& row, int32_t* error) const;

 private:
  FilterExpressionNode() = default;
  bool resolve(const ResultInstance& row, std::string* text, int32_t* error) const;

  int32_t type_ = kString;
  int32_t code_ = 0;
  std::string text_;
  std::unique_ptr<FilterExpressionNode> first_;
  std::unique_ptr<FilterExpressionNode> second_;
};

class FilterExpression {
 public:
  // Parses the text; an expression that does not parse is invalid (no tree).
  explicit FilterExpression(std::string_view text);
  virtual ~FilterExpression() = default;

  bool isValid() const { return root_ != nullptr; }
  const FilterExpressionNode* root() const { return root_.get(); }
  // False without a tree; else the root's evaluation.
  bool evaluate(const ResultInstance* row, int32_t* error) const;
  // One line per node, indented by two blanks per depth.
  std::string dump() const;

 private:
  std::unique_ptr<FilterExpressionNode> root_;
};

}  // namespace gnxhost
