// The parser of one format file: the grammar of FORMAT blocks and the actions that build
// the blocks and slots of a format configuration. All of its state is its own, so parses
// on several threads share nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "format_scanner.h"
#include "parser_stack.h"

namespace gnxhost {

class FormatSettings;
class UJXConfig;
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
  bool Expect(int code);
  bool Reduce(size_t count, int symbol);
  bool Reduce(size_t count, int symbol, StackEntry value);
  bool ParseBlocks();
  bool ParseBlock();
  bool ParseFollows();
  bool ParseExpression();
  bool ParseSlot();
  bool ParsePrintf();
  bool ParseSlotValue(int type);

  std::string file_name_;
  UJXConfig* target_;
  FormatSettings* settings_;
  FormatParserLimits limits_;
  ParserStack stack_;
  FormatScanner* scanner_ = nullptr;
  std::optional<StackEntry> lookahead_;
  UJXFormatNode* block_ = nullptr;  // the block being read
  UJXSlot* printf_slot_ = nullptr;  // the PRINTF slot being read
  int result_ = kAccepted;
};

}  // namespace gnxhost
