// Fuzz entry of what the SQL test driver reads from outside: the first byte picks the
// reader, the rest is its input. 0: a member's text (records at line ends) through the
// tokenizer, the directives, the gatherer and the statement loop, on a path of no server
// (every prepare gives 2); 1: console answers through the path dialogue; 2: a parameter
// constant converted for the SQL type and maximum length of the next four bytes, and the
// same bytes printed as a column of that type.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "driver_context.h"
#include "member_script.h"
#include "program.h"
#include "token_stream.h"
#include "values.h"

namespace {

using namespace qlbtool;

void Member(DriverContext& ctx, const std::string& text) {
  ctx.planTable = std::make_unique<PlanTable>();
  size_t at = 0;
  TokenStream stream(ctx, [&](std::string* line) -> int32_t {
    if (at >= text.size()) return 5;
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    *line = text.substr(at, end - at);
    at = end + 1;
    return 0;
  });
  if (stream.ProcessNextMember() == 0) RunStatementLoop(stream, ctx);
}

void Dialogue(DriverContext& ctx, const std::string& text) {
  std::FILE* input = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (input == nullptr) return;
  ctx.input = input;
  PathDialogue(ctx);
  std::fclose(input);
}

void Value(const uint8_t* data, size_t size) {
  if (size < 4) return;
  const int type = data[0] | (data[1] << 8);
  const int maxLength = data[2] | (data[3] << 8);
  const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
  unsigned char target[8];
  ConvertParameterValue(text, target, type, maxLength);
  FormatColumn({type, static_cast<int>(text.size()), maxLength,
                reinterpret_cast<const unsigned char*>(text.data())},
               (data[2] & 1) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  DriverContext ctx;
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) return 0;
  ctx.out = sink;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      Member(ctx, text);
      break;
    case 1:
      Dialogue(ctx, text);
      break;
    default:
      Value(data + 1, size - 1);
      break;
  }
  std::fclose(sink);
  return 0;
}
