// Derived attributes: the formula of an attribute record read into its two operands and
// operator, checked, and made into an attribute of the type the operands call for.
#include <cstring>
#include <string>

#include "compile_state.h"
#include "model_support.h"
#include "xdpudp/derived.h"
#include "xdpudp/entries.h"
#include "xdpudp/keywords.h"
#include "xdpudp/validation.h"

namespace xdpudp::compiler {

extern RAS1_EPB compiler_trace;

namespace {

struct Operand {
  enum Kind { kNone, kFunction, kAttribute, kNumber, kString } kind = kNone;
  const char* function = nullptr;
  AttributeEntry* attribute = nullptr;
  std::string literal;

  bool IsDisplay() const {
    return kind == kString ||
           (kind == kAttribute && (attribute->AttrType == 'D' || attribute->AttrType == 'Z'));
  }
  bool IsNumericAttribute() const {
    return kind == kAttribute && attribute->AttrType != 'D' && attribute->AttrType != 'Z';
  }
};

AttributeEntry* Named(SourceEntry* source, const std::string& name) {
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
    if (name == a->AttrName) return a;
  return nullptr;
}

bool AcceptableAttribute(const AttributeEntry* a) {
  return QAVP_IsNumericAttributeType(a->AttrType) != 0 || a->AttrType == 'D' || a->AttrType == 'Z';
}

// An operand text as a literal string: the text between its quotes.
bool QuotedLiteral(const std::string& text, std::string* literal) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  *literal = text.substr(1, text.size() - 2);
  return true;
}

void DropUnfit(Operand* operand, const std::string& text, const std::string& name,
               const TableEntry* table) {
  if (operand->kind == Operand::kAttribute && !AcceptableAttribute(operand->attribute)) {
    MODEL_DETAIL(compiler_trace,
                 "Note: Operand <%s> type <%c> is not a numeric or display attribute type or a "
                 "literal operand in derived attribute <%s> table <%s>\n",
                 text.c_str(), operand->attribute->AttrType, name.c_str(), table->TableName);
    operand->kind = Operand::kNone;
  }
}

// The one-character type of a numeric result.
std::string NumericType(const Operand& one, const Operand& two) {
  if (one.kind == Operand::kAttribute && two.kind == Operand::kAttribute &&
      one.attribute->AttrType == two.attribute->AttrType && one.attribute->AttrType != 'C')
    return std::string(1, one.attribute->AttrType);
  for (const Operand* o : {&one, &two})
    if (o->kind == Operand::kAttribute &&
        (o->attribute->AttrType == '+' || o->attribute->AttrType == '&'))
      return "&";
  return "G";
}

int LengthOf(const Operand& o) {
  return o.kind == Operand::kString ? static_cast<int>(o.literal.size())
                                    : o.attribute->MaxAttrValueSize;
}

}  // namespace

