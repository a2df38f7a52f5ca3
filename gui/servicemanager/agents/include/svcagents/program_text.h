// A text the agents' configuration shows: a string-table entry by number with its English
// pattern for a program without its table, or a catalogue message (number 0), and the
// arguments for its "{0}", "{1}".
#pragma once

#include <string>
#include <vector>

namespace svcagents {

struct ProgramText {
  int number = 0;
  std::string english;
  std::vector<std::string> arguments;
};

// The pattern with "{n}" replaced by the n-th argument; other text as it stands.
std::string FillIn(const std::string& pattern, const std::vector<std::string>& arguments);

// The text in English, as the log receives it.
inline std::string English(const ProgramText& text) { return FillIn(text.english, text.arguments); }

}  // namespace svcagents
