// The formula scanner and parser: a shift-reduce parser over an explicit stack, so that
// deeply nested formulas use heap, not call stack, and so that the syntax errors name
// what the grammar could take at the point of the error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "expression_nodes.h"
#include "gnxhost_results/expression.h"
#include "gnxhost_runtime/trace.h"

namespace gnxhost {

namespace {

enum class Token {
  kEnd,
  kIdentifier,
  kNumber,
  kFloat,
  kString,
  kAdd,
  kMinus,
  kMultiply,
  kDivide,
  kPercent,
  kCharacter,  // any other character, returned as itself
};

const char* tokenName(Token t) {
  switch (t) {
    case Token::kEnd: return "$";
    case Token::kIdentifier: return "TOKEN_IDENTIFIER";
    case Token::kNumber: return "TOKEN_NUMBER";
    case Token::kFloat: return "TOKEN_FLOAT";
    case Token::kString: return "TOKEN_STRING";
    case Token::kAdd: return "TOKEN_ADD";
    case Token::kMinus: return "TOKEN_MIN";
    case Token::kMultiply: return "TOKEN_MULT";
    case Token::kDivide: return "TOKEN_DIV";
    case Token::kPercent: return "TOKEN_PERC";
    case Token::kCharacter: return "character";
  }
  return "?";
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the formula one character at a time and counts the characters read, including
// those it looked at past a token to find where the token ends.
class Scanner {
 public:
  explicit Scanner(const char* text) : text_(text ? text : ""), length_(std::strlen(text_)) {}

  struct Lexeme {
    Token token = Token::kEnd;
    char character = 0;  // for kCharacter
    std::string text;
  };

  Lexeme next() {
    while (at(pos_) == ' ' || at(pos_) == '\t' || at(pos_) == '\n') ++pos_;
    Lexeme lexeme;
    size_t start = pos_;
    char c = at(pos_);
    if (pos_ >= length_) return lexeme;
    if (isLetter(c)) {
      while (isLetter(at(pos_)) || isDigit(at(pos_))) ++pos_;
      lexeme.token = Token::kIdentifier;
    } else if (isDigit(c)) {
      scanNumber(lexeme);
    } else if (c == '"' && scanString()) {
      lexeme.token = Token::kString;
    } else {
      ++pos_;
      switch (c) {
        case '+': lexeme.token = Token::kAdd; break;
        case '-': lexeme.token = Token::kMinus; break;
        case '*': lexeme.token = Token::kMultiply; break;
        case '/': lexeme.token = Token::kDivide; break;
        case '%': lexeme.token = Token::kPercent; break;
        default: lexeme.token = Token::kCharacter; lexeme.character = c; break;
      }
    }
    lexeme.text.assign(text_ + start, pos_ - start);
    return lexeme;
  }

  int32_t charactersRead() const { return static_cast<int32_t>(read_); }

 private:
  // The character at i; reading it counts it (the end of the text counts nothing).
  char at(size_t i) {
    if (i >= length_) return '\0';
    if (i + 1 > read_) read_ = i + 1;
    return text_[i];
  }

  void scanNumber(Lexeme& lexeme) {
    while (isDigit(at(pos_))) ++pos_;
    lexeme.token = Token::kNumber;
    if (at(pos_) != '.' || !isDigit(at(pos_ + 1))) return;
    pos_ += 1;
    while (isDigit(at(pos_))) ++pos_;
    lexeme.token = Token::kFloat;
    char e = at(pos_);
    if (e != 'e' && e != 'E') return;
    size_t digits = pos_ + 1;
    if (at(digits) == '+' || at(digits) == '-') ++digits;
    if (!isDigit(at(digits))) return;
    pos_ = digits;
    while (isDigit(at(pos_))) ++pos_;
  }

  // A quoted literal from pos_; false (pos_ unchanged) when it does not end.
  bool scanString() {
    size_t i = pos_ + 1;
    while (i < length_) {
      char c = at(i);
      if (c == '"') {
        pos_ = i + 1;
        return true;
      }
      if (c == '\\') {
        char escaped = at(i + 1);
        if (i + 1 >= length_ || escaped == '\n') return false;
        i += 2;
      } else {
        ++i;
      }
    }
    return false;
  }

  const char* text_;
  size_t length_;
  size_t pos_ = 0;
  size_t read_ = 0;
};

// The literal without its quotes: an escaped character stands for itself, \n \r \t for
// their control characters, and an unescaped double quote is dropped.
std::string decodeStringLiteral(const std::string& token) {
  std::string inner = token.substr(1, token.size() - 2);
  if (inner.find('\\') == std::string::npos) return inner;
  std::string out;
  for (size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c == '"') continue;
    if (c == '\\' && i + 1 < inner.size()) {
      char e = inner[++i];
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
    } else {
      out += c;
    }
  }
  return out;
}

int precedence(Token t) {
  switch (t) {
    case Token::kAdd:
    case Token::kMinus: return 1;
    case Token::kMultiply:
    case Token::kDivide:
    case Token::kPercent: return 2;
    default: return 0;
  }
}

class Parser {
 public:
  Parser(const char* text, bool debug) : scanner_(text), debug_(debug) {}

