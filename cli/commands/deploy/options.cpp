// The option lists of the deploy commands' command lines.
#include <strings.h>

#include <cctype>
#include <string>

#include "qplcli/deploy_util.h"

namespace qplcli {

namespace {

// The index of the first word from 2 to the last but one that is one of the names, or
// argc when there is none.
template <typename IsName>
int FirstOption(int argc, char** argv, IsName isName) {
  for (int at = 2; at < argc - 1; ++at)
    if (argv[at] != nullptr && isName(argv[at])) return at;
  return argc;
}

// The words after the option up to the end or the next word beginning with '-'.
template <typename Take>
void ValuesAfter(int argc, char** argv, int option, Take take) {
  for (int at = option + 1; at < argc && argv[at] != nullptr && argv[at][0] != '-'; ++at)
    take(argv[at]);
}

}  // namespace

void collectOptionValues(int argc, char** argv, const std::vector<std::string>& names,
                         std::vector<std::string>* values, bool upperCase) {
  const int option = FirstOption(argc, argv, [&](const char* word) {
    for (const std::string& name : names)
      if (strcasecmp(word, name.c_str()) == 0) return true;
    return false;
  });
  ValuesAfter(argc, argv, option, [&](const char* word) {
    std::string value = word;
    if (upperCase)
      for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    values->push_back(std::move(value));
  });
}

std::vector<const char*> collectOptionWords(int argc, char** argv, const char* const* names,
                                            size_t nameCount) {
  const int option = FirstOption(argc, argv, [&](const char* word) {
    for (size_t i = 0; i < nameCount; ++i)
      if (names[i] != nullptr && strcasecmp(word, names[i]) == 0) return true;
    return false;
  });
  std::vector<const char*> words;
  ValuesAfter(argc, argv, option, [&](const char* word) { words.push_back(word); });
  return words;
}

}  // namespace qplcli