AttributeEntry* DerivedAttribute(State& state, const Record& record, const std::string& name) {
  TableEntry* table = state.table;
  SourceEntry* source = state.source;
  const std::string& text = record.text;
  size_t open = text.find('(', text.find(record.tokens[1].substr(0, 1)));
  std::string rest = open == std::string::npos ? "" : text.substr(open + 1);
  bool hasPlus = text.find('+') != std::string::npos;

  // 1. operand 1.
  std::string first;
  size_t at = 0;
  if (!rest.empty() && rest[0] == '"' && hasPlus) {
    size_t close = rest.find('"', 1);
    first = rest.substr(0, close == std::string::npos ? close : close + 1);
    at = close == std::string::npos ? rest.size() : close + 1;
  } else {
    at = rest.find(' ');
    first = rest.substr(0, at);
  }
  // 2. the operator.
  size_t word = at == std::string::npos ? std::string::npos : rest.find_first_not_of(' ', at);
  char op = word == std::string::npos ? '\0' : rest[word];
  auto missing = [&](const char* which) -> AttributeEntry* {
    MODEL_ERROR(compiler_trace,
                "Missing valid attribute %s in derived attribute <%s> table <%s> metafile <%s>\n",
                which, name.c_str(), table->TableName, state.metafileName.c_str());
    QAVP_DisplayValidationMessage(63, name.c_str());
    return nullptr;
  };
  if (op == '\0' || strchr("+-*/%=", op) == nullptr) {
    MODEL_ERROR(
        compiler_trace,
        "*****Error: No derived attribute operator was found in <%s>. Possibly missing blank "
        "delimiters around operator character.\n",
        record.copy.c_str());
    return missing("definitions for operands");
  }
  // 3. operand 2.
  size_t wordEnd = rest.find(' ', word);
  size_t second =
      wordEnd == std::string::npos ? std::string::npos : rest.find_first_not_of(' ', wordEnd);
  if (second == std::string::npos) {
    MODEL_ERROR(compiler_trace,
                "*****Error: No second operand was found in derived attribute formula for <%s>. "
                "Possibly missing blank delimiters around operator character.\n",
                name.c_str());
    return missing("definition for second operand");
  }
  std::string two;
  size_t twoEnd;
  if (rest[second] == '"' && op == '+') {
    size_t last = rest.rfind('"');
    two = rest.substr(second, last - second + 1);
    twoEnd = last + 1;
  } else {
    size_t end = rest.find_first_of(" )", second);
    two = rest.substr(second, end == std::string::npos ? end : end - second);
    twoEnd = end;
  }
  if (size_t paren = two.find(')'); paren != std::string::npos) two.resize(paren);
  if (two.empty()) {
    MODEL_ERROR(compiler_trace,
                "*****Error: No second operand was found in derived attribute formula for <%s>\n",
                name.c_str());
    return missing("definition for second operand");
  }
  if (twoEnd != std::string::npos && rest.find(')', twoEnd) != std::string::npos &&
      rest[twoEnd] != ')') {
    std::string extra = rest.substr(twoEnd, rest.find(')', twoEnd) - twoEnd);
    if (extra.find_first_not_of(' ') != std::string::npos &&
        extra.find("FILTER=") == std::string::npos) {
      MODEL_DETAIL(compiler_trace,
                   "Warning: Extra operands <%s> ignored in derived attribute formula for <%s>\n",
                   extra.c_str(), name.c_str());
      QAVP_DisplayValidationMessage(166, extra.c_str());
    }
  }

  // 4. and 5. the operands.
  Operand one, other;
  const char* function = nullptr;
  if (QAVP_CheckDeriveFunctionSpec(first.c_str(), &function) != 0) {
    one.kind = Operand::kFunction;
    one.function = function;
  } else if (AttributeEntry* a = Named(source, first)) {
    one.kind = Operand::kAttribute;
    one.attribute = a;
  } else if (QAVP_IsNumericOperand(first.c_str()) != 0) {
    one.kind = Operand::kNumber;
    one.literal = first;
  } else if (QuotedLiteral(first, &one.literal)) {
    one.kind = Operand::kString;
  } else {
    MODEL_ERROR(
        compiler_trace,
        "*** Operand 1 <%s> is not a valid literal string in derived attribute <%s> table <%s>\n",
        first.c_str(), name.c_str(), table->TableName);
  }
  DropUnfit(&one, first, name, table);
  if (one.kind == Operand::kFunction && one.function == QAVP_DeriveFunction(QAVP_FN_GETENVVALUE)) {
    other.kind = Operand::kString;
    other.literal = two;
  } else if (AttributeEntry* a = Named(source, two)) {
    other.kind = Operand::kAttribute;
    other.attribute = a;
  } else if (QAVP_IsNumericOperand(two.c_str()) != 0) {
    other.kind = Operand::kNumber;
    other.literal = two;
  } else if (QuotedLiteral(two, &other.literal)) {
    other.kind = Operand::kString;
    if (other.literal.empty() && one.kind == Operand::kString && one.literal.empty()) {
      MODEL_ERROR(compiler_trace,
                  "*****Error: Both literal operands cannot be NULL strings in derived attribute "
                  "formula for <%s>\n",
                  name.c_str());
      other.kind = Operand::kNone;
    }
  } else {
    MODEL_ERROR(
        compiler_trace,
        "*** Operand 2 <%s> is not a valid literal string in derived attribute <%s> table <%s>\n",
        two.c_str(), name.c_str(), table->TableName);
  }
  if (one.kind != Operand::kFunction) DropUnfit(&other, two, name, table);

  // 6. the types.
  const char* where = table->TableName;
  if (other.kind == Operand::kNumber &&
      (one.kind == Operand::kString ||
       (one.kind == Operand::kAttribute &&
        QAVP_IsNumericAttributeType(one.attribute->AttrType) == 0))) {
    MODEL_ERROR(compiler_trace,
                "*** Invalid combination of numeric Operand 2 and non-numeric Operand 1 in derived "
                "attribute <%s> table <%s>\n",
                name.c_str(), where);
    one.kind = Operand::kNone;
  }
  if (one.kind == Operand::kNumber &&
      (other.kind == Operand::kString ||
       (other.kind == Operand::kAttribute &&
        QAVP_IsNumericAttributeType(other.attribute->AttrType) == 0))) {
    MODEL_ERROR(compiler_trace,
                "*** Invalid combination of numeric Operand 1 and non-numeric Operand 2 in derived "
                "attribute <%s> table <%s>\n",
                name.c_str(), where);
    other.kind = Operand::kNone;
  }
  if (other.kind == Operand::kNumber && (op == '/' || op == '%') &&
      other.literal.find_first_not_of('0') == std::string::npos) {
    MODEL_ERROR(compiler_trace,
                "*** Division by zero is invalid operation in derived attribute <%s> table <%s>\n",
                name.c_str(), where);
    other.kind = Operand::kNone;
  }
  bool numbers = one.kind == Operand::kNumber || other.kind == Operand::kNumber;
  if (!numbers && one.kind != Operand::kFunction && one.kind != Operand::kNone &&
      other.kind != Operand::kNone) {
    const char* error = nullptr;
    if (one.kind == Operand::kString && !other.IsDisplay())
      error =
          "*** Invalid combination of literal Operand 1 and non-display attribute in derived "
          "attribute <%s> table <%s>\n";
    else if (other.kind == Operand::kString && !one.IsDisplay())
      error =
          "*** Invalid combination of literal Operand 2 and non-display attribute in derived "
          "attribute <%s> table <%s>\n";
    else if (one.IsDisplay() != other.IsDisplay())
      error =
          "*** Invalid combination of display and non-display attributes in derived attribute <%s> "
          "table <%s>\n";
    else if (one.IsDisplay() && other.IsDisplay() && op != '+')
      error =
          "*** Derived attribute <%s> table <%s> does not specify a plus sign operator for string "
          "concatenation\n";
    if (error != nullptr) {
      MODEL_ERROR(compiler_trace, error, name.c_str(), where);
      one.kind = other.kind = Operand::kNone;
    }
  }
  if (one.kind == Operand::kNone && other.kind == Operand::kNone)
    return missing("definitions for operands");
  if (one.kind == Operand::kNone) return missing("definition for first operand");
  if (other.kind == Operand::kNone) return missing("definition for second operand");

  // 7. KEY and ATOMIC after the formula, then the attribute.
  int key = 0, atomic = 0;
  size_t after = 1;
  while (after < record.tokens.size() && record.tokens[after].find(')') == std::string::npos)
    ++after;
  for (size_t i = after + 1; i < record.tokens.size() && i < after + 3; ++i) {
    if (QAVP_IsAtomicAttr(record.tokens[i].c_str(), name.c_str(), &atomic) != 0) continue;
    if (StartsNoCase(record.tokens[i], "KEY") && table->DataType == 'K') {
      key = 1;
      state.attrKeyFound = true;
    }
  }
  std::string type, size;
  bool sized = true, functionResult = false, concat = false;
  auto functionIs = [&one](std::initializer_list<int> indexes) {
    for (int i : indexes)
      if (one.kind == Operand::kFunction && one.function == QAVP_DeriveFunction(i)) return true;
    return false;
  };
  if (record.showAsReal) {
    type = "D", size = "20";
  } else if (functionIs(
                 {QAVP_FN_QUENDALTIMESTAMP, QAVP_FN_SARVIKTIMESTAMP, QAVP_FN_SARVIKLOGTIME})) {
    type = "T", size = "16", functionResult = true;
  } else if (functionIs({QAVP_FN_IPADDRESSTONAME, QAVP_FN_GETENVVALUE})) {
    type = "D", size = "256", functionResult = true;
  } else if (functionIs({QAVP_FN_NETWARETIMETOTEXT})) {
    type = "D", size = "24", functionResult = true;
  } else if (functionIs({QAVP_FN_UTCTOLOCALTIME, QAVP_FN_UTCTOGMT})) {
    type = "T", size = "17", functionResult = true;
  } else if (numbers || one.IsNumericAttribute() || other.IsNumericAttribute()) {
    type = NumericType(one, other);
    sized = false;
  } else {
    type = "D";
    size = std::to_string(LengthOf(one) + LengthOf(other));
    concat = true;
  }
  std::string filter = record.filter;
  AttributeEntry* attribute = QAVP_InitializeAttrEntry(
      state.anchor, source, name.c_str(), type.data(), sized ? size.c_str() : nullptr, key, atomic,
      record.help.empty() ? nullptr : record.help.c_str(),
      filter.empty() ? nullptr : filter.data());
  if (attribute == nullptr) return nullptr;
  // 8. the operands.
  auto store = [](const Operand& o, void** slot, int16_t* isString, int16_t* isNumber) {
    switch (o.kind) {
      case Operand::kFunction:
        *slot = const_cast<char*>(o.function);
        break;
      case Operand::kAttribute:
        *slot = o.attribute;
        break;
      case Operand::kNumber:
        *slot = CopyText(o.literal);
        *isNumber = 1;
        break;
      case Operand::kString:
        *slot = CopyText(o.literal);
        *isString = 1;
        break;
      case Operand::kNone:
        break;
    }
  };
  store(one, &attribute->AttrOper1, &attribute->Oper1String, &attribute->Oper1Number);
  if (one.kind == Operand::kFunction && other.kind == Operand::kString) {
    attribute->AttrOper2 = CopyText(other.literal);  // a setting's name, owned as a literal
  } else {
    store(other, &attribute->AttrOper2, &attribute->Oper2String, &attribute->Oper2Number);
  }
  attribute->AttrOperator = op;
  if (record.showAsReal) attribute->ShowAttrAsReal = 1;
  if (functionResult) attribute->DerivedFunction = 1;
  if (concat) attribute->ConcatAttr = 1;
  source->UsingDerivedAttributes = 1;
  return attribute;
}

}  // namespace xdpudp::compiler
