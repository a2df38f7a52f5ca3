// The parser of one format file: the grammar of FORMAT blocks and the actions that build
// the blocks and slots of a format configuration. All of its state is its own, so parses
// on several threads share nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "format_scanner.h"
#include "parser_stack.h"

namespace gnxhost {

class FormatSettings;
class UJXConfig;
class UJXFormatNode;
class UJXSlot;

struct FormatParserLimits {
  // The largest format file read; a larger one fails as a syntax error.
  size_t max_input_bytes = size_t{64} << 20;
  int32_t initial_stack_depth = 200;
  int32_t max_stack_depth = 10000;
};

class FormatParser {
 public:
  // Results of a parse.
  static constexpr int kAccepted = 0;
  static constexpr int kSyntaxError = 1;
  static constexpr int kStackExhausted = 2;

  FormatParser(const char* file_name, UJXConfig* target, FormatSettings* settings,
               FormatParserLimits limits = {});

  // Reads the open file to its end and parses what it holds.
  int ParseFile(std::FILE* file);
  int ParseText(std::string_view text);

  // Writes the error trace of the parse with the file name, the line and the text of the
  // token at hand. Always 0.
  int UJXyyerror(const char* message);

  int32_t stackCapacity() const { return stack_.capacity(); }

 private:
  bool Fail(int result, const char* message);
  int Peek();
  bool Shift();
  std::string_view ShiftedText() const { return lookahead_text_; }
  bool Expect(int code);
  // Replaces the count symbols on top of the stack with the symbol.
  bool Reduce(int32_t count, int symbol);
  bool ParseBlocks();
  bool ParseBlock();
  bool ParseFollows();
  bool ParseExpression();
  bool ParseSlot();
  bool ParsePrintf(std::string_view name);
  bool ParseSlotValue(std::string_view name, int type);

  std::string file_name_;
  UJXConfig* target_;
  FormatSettings* settings_;
  FormatParserLimits limits_;
  ParserStack stack_;
  FormatScanner* scanner_ = nullptr;
  // The token scanned but not yet shifted, and the text of the token scanned last (a
  // view into the file's text): once it is shifted, the text of the token shifted last
  // until the next one is scanned.
  static constexpr int kNoLookahead = -1;
  int lookahead_ = kNoLookahead;
  std::string_view lookahead_text_;
  UJXFormatNode* block_ = nullptr;       // the block being read
  UJXFormatNode* superclass_ = nullptr;  // the one its FOLLOWS clause found
  UJXSlot* slot_ = nullptr;              // the slot read last
  // The parts of the expression line being read (views into the file's text), handed to
  // the block together once the line is read, so that its array has room for just them.
  std::vector<std::string_view> expression_parts_;
  int result_ = kAccepted;
};

}  // namespace gnxhost
