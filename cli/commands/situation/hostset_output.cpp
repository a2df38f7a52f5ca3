// The managed-system-list commands' own output.
#include "qclsituation/hostset_output.h"

#include <cstdio>
#include <cstdlib>

#include "qclcore/messages.h"

namespace qcl::hostset {

void ShowMessage(const char* catalogue, const char* id, std::vector<std::string> parameters) {
  std::vector<char*> values;
  for (std::string& parameter : parameters) values.push_back(parameter.data());
  displayMsg(id, values.data(), catalogue, 1, static_cast<int>(values.size()), 1);
  std::fflush(stdout);
}

void PrintNames(const std::vector<std::string>& names, size_t first) {
  for (size_t i = first; i < names.size(); ++i) std::printf("%s\n", names[i].c_str());
  std::fflush(stdout);
}

std::string TakeText(char* text) {
  std::string taken = text != nullptr ? text : "";
  std::free(text);
  return taken;
}

}  // namespace qcl::hostset