  ExpressionParse run() {
    ExpressionParse parse;
    parse.root = parseFormula(parse.error);
    parse.characters_read = scanner_.charactersRead();
    if (!parse.error.empty()) {
      parse.root.reset();
      GNX_TRACE_BLOCK();
      GNX_TRACE(trace::kError, "Error found: %s", parse.error.c_str());
    }
    return parse;
  }

 private:
  // What stays on the stack while the parser waits for the rest of a construct.
  struct Frame {
    enum Kind { kParenthesis, kNegate, kBinary, kCall, kArgument } kind;
    Token op = Token::kEnd;
    std::unique_ptr<Expression> operand;  // left operand, or a finished argument
    std::string name;                     // function name of a call
    int states() const { return kind == kBinary || kind == kCall || kind == kArgument ? 2 : 1; }
  };

  static constexpr int kInitialStack = 200;
  static constexpr int kMaxStack = 10000;

  Scanner::Lexeme read() {
    Scanner::Lexeme lexeme = scanner_.next();
    if (debug_) {
      std::fprintf(stderr, "Reading a token: Next token is %s (%s)\n",
                   lexeme.token == Token::kCharacter ? "character" : tokenName(lexeme.token),
                   lexeme.text.c_str());
    }
    return lexeme;
  }

  bool push(Frame frame, std::string& error) {
    depth_ += frame.states();
    if (depth_ >= kMaxStack) {
      error = "parser stack overflow";
      return false;
    }
    if (debug_ && depth_ > stack_size_) {
      stack_size_ = std::min(stack_size_ * 2, kMaxStack);
      std::fprintf(stderr, "Stack size increased to %d\n", stack_size_);
    }
    if (debug_) std::fprintf(stderr, "Shifting, stack depth now %d\n", depth_);
    stack_.push_back(std::move(frame));
    return true;
  }

  Frame pop() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    depth_ -= frame.states();
    return frame;
  }

