// The definition file's readers' checks on a file: definition_file_tool newwatch|alterwatch
// FILE [ids]. ids (comma-separated) stand for the hub's event destinations. Prints
// "accepted" with the SITINFO to store, or "refused: <why>"; exit status 0 or 1.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qclsituation/definition_file.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string ids = argc > 3 ? argv[3] : "";
  const auto reader = std::string(argv[1]) == "alterwatch" ? qcl::situation::Reader::kAlterwatch
                                                           : qcl::situation::Reader::kNewwatch;
  const auto check = qcl::situation::CheckDefinition(
      text.str(), reader, [&](std::vector<std::string>* destinations) {
        std::stringstream list(ids);
        for (std::string id; std::getline(list, id, ',');) destinations->push_back(id);
        return destinations->empty() ? 8 : 0;
      });
  if (!check.accepted) {
    std::printf("refused: %s\n", check.trace.c_str());
    return 1;
  }
  std::printf("accepted%s%s\n", check.sitinfoGiven ? " sitinfo=" : "",
              check.sitinfoGiven ? check.sitinfo.c_str() : "");
  return 0;
}
