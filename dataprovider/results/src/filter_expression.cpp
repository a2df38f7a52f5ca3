/*
 * Parses a filter text into a tree of nodes and evaluates that tree against one result row. The
 * parse functions descend recursively and share a single cursor, each leaving it just past what it
 * consumed. A null node means failure; it is handed up through each caller until root_ stays null,
 * and a filter without a root evaluates to false. Inner nodes are boolean or comparison operators
 * and leaves are metric names or string constants, so evaluation recurses to the comparisons,
 * where both leaves are resolved to text and compared.
 */
#include "gnxhost_results/filter_expression.h"

#include <cctype>

#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"

namespace gnxhost {

namespace {

using Node = FilterExpressionNode;

// A cursor over the filter text; never reads past its end.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  void skipBlanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool atEnd() const { return at_ >= text_.size(); }
  // The position is clamped because substr throws when it starts beyond the size.
  std::string_view rest() const { return text_.substr(std::min(at_, text_.size())); }
  // Consumes the word when the text continues with it.
  bool take(std::string_view word) {
    // This is a plain prefix match and needs no blank after the word, so EQ'x' is read as the
    // operator EQ followed by a string constant.
    if (rest().substr(0, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  // There is no bounds check here: call it only after atEnd() has returned false.
  char peek() const { return text_[at_]; }
  void advance(size_t n = 1) { at_ += n; }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

std::unique_ptr<Node> parseOperand(Cursor& c) {
  GNX_TRACE_BLOCK();
  c.skipBlanks();
  if (c.atEnd()) {
    GNX_TRACE(trace::kError, "ERROR: Empty subexpression string");
    return nullptr;
  }
  // Without a leading quote the operand is a metric name that runs to the next blank. Operators
  // and quotes inside it are taken as part of the name, so a blank must separate a metric from the
  // operator after it.
  if (c.peek() != '\'') {
    std::string name;
    while (!c.atEnd() && !std::isspace(static_cast<unsigned char>(c.peek()))) {
      name += c.peek();
      c.advance();
    }
    return std::make_unique<Node>(Node::kMetric, std::move(name));
  }
  c.advance();  // the opening quote
  std::string value;
  for (;;) {
    if (c.atEnd()) {
      GNX_TRACE(trace::kError, "ERROR: string constant without closing quote");
      return nullptr;
    }
    char ch = c.peek();
    c.advance();
    if (ch == '\'') break;
    // A backslash escapes only a backslash or a quote: 'it\'s' yields it's, while in 'a\b' the
    // backslash is kept as an ordinary character.
    if (ch == '\\' && !c.atEnd() && (c.peek() == '\\' || c.peek() == '\'')) {
      ch = c.peek();
      c.advance();
    }
    value += ch;
  }
  if (value.empty()) {
    GNX_TRACE(trace::kError, "ERROR: empty string constant");
    return nullptr;
  }
  return std::make_unique<Node>(Node::kString, std::move(value));
}

// Reads operand, EQ or NE, operand. Either side may be a metric or a string constant, and an
// operand already parsed is freed by its unique_ptr when a later step fails.
std::unique_ptr<Node> parseComparison(Cursor& c) {
  GNX_TRACE_BLOCK();
  std::unique_ptr<Node> left = parseOperand(c);
  if (!left) return nullptr;
  c.skipBlanks();
  if (c.atEnd()) {
    GNX_TRACE(trace::kError, "ERROR: Empty subexpression string");
    return nullptr;
  }
  int32_t op;
  if (c.take("EQ")) {
    op = Node::kEq;
  } else if (c.take("NE")) {
    op = Node::kNe;
  } else {
    GNX_TRACE(trace::kError,
              "ERROR: invalid comparison operator in expression, expected EQ or NE, got: %.*s",
              static_cast<int>(c.rest().size()), c.rest().data());
    return nullptr;
  }
  std::unique_ptr<Node> right = parseOperand(c);
  if (!right) return nullptr;
  auto node = Node::makeOperator(Node::kComparison, op);
  node->setFirstChild(std::move(left));
  node->setSecondChild(std::move(right));
  return node;
}

// The tree leans right one level per boolean operator; parsing, evaluating and freeing it
// recurse that deep, so the number of comparisons is bounded.
constexpr int kMaxComparisons = 1000;

// Right-grouping: comparison [boolean expression].
std::unique_ptr<Node> parseExpression(Cursor& c, int depth = 1) {
  GNX_TRACE_BLOCK();
  // The first call has depth 1, so comparison 1000 is still accepted and the call for number 1001
  // fails before it parses anything.
  if (depth > kMaxComparisons) {
    GNX_TRACE(trace::kError, "ERROR: more than %d comparisons in expression", kMaxComparisons);
    return nullptr;
  }
  std::unique_ptr<Node> comparison = parseComparison(c);
  if (!comparison) return nullptr;
  c.skipBlanks();
  if (c.atEnd()) return comparison;
  int32_t op;
  if (c.take("AND")) {
    op = Node::kAnd;
  } else if (c.take("OR")) {
    op = Node::kOr;
  } else {
    GNX_TRACE(trace::kError,
              "ERROR: invalid boolean operator in expression, expected AND or OR, got: %.*s",
              static_cast<int>(c.rest().size()), c.rest().data());
    GNX_TRACE(trace::kError, "ERROR: failed to parse expected boolean operator");
    return nullptr;
  }
  // AND and OR have no precedence over each other, the text simply groups to the right. A AND B OR
  // C becomes A AND (B OR C), so it is false whenever A is false, even if C holds.
  std::unique_ptr<Node> rest = parseExpression(c, depth + 1);
  if (!rest) {
    GNX_TRACE(trace::kError, "ERROR: right side of boolean expression missing");
    return nullptr;
  }
  auto node = Node::makeOperator(Node::kBoolean, op);
  node->setFirstChild(std::move(comparison));
  node->setSecondChild(std::move(rest));
  return node;
}

void dumpNode(const Node* node, int depth, std::string* out) {
  if (node == nullptr) return;
  out->append(static_cast<size_t>(depth) * 2, ' ');
  switch (node->getType()) {
    case Node::kBoolean:
      *out += node->getOperator() == Node::kAnd ? "AND" : "OR";
      break;
    case Node::kComparison:
      *out += node->getOperator() == Node::kEq ? "EQ" : "NE";
      break;
    case Node::kMetric:
      *out += node->getText();
      break;
    default:
      *out += "'" + node->getText() + "'";
  }
  *out += '\n';
  dumpNode(node->getFirstChild(), depth + 1, out);
  dumpNode(node->getSecondChild(), depth + 1, out);
}

}  // namespace

// Builds leaves only: a type other than kMetric becomes kString. Operator nodes come from
// makeOperator.
FilterExpressionNode::FilterExpressionNode(int32_t type, std::string text)
    : type_(type == kMetric ? kMetric : kString), text_(std::move(text)) {}

// A type other than kBoolean becomes kComparison. The code is stored unchecked; evaluate takes a
// boolean code other than kAnd as OR and a comparison code other than kEq as NE.
std::unique_ptr<FilterExpressionNode> FilterExpressionNode::makeOperator(int32_t type,
                                                                         int32_t code) {
  std::unique_ptr<FilterExpressionNode> node(new FilterExpressionNode());
  node->type_ = type == kBoolean ? kBoolean : kComparison;
  node->code_ = code;
  return node;
}

// A string constant yields its own text; a metric is looked up in the row by name and must hold a
// string or UTF-8 value. On success only *text is written, on failure only *error, so a numeric
// metric ends in kFilterSyntaxError.
bool FilterExpressionNode::resolve(const ResultInstance& row, std::string* text,
                                   int32_t* error) const {
  GNX_TRACE_BLOCK();
  if (type_ == kString) {
    *text = text_;
    return true;
  }
  const ResultMetric* value = row.getResultMetric(text_.c_str());
  if (value == nullptr) {
    GNX_TRACE(trace::kError, "ERROR: metric %s not found in result instance %s", text_.c_str(),
              row.getInstanceName());
    *error = kFilterSyntaxError;
    return false;
  }
  if (value->isString() && value->getStringValue() != nullptr) {
    *text = value->getStringValue();
    return true;
  }
  if (value->isUTF8String() && value->getUTF8StringData() != nullptr &&
      value->getUTF8StringData()->getUTF8Value() != nullptr) {
    *text = value->getUTF8StringData()->getUTF8Value();
    return true;
  }
  GNX_TRACE(trace::kError, "ERROR: metric %s does not resolve to a string value", text_.c_str());
  *error = kFilterSyntaxError;
  return false;
}

bool FilterExpressionNode::evaluate(const ResultInstance& row, int32_t* error) const {
  GNX_TRACE_BLOCK();
  switch (type_) {
    case kComparison: {
      // The range tests here and in the boolean case rely on the operator types being numbered
      // below the leaf types kMetric and kString.
      if (first_ == nullptr || second_ == nullptr || first_->type_ < kMetric ||
          second_->type_ < kMetric) {
        GNX_TRACE(trace::kError, "ERROR: comparison operator has a non-metric, non-string child");
        *error = kFilterSyntaxError;
        return false;
      }
      std::string left, right;
      if (!first_->resolve(row, &left, error) || !second_->resolve(row, &right, error))
        return false;
      // Equality is matched against the wanted outcome: for "a" NE "b" both sides of the outer
      // comparison are false, which gives true.
      bool result = (left == right) == (code_ == kEq);
      GNX_TRACE(trace::kDetail, "Subexpression \"%s %s %s\" is %s", left.c_str(),
                code_ == kEq ? "EQ" : "NE", right.c_str(), result ? "TRUE" : "FALSE");
      return result;
    }
    case kBoolean: {
      if (first_ == nullptr || second_ == nullptr || first_->type_ > kComparison ||
          second_->type_ > kComparison) {
        GNX_TRACE(trace::kError, "ERROR: boolean operator has a non-boolean, non-comparison child");
        *error = kFilterSyntaxError;
        return false;
      }
      // The right side is skipped once the left decides the result, so a metric missing there
      // raises no error. A left side that fails counts as false; under OR the right side is still
      // evaluated and *error keeps its code.
      bool first = first_->evaluate(row, error);
      if (code_ == kAnd) return first && second_->evaluate(row, error);
      return first || second_->evaluate(row, error);
    }
    default:
      GNX_TRACE(trace::kError, "ERROR: Can't evaluate metric or string constant");
      *error = kFilterSyntaxError;
      return false;
  }
}

FilterExpression::FilterExpression(std::string_view text) {
  GNX_TRACE_FUNCTION();
  Cursor cursor(text);
  root_ = parseExpression(cursor);
  if (!root_) {
    GNX_TRACE(trace::kError, "parse() method returned NULL-- invalid expression.");
    return;
  }
  // dump() walks the whole tree, so the text is built only when detail tracing is on.
  if (GNX_TRACE_ON(trace::kDetail)) GNX_TRACE_ALWAYS("%s", dump().c_str());
}

// Without a parsed tree or a row the result is false and *error is left untouched. It is not reset
// on success either, so the caller has to initialize it.
bool FilterExpression::evaluate(const ResultInstance* row, int32_t* error) const {
  if (!root_ || row == nullptr) return false;
  return root_->evaluate(*row, error);
}

std::string FilterExpression::dump() const {
  std::string out;
  dumpNode(root_.get(), 0, &out);
  return out;
}

}  // namespace gnxhost
