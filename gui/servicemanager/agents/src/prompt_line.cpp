/*
 * Takes prompt and reply lines apart into fields and checks typed answers against a numeric range.
 * Number parsing is lenient throughout: LeadingInteger serves both the limits and the answer, and
 * yields 0 where no digits stand.
 */
#include "svcagents/prompt_line.h"

#include <strings.h>

#include <climits>

#include "svcbase/string_tokenizer.h"

namespace svcagents {

bool PromptLine::Typed() const { return strcasecmp(marker.c_str(), "TYPE") == 0; }

PromptLine SplitPromptLine(std::string_view line) {
  svcbase::CStringTokenizer fields{std::string(line), "=.", true};
  PromptLine split;
  std::string text = fields.NextToken();
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  // Drops the first and last character, so "[Name]" gives "Name"; trailing blanks had to go first
  // for the closing character to be last.
  split.text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
  split.marker = fields.NextToken();
  split.word = fields.NextToken();
  // All fields come from one tokenizer, so the order of these calls decides which field gets what.
  split.rest = fields.GetRemainder();
  split.kind = fields.NextToken();
  split.parameter = fields.NextToken();
  return split;
}

ReplyLine SplitReplyLine(std::string_view line) {
  svcbase::CStringTokenizer fields{std::string(line), "=", false};
  ReplyLine split;
  split.key = fields.NextToken();
  split.marker = fields.NextToken();
  return split;
}

int LeadingInteger(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    // Held at INT_MAX + 1 after each digit, so long input cannot overflow, yet "-2147483648" still
    // comes out as INT_MIN.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

AnswerRange ParseRange(std::string_view parameter) {
  AnswerRange range;
  // The minimum may not carry a sign of its own: its "-" is the separator.
  size_t dash = parameter.find('-');
  // "5-10" gives 5 and 10; "-5" gives 0 and 5, as the text before the dash is empty.
  range.minimum = LeadingInteger(parameter.substr(0, dash));
  range.maximum = dash == std::string_view::npos ? 0 : LeadingInteger(parameter.substr(dash + 1));
  return range;
}

bool AnswerRange::Holds(std::string_view answer) const {
  int value = LeadingInteger(answer);
  return value >= minimum && value <= maximum;
}

std::string TrimBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

bool BreaksLines(std::string_view text) {
  // The explicit length 3 keeps the null character in the set; a plain literal would end before
  // it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace svcagents
