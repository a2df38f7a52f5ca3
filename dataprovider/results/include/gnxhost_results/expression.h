// Derived-attribute expressions: a formula parsed once into a tree of nodes, evaluated
// for every row.
//
// The parser is reentrant: it keeps its scanner and parser state in the call, so formulas
// may be parsed on any thread. One tree and its storage are evaluated by one thread at a
// time (their values live in the nodes and the storage).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_runtime/ptr_vector.h"
#include "gnxhost_runtime/string_hashtable.h"

namespace gnxhost {

class Metric;
class ResultInstance;

// Node kinds.
enum ExpressionKind : int32_t {
  kAttributeExpression = 0,
  kNumberExpression = 1,
  kStringExpression = 2,
  kFunctionExpression = 3,
  kOperatorExpression = 4,
};

// Value types of a node.
enum ExpressionValueType : int32_t {
  kValueNone = 0,
  kValueInt32 = 1,
  kValueInt64 = 2,
  kValueUInt64 = 3,
  kValueString = 4,
  kValueDouble = 5,
  kValueList = 6,
};

class Expression {
 public:
  virtual ~Expression();
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  // Evaluates the node and everything below it. storage is the derived attribute's
  // ExpressionStorage table (may be null: last and count then give 0).
  virtual void calculate(const Metric* derived, const ResultInstance* row,
                         StringHashtable* storage) = 0;

  int32_t getExpressionType() const { return kind_; }
  int32_t getResultType() const { return type_; }
  void setResultType(int32_t type) {
    if (type_ == kValueString && type != kValueString) releaseString();
    if (type != kValueList) list_ = nullptr;
    type_ = type;
  }
  void setDefaultValue(const Metric* derived);

  int32_t getIntValue() const;
  int64_t getInt64Value() const;
  uint64_t getUInt64Value() const;
  double getDoubleValue() const {
    switch (type_) {
      case kValueInt32:
        return int32_;
      case kValueInt64:
        return static_cast<double>(static_cast<int64_t>(int64_));
      case kValueUInt64:
        return static_cast<double>(int64_);
      case kValueDouble:
        return double_;
      default:
        return 0.0;
    }
  }
  const char* getStringValue() const { return type_ == kValueString ? string_.c_str() : ""; }
  // Elements are pointers to doubles; the list belongs to the storage that produced it.
  const PtrVector* getListValue() const { return type_ == kValueList ? list_ : nullptr; }

 protected:
  explicit Expression(int32_t kind) : kind_(kind) {}
  void setInt32(int32_t value) {
    setResultType(kValueInt32);
    int32_ = value;
  }
  void setInt64(int64_t value) {
    setResultType(kValueInt64);
    int64_ = static_cast<uint64_t>(value);
  }
  void setUInt64(uint64_t value) {
    setResultType(kValueUInt64);
    int64_ = value;
  }
  void setDouble(double value) {
    setResultType(kValueDouble);
    double_ = value;
  }
  void setString(const char* text, size_t length);
  // The string of the two texts one after the other, built in this value's own storage.
  void setJoined(const char* first, const char* second);
  void setList(const PtrVector* list);

 private:
  // Out of line: a text result giving way to a number is rare, its release is not.
  void releaseString();

  int32_t kind_;
  int32_t type_ = kValueNone;
  int32_t int32_ = 0;
  uint64_t int64_ = 0;  // types 2 and 3: one storage read as signed or unsigned
  double double_ = 0;
  std::string string_;  // stays allocated across evaluations while the type stays string
  const PtrVector* list_ = nullptr;
};

// The per-attribute storage of last and count: a StringHashtable whose keys and states
// it owns and frees.
class ExpressionStorage {
 public:
  ExpressionStorage() = default;
  ~ExpressionStorage();
  ExpressionStorage(const ExpressionStorage&) = delete;
  ExpressionStorage& operator=(const ExpressionStorage&) = delete;
  StringHashtable* table() { return &table_; }

 private:
  StringHashtable table_;
};

struct ExpressionParse {
  std::unique_ptr<Expression> root;  // null after a syntax error
  std::string error;                 // the syntax error's text, "" on success
  int32_t characters_read = 0;       // characters the scanner read
};

// Parses a formula. A syntax error is traced ("Error found: %s") and returned. With debug
// on, the parser writes its steps to the standard error stream.
ExpressionParse parseExpression(const char* formula, bool debug = false);

// A constant node, as used in place of a formula that does not parse.
std::unique_ptr<Expression> makeConstantExpression(int32_t value);

}  // namespace gnxhost
