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
    // Read straight into the text: a regular file in one step, anything else a chunk at a
    // time; never more than one byte over the limit, which is how a larger file shows.
    for (;;) {
      size_t at = text.size();
      size_t room = std::max(kReadChunk, text.capacity() - at);
      size_t want = std::min(room, limits_.max_input_bytes + 1 - at);
      text.resize(at + want);
      size_t got = std::fread(text.data() + at, 1, want, file);
      text.resize(at + got);
      if (text.size() > limits_.max_input_bytes) {
        Fail(kSyntaxError, "fatal error - scanner input buffer overflow");
        return result_;
      }
      if (got < want) break;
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

inline int FormatParser::Peek() {
  if (lookahead_ == kNoLookahead) {
    lookahead_ = scanner_->Next();
    lookahead_text_ = scanner_->value();
  }
  return lookahead_;
}

inline bool FormatParser::Shift() {
  Peek();
  lookahead_ = kNoLookahead;  // its text stays until the next token is scanned
  if (!stack_.Push()) return Fail(kStackExhausted, "parser stack overflow");
  return true;
}

inline bool FormatParser::Expect(int code) {
  if (Peek() != code) return Fail(kSyntaxError, "parse error");
  return Shift();
}

inline bool FormatParser::Reduce(int32_t count, int /*symbol*/) {
  stack_.Pop(count);
  if (!stack_.Push()) return Fail(kStackExhausted, "parser stack overflow");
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
  if (!Expect(token::kWord)) return false;
  std::string_view class_name = ShiftedText();
  if (!ParseFollows() || !Expect(token::kEndOfLine)) return false;

  block_ = target_->addFormat(class_name);
  if (!Reduce(0, kAction) || !ParseExpression() || !Expect(token::kEndOfLine)) return false;

  // The superclass is set once the expression line is read.
  block_->setSuperclass(superclass_);
  if (!Reduce(0, kAction) || !Reduce(0, kSlots)) return false;
  while (Peek() != token::kEnd) {
    if (!ParseSlot()) return false;
    block_->addSlot(slot_);
    if (!Reduce(2, kSlots)) return false;
  }
  if (!Shift() || !Expect(token::kEndOfLine)) return false;
  // Done before the next token is scanned, so that FORMAT is a keyword again there.
  scanner_->setMode(scan_mode::kOutside);
  return Reduce(12, kBlock);
}

// follows: (nothing) | FOLLOWS word
bool FormatParser::ParseFollows() {
  superclass_ = nullptr;
  if (Peek() != token::kFollows) return Reduce(0, kFollows);
  if (!Shift() || !Expect(token::kWord)) return false;
  std::string_view name = ShiftedText();
  superclass_ = target_->getFormat(name);
  if (superclass_ == nullptr) {
    std::string message = std::string(name.substr(0, 100)) + " is not defined";
    UJXyyerror(message.c_str());
  }
  return Reduce(2, kFollows);
}

// expression: part | expression part; part: word | variable | blank
bool FormatParser::ParseExpression() {
  if (!IsExpressionPart(Peek())) return Fail(kSyntaxError, "parse error");
  expression_parts_.clear();
  bool read = true;
  for (bool first = true; read && IsExpressionPart(Peek()); first = false) {
    if (!Shift()) {
      read = false;
      break;
    }
    expression_parts_.push_back(ShiftedText());
    read = Reduce(1, kPart) && Reduce(first ? 1 : 2, kExpression);
  }
  // A line cut short by a failure still gives the block the parts read before it.
  block_->addToExpression(expression_parts_);
  return read;
}

// slot: word word | word quoted-string | word DEFAULT | word LABEL | word FILENAME
//       | word printf, each followed by an end of line
bool FormatParser::ParseSlot() {
  if (!Expect(token::kWord)) return false;
  std::string_view name = ShiftedText();
  switch (Peek()) {
    case token::kWord:
      return ParseSlotValue(name, isVariableReference(lookahead_text_) ? UJXSlot::kVariableReference
                                                                       : UJXSlot::kConstant);
    case token::kQuotedString:
      return ParseSlotValue(name, UJXSlot::kConstant);
    case token::kDefault:
      return ParseSlotValue(name, UJXSlot::kDefault);
    case token::kLabel:
      return ParseSlotValue(name, UJXSlot::kLabel);
    case token::kFilename:
      return ParseSlotValue(name, UJXSlot::kFilename);
    case token::kPrintf:
      return ParsePrintf(name);
    default:
      return Fail(kSyntaxError, "parse error");
  }
}

// A keyword carries no text of its own: its value is the one the slot name left.
bool FormatParser::ParseSlotValue(std::string_view name, int type) {
  if (!Shift()) return false;
  std::string_view value = ShiftedText();
  if (!Expect(token::kEndOfLine)) return false;
  slot_ = target_->newSlot(name, value, type, settings_);
  return Reduce(3, kSlot);
}

// printf: PRINTF "(" quoted-string arguments ")"; arguments: (nothing) | arguments "," word
bool FormatParser::ParsePrintf(std::string_view name) {
  UJXSlot* slot = target_->newSlot(name, UJXSlot::kPrintf, settings_);
  if (!Reduce(0, kAction)) return false;
  if (!Shift() || !Expect('(') || !Expect(token::kQuotedString)) return false;
  slot->setValue(ShiftedText());
  if (!Reduce(0, kAction) || !Reduce(0, kArguments)) return false;
  while (Peek() == ',') {
    if (!Shift() || !Expect(token::kWord)) return false;
    slot->addPrintfVar(ShiftedText());
    if (!Reduce(3, kArguments)) return false;
  }
  if (!Expect(')') || !Reduce(6, kPrintfCall) || !Expect(token::kEndOfLine)) return false;
  slot_ = slot;
  return Reduce(4, kSlot);
}

}  // namespace gnxhost
