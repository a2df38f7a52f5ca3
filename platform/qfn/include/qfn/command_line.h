// Command lines split into argument vectors, for programs that start children without a
// command interpreter. Words are separated by blanks and tabs and quoted as a POSIX shell
// quotes them: '...' keeps everything, "..." keeps everything but \" \\ \$ \` (and a
// backslash before a line end), and an unquoted backslash keeps the character after it.
// Nothing is expanded: no variables, globs, redirections or pipes. ShellQuote's output is
// one word of this form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qfn {

// The words of a command line, or nothing when a quote is not closed or the line ends in
// an unquoted backslash.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line);

}  // namespace qfn
