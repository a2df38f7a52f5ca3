#include "format_parser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "gnxhost_runtime/trace.h"
#include "qlogfmt/ujx_config.h"
#include "ujx_format_node.h"
#include "ujx_slot.h"

namespace gnxhost {

namespace {

// Symbols the grammar reduces to, beside the token codes.
enum Symbol : int {
  kFile = 1000,
  kBlocks,
  kBlock,
  kFollows,
  kExpression,
  kPart,
  kSlots,
  kSlot,
  kPrintfCall,
  kArguments,
  kAction,  // an action inside a production
};

constexpr size_t kReadChunk = 64 * 1024;

bool IsExpressionPart(int code) {
  return code == token::kWord || code == token::kVariable || code == token::kBlank;
}

}  // namespace

FormatParser::FormatParser(const char* file_name, UJXConfig* target, FormatSettings* settings,
                           FormatParserLimits limits)
    : file_name_(file_name ? file_name : ""),
      target_(target),
      settings_(settings),
      limits_(limits),
      stack_(limits.initial_stack_depth, limits.max_stack_depth) {}

int FormatParser::UJXyyerror(const char* message) {
  GNX_TRACE_BLOCK();
  std::string text(scanner_ ? scanner_->matched() : std::string_view());
  GNX_TRACE(trace::kError, "Format file parse error in file %s at line %d: \"%s\" error is: \"%s\"",
            file_name_.c_str(), scanner_ ? scanner_->line() : 1, text.c_str(), message);
  return 0;
}

bool FormatParser::Fail(int result, const char* message) {
  UJXyyerror(message);
  result_ = result;
  return false;
}

int FormatParser::ParseFile(std::FILE* file) {
  // The scanner's own failures end this parse as a syntax error; the process goes on.
  std::string text;
  try {
    struct stat status;
    if (::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
      text.reserve(std::min(static_cast<size_t>(status.st_size), limits_.max_input_bytes) + 1);
    char chunk[kReadChunk];
    for (;;) {
      size_t got = std::fread(chunk, 1, sizeof chunk, file);
      if (text.size() + got > limits_.max_input_bytes) {
        Fail(kSyntaxError, "fatal error - scanner input buffer overflow");
        return result_;
      }
      text.append(chunk, got);
      if (got < sizeof chunk) break;
    }
  } catch (const std::bad_alloc&) {
    Fail(kSyntaxError, "out of dynamic memory for the scanner input buffer");
    return result_;
  }
  if (std::ferror(file)) {
    Fail(kSyntaxError, "input in scanner failed");
    return result_;
  }
  return ParseText(text);
}

int FormatParser::ParseText(std::string_view text) {
  FormatScanner scanner(text);
  scanner_ = &scanner;
  ParseBlocks();
  scanner_ = nullptr;
  return result_;
}

int FormatParser::Peek() {
  if (!lookahead_) {
    int code = scanner_->Next();
    lookahead_ = StackEntry{code, scanner_->value()};
  }
  return lookahead_->symbol;
}

bool FormatParser::Shift() {
  Peek();
  StackEntry entry = *lookahead_;
  lookahead_.reset();
  if (!stack_.Push(entry)) return Fail(kStackExhausted, "parser stack overflow");
  return true;
}

bool FormatParser::Expect(int code) {
  if (Peek() != code) return Fail(kSyntaxError, "parse error");
  return Shift();
}

bool FormatParser::Reduce(size_t count, int symbol) {
  stack_.Pop(count);
  if (!stack_.Push(symbol)) return Fail(kStackExhausted, "parser stack overflow");
  return true;
}

bool FormatParser::Reduce(size_t count, int symbol, StackEntry value) {
  stack_.Pop(count);
  value.symbol = symbol;
  if (!stack_.Push(value)) return Fail(kStackExhausted, "parser stack overflow");
  return true;
}

// file: blocks; blocks: (nothing) | blocks block
bool FormatParser::ParseBlocks() {
  if (!Reduce(0, kBlocks)) return false;
  while (Peek() != token::kEndOfFile) {
    if (Peek() != token::kFormat) return Fail(kSyntaxError, "parse error");
    if (!ParseBlock() || !Reduce(2, kBlocks)) return false;
  }
  return Reduce(1, kFile);
}

// block: FORMAT word follows end-of-line expression end-of-line slots END end-of-line
bool FormatParser::ParseBlock() {
  if (!Shift() || !Reduce(0, kAction)) return false;
  scanner_->setMode(scan_mode::kFormatLine);  // FOLLOWS is a keyword on this line only
  if (!Expect(token::kWord) || !ParseFollows() || !Expect(token::kEndOfLine)) return false;

  // On the stack: FORMAT, action, class, follows, end of line.
  block_ = target_->addFormat(stack_.Top(2).text);
  if (!Reduce(0, kAction) || !ParseExpression() || !Expect(token::kEndOfLine)) return false;

  // The superclass is set once the expression line is read.
  block_->setSuperclass(stack_.Top(4).block);
  if (!Reduce(0, kAction) || !Reduce(0, kSlots)) return false;
  while (Peek() != token::kEnd) {
    if (!ParseSlot()) return false;
    block_->addSlot(stack_.Top(0).slot);
    if (!Reduce(2, kSlots)) return false;
  }
  if (!Shift() || !Expect(token::kEndOfLine)) return false;
  // Done before the next token is scanned, so that FORMAT is a keyword again there.
  scanner_->setMode(scan_mode::kOutside);
  return Reduce(12, kBlock);
}

// follows: (nothing) | FOLLOWS word
bool FormatParser::ParseFollows() {
  if (Peek() != token::kFollows) return Reduce(0, kFollows);
  if (!Shift() || !Expect(token::kWord)) return false;
  std::string_view name = stack_.Top(0).text;
  StackEntry follows;
  follows.block = target_->getFormat(name);
  if (follows.block == nullptr) {
    std::string message = std::string(name.substr(0, 100)) + " is not defined";
    UJXyyerror(message.c_str());
  }
  return Reduce(2, kFollows, follows);
}

// expression: part | expression part; part: word | variable | blank
bool FormatParser::ParseExpression() {
  if (!IsExpressionPart(Peek())) return Fail(kSyntaxError, "parse error");
  bool first = true;
  while (IsExpressionPart(Peek())) {
    if (!Shift()) return false;
    block_->addToExpression(stack_.Top(0).text);
    if (!Reduce(1, kPart) || !Reduce(first ? 1 : 2, kExpression)) return false;
    first = false;
  }
  return true;
}

// slot: word word | word quoted-string | word DEFAULT | word LABEL | word FILENAME
//       | word printf, each followed by an end of line
bool FormatParser::ParseSlot() {
  if (!Expect(token::kWord)) return false;
  switch (Peek()) {
    case token::kWord:
      return ParseSlotValue(isVariableReference(lookahead_->text) ? UJXSlot::kVariableReference
                                                                  : UJXSlot::kConstant);
    case token::kQuotedString:
      return ParseSlotValue(UJXSlot::kConstant);
    case token::kDefault:
      return ParseSlotValue(UJXSlot::kDefault);
    case token::kLabel:
      return ParseSlotValue(UJXSlot::kLabel);
    case token::kFilename:
      return ParseSlotValue(UJXSlot::kFilename);
    case token::kPrintf:
      return ParsePrintf();
    default:
      return Fail(kSyntaxError, "parse error");
  }
}

// A keyword carries no text of its own: its value is the one the slot name left.
bool FormatParser::ParseSlotValue(int type) {
  if (!Shift() || !Expect(token::kEndOfLine)) return false;
  StackEntry slot;
  slot.slot = target_->newSlot(stack_.Top(2).text, stack_.Top(1).text, type, settings_);
  return Reduce(3, kSlot, slot);
}

// printf: PRINTF "(" quoted-string arguments ")"; arguments: (nothing) | arguments "," word
bool FormatParser::ParsePrintf() {
  StackEntry action;
  action.slot = target_->newSlot(stack_.Top(0).text, UJXSlot::kPrintf, settings_);
  printf_slot_ = action.slot;
  if (!Reduce(0, kAction, action)) return false;
  if (!Shift() || !Expect('(') || !Expect(token::kQuotedString)) return false;
  printf_slot_->setValue(stack_.Top(0).text);
  if (!Reduce(0, kAction) || !Reduce(0, kArguments)) return false;
  while (Peek() == ',') {
    if (!Shift() || !Expect(token::kWord)) return false;
    printf_slot_->addPrintfVar(stack_.Top(0).text);
    if (!Reduce(3, kArguments)) return false;
  }
  if (!Expect(')') || !Reduce(6, kPrintfCall) || !Expect(token::kEndOfLine)) return false;
  // On the stack: name, action (holding the slot), printf, end of line.
  StackEntry slot;
  slot.slot = stack_.Top(2).slot;
  printf_slot_ = nullptr;
  return Reduce(4, kSlot, slot);
}

}  // namespace gnxhost
