// getObjectList: the valid names of an object-list file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qclcore/text_utilities.h"
#include "qfn/regular_file.h"
#include "validation_file.h"

namespace {

constexpr size_t kNameLength = 32;
// A list file holds names a person wrote; far larger input is no such file.
constexpr size_t kFileLimit = 64u << 20;

}  // namespace

int getObjectList(const char* file, std::vector<std::string>* names,
                  std::vector<std::string>* errors, const char* command, const char* option) {
  if (file == nullptr) return 9;
  qfn::RegularStream stream(qfn::OpenRegularStream(file));
  if (!stream) return 9;
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, stream.get())) > 0 && text.size() < kFileLimit)
    text.append(chunk, got);
  if (text.empty()) {
    if (errors != nullptr) errors->push_back(std::string("File :") + file + " is empty");
    return 6;
  }
  // One pattern for every name: the validation file is read and compiled once.
  std::unique_ptr<qcl::CompiledPattern> pattern;
  const bool checkable = qcl::OptionPattern(command, option, &pattern) == 0;
  std::vector<std::string> valid;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    char* start = line.data();
    trimTheString(&start);
    const std::string name = start;
    if (name.empty()) continue;
    if (checkable && pattern->Matches(name))
      valid.push_back(name.substr(0, kNameLength));
    else if (errors != nullptr)
      errors->push_back(name + "::Not a valid object name");
  }
  if (valid.empty()) return 6;
  std::sort(valid.begin(), valid.end());
  valid.erase(std::unique(valid.begin(), valid.end()), valid.end());
  if (names != nullptr) names->insert(names->end(), valid.begin(), valid.end());
  return 0;
}
