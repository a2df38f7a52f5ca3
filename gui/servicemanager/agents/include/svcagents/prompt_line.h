// The lines of a descriptor's prompt, launch and post-launch sections: split into fields
// at "=" and ".", case kept, and the reply line that names a prompt's key.
#pragma once

#include <string>
#include <string_view>

namespace svcagents {

struct PromptLine {
  std::string text;       // field 1 with its first and last character (the quotes) dropped
  std::string marker;     // field 2, "TYPE" for a line that counts
  std::string word;       // field 3: the prompt type or the program
  std::string kind;       // field 4: the validation kind
  std::string parameter;  // field 5: the validation's parameter
  std::string rest;       // the line after field 3, as written

  bool Typed() const;  // field 2 is "TYPE" without regard to case
  // A [LaunchPrograms] command: field 3 running on to the end of the line.
  std::string Command() const { return word + rest; }
};

PromptLine SplitPromptLine(std::string_view line);

// The line after a prompt that takes an answer: upper-cased and split at "=".
struct ReplyLine {
  std::string key;
  std::string marker;
  bool Valid() const { return marker == "@REPLY@"; }
};

ReplyLine SplitReplyLine(std::string_view line);

// The leading whole number of text as the C library reads one (blanks, a sign, digits),
// held to the int range; 0 when there is none.
int LeadingInteger(std::string_view text);

// A "RANGE" parameter "min-max": the numbers before and after its first "-".
struct AnswerRange {
  int minimum = 0;
  int maximum = 0;
  bool Holds(std::string_view answer) const;
};

AnswerRange ParseRange(std::string_view parameter);

// Text with the blanks (space, tab) at both ends removed.
std::string TrimBlanks(std::string_view text);

// Whether the text holds a CR, an LF or a NUL, any of which would add lines to an ini file.
bool BreaksLines(std::string_view text);

}  // namespace svcagents