  // Reduces pending unary minus and binary operators that bind at least as tightly as
  // an operator of level minimum.
  std::unique_ptr<Expression> reduce(std::unique_ptr<Expression> operand, int minimum) {
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.kind == Frame::kNegate) {
        pop();
        operand = std::make_unique<NegateExpression>(std::move(operand));
        if (debug_) std::fprintf(stderr, "Reducing via rule 12 (unary minus)\n");
      } else if (top.kind == Frame::kBinary && precedence(top.op) >= minimum) {
        Frame frame = pop();
        operand = makeBinary(frame.op, std::move(frame.operand), std::move(operand));
        if (debug_) std::fprintf(stderr, "Reducing via binary rule (%s)\n", tokenName(frame.op));
      } else {
        break;
      }
    }
    return operand;
  }

  static std::unique_ptr<Expression> makeBinary(Token op, std::unique_ptr<Expression> a,
                                                std::unique_ptr<Expression> b) {
    switch (op) {
      case Token::kAdd: return std::make_unique<AddExpression>(std::move(a), std::move(b));
      case Token::kMinus: return std::make_unique<SubtractExpression>(std::move(a), std::move(b));
      case Token::kMultiply: return std::make_unique<MultiplyExpression>(std::move(a), std::move(b));
      case Token::kDivide: return std::make_unique<DivideExpression>(std::move(a), std::move(b));
      default: return std::make_unique<PercentageExpression>(std::move(a), std::move(b));
    }
  }

  // The error at a point where a complete expression was followed by a token that
  // cannot follow it: named after what the enclosing construct could take.
  std::string errorAfterOperand() const {
    if (stack_.empty()) return "parse error, expecting `$'";
    if (stack_.back().kind == Frame::kParenthesis) return "parse error";
    return "parse error, expecting `')''";
  }

  static bool isCharacter(const Scanner::Lexeme& l, char c) {
    return l.token == Token::kCharacter && l.character == c;
  }

  std::unique_ptr<Expression> parseFormula(std::string& error) {
    Scanner::Lexeme lexeme = read();
    std::unique_ptr<Expression> operand;
    while (true) {
      if (!operand) {
        // An expression must start here.
        switch (lexeme.token) {
          case Token::kIdentifier: {
            Scanner::Lexeme following = read();
            if (isCharacter(following, '(')) {
              Frame call{Frame::kCall};
              call.name = lexeme.text;
              if (!push(std::move(call), error)) return nullptr;
              lexeme = read();
            } else {
              operand = std::make_unique<AttributeExpression>(lexeme.text);
              lexeme = std::move(following);
            }
            continue;
          }
          case Token::kNumber:
            operand = std::make_unique<NumberExpression>(
                static_cast<int32_t>(std::strtol(lexeme.text.c_str(), nullptr, 10)));
            break;
          case Token::kFloat:
            operand = std::make_unique<NumberExpression>(std::strtod(lexeme.text.c_str(), nullptr));
            break;
          case Token::kString:
            operand = std::make_unique<StringExpression>(decodeStringLiteral(lexeme.text));
            break;
          case Token::kMinus:
            if (!push(Frame{Frame::kNegate}, error)) return nullptr;
            break;
          default:
            if (isCharacter(lexeme, '(')) {
              if (!push(Frame{Frame::kParenthesis}, error)) return nullptr;
              break;
            }
            error = "parse error";
            return nullptr;
        }
        lexeme = read();
        continue;
      }

      // A complete expression is in hand; the token decides what it belongs to.
      if (int level = precedence(lexeme.token)) {
        Frame binary{Frame::kBinary, lexeme.token, reduce(std::move(operand), level)};
        if (!push(std::move(binary), error)) return nullptr;
        lexeme = read();
        continue;
      }
      operand = reduce(std::move(operand), 1);
      Frame::Kind enclosing = stack_.empty() ? Frame::kBinary : stack_.back().kind;
      bool in_call = !stack_.empty() && (enclosing == Frame::kCall || enclosing == Frame::kArgument);
      if (lexeme.token == Token::kEnd && stack_.empty()) return operand;
      if (isCharacter(lexeme, ')') && !stack_.empty() && enclosing == Frame::kParenthesis) {
        pop();
        if (debug_) std::fprintf(stderr, "Reducing via rule 13 (parentheses)\n");
        lexeme = read();
        continue;
      }
      if (isCharacter(lexeme, ')') && in_call) {
        std::vector<std::unique_ptr<Expression>> arguments;
        arguments.push_back(std::move(operand));
        while (stack_.back().kind == Frame::kArgument) arguments.push_back(pop().operand);
        std::reverse(arguments.begin(), arguments.end());
        Frame call = pop();
        if (debug_) std::fprintf(stderr, "Reducing via rule 3 (call of %s)\n", call.name.c_str());
        operand = std::make_unique<FunctionExpression>(call.name, std::move(arguments), calls_++);
        lexeme = read();
        continue;
      }
      if (isCharacter(lexeme, ',') && in_call) {
        Frame argument{Frame::kArgument, Token::kEnd, std::move(operand)};
        if (!push(std::move(argument), error)) return nullptr;
        lexeme = read();
        continue;
      }
      error = errorAfterOperand();
      return nullptr;
    }
  }

  Scanner scanner_;
  bool debug_;
  std::vector<Frame> stack_;
  int depth_ = 1;  // the start state
  int stack_size_ = kInitialStack;
  int32_t calls_ = 0;
};

}  // namespace

ExpressionParse parseExpression(const char* formula, bool debug) {
  return Parser(formula, debug).run();
}

}  // namespace gnxhost
