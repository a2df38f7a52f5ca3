// Fuzz entry of the build-level lister's readers: the input as a level file's text and
// its listing, and as a command line of NUL-separated arguments.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qvrtier/command_line.h"
#include "qvrtier/level_file.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> shown = qvrtier::ShownLines(text);
  // A line that passes is non-empty, does not begin with '[', and has no blank at either end; the
  // emptiness test comes first because front() and back() need a character.
  for (const std::string& line : shown)
    if (line.empty() || line.front() == '[' || IsBlank(line.front()) || IsBlank(line.back()))
      abort();
  std::vector<std::string> listing;
  qvrtier::AppendListing("fuzz.lvl", shown, &listing);
  // No shown lines give just the separator; three shown lines give five entries, the separator
  // last.
  if (listing.size() != shown.size() + (shown.empty() ? 1 : 2) ||
      listing.back() != qvrtier::kSeparator)
    abort();

  std::vector<std::string> words = {"qvrtier"};
  std::size_t from = 0;
  // Each NUL closes an argument, so "a", NUL, NUL, "b" yields "a", an empty argument and, from the
  // push after the loop, "b".
  for (std::size_t end; (end = text.find('\0', from)) != std::string::npos; from = end + 1)
    words.push_back(text.substr(from, end - from));
  words.push_back(text.substr(from));
  std::vector<const char*> argv;
  // Pointers are taken only once words is complete, since a later push_back could move the
  // strings.
  for (const std::string& word : words) argv.push_back(word.c_str());
  static std::FILE* help = std::fopen("/dev/null", "w");
  qvrtier::CBuildLevelCommandLine commandLine;
  commandLine.Parse(static_cast<int>(argv.size()), argv.data(), help);
  if (!commandLine.outputMode() && !commandLine.outputName().empty()) abort();
  return 0;
}
