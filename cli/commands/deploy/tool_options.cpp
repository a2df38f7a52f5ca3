// The options of the commands that run the outside Java tools. Words are read from
// argv[1] on, without regard to case; a value option takes the next word (the scan goes on
// with that word) and the last occurrence wins; lists are collectOptionValues' (the first
// occurrence, values as typed).
#include <strings.h>

#include <string>
#include <vector>

#include "qplcli/deploy_util.h"
#include "qplcli/tool_lines.h"

namespace qplcli {

namespace {

bool IsAny(const char* word, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (strcasecmp(word, name) == 0) return true;
  return false;
}

// Calls take(index) for every word from argv[1] on.
template <typename Take>
void EachWord(int argc, char** argv, Take take) {
  for (int at = 1; at < argc && argv[at] != nullptr; ++at) take(at);
}

// The word after at into value when there is one; true then.
bool NextWord(int argc, char** argv, int at, std::string* value) {
  if (at + 1 >= argc || argv[at + 1] == nullptr) return false;
  *value = argv[at + 1];
  return true;
}

std::vector<std::string> List(int argc, char** argv, std::vector<std::string> names) {
  std::vector<std::string> values;
  collectOptionValues(argc, argv, names, &values, false);
  return values;
}

}  // namespace

DepotOptions ScanDepotOptions(int argc, char** argv) {
  DepotOptions options;
  EachWord(argc, argv, [&](int at) {
    const char* word = argv[at];
    if (IsAny(word, {"-n", "--noprereq", "--noprerequisites"})) options.noPrerequisites = true;
    if (IsAny(word, {"-f", "--force"})) options.force = true;
    if (IsAny(word, {"-i", "--imagePath"})) NextWord(argc, argv, at, &options.imagePath);
  });
  options.products = List(argc, argv, {"-t", "--product", "--products"});
  options.platforms = List(argc, argv, {"-p", "--platform", "--platforms"});
  options.versions = List(argc, argv, {"-v", "--version", "--versions"});
  return options;
}

ExportOptions ScanExportOptions(int argc, char** argv) {
  ExportOptions options;
  EachWord(argc, argv, [&](int at) {
    const char* word = argv[at];
    if (IsAny(word, {"-t", "--product"})) NextWord(argc, argv, at, &options.product);
    if (IsAny(word, {"-p", "--platform"})) NextWord(argc, argv, at, &options.platform);
    if (IsAny(word, {"-v", "--version"})) NextWord(argc, argv, at, &options.version);
    if (IsAny(word, {"-e", "--exportDir"})) NextWord(argc, argv, at, &options.exportDirectory);
    if (IsAny(word, {"-o", "--outputFormat"})) NextWord(argc, argv, at, &options.outputFormat);
    if (IsAny(word, {"-i", "--imagePath"})) NextWord(argc, argv, at, &options.imagePath);
    if (IsAny(word, {"-f", "--force"})) options.force = true;
  });
  return options;
}

bool ExportOptionsComplete(const ExportOptions& options) {
  const std::string& format = options.outputFormat;
  return !options.exportDirectory.empty() && !options.product.empty() &&
         (format == "LOCAL" || format == "SPD" || format == "SPB");
}

WorkspaceOptions ScanWorkspaceOptions(int mode, int argc, char** argv) {
  WorkspaceOptions options;
  EachWord(argc, argv, [&](int at) {
    const char* word = argv[at];
    if (IsAny(word, {"-s", "--server"})) NextWord(argc, argv, at, &options.server);
    if (IsAny(word, {"-u", "--username"}) && NextWord(argc, argv, at, &options.user))
      options.userGiven = true;
    if (IsAny(word, {"-p", "--password"}) && NextWord(argc, argv, at, &options.password))
      options.passwordGiven = true;
    if (IsAny(word, {"-x", "--xmlFile"})) NextWord(argc, argv, at, &options.xmlFile);
    if (IsAny(word, {"-d", "--debugLevel"})) NextWord(argc, argv, at, &options.debugLevel);
    if (IsAny(word, {"-f", "--force"})) options.force = true;
    if (IsAny(word, {"-e", "--exclude"})) options.exclude = true;
    if (IsAny(word, {"-r", "--workspaceUser", "--workspaceUsers"})) options.workspaceUser = true;
  });
  if (mode != kImportWorkspaces) {
    options.workspaceUsers = List(argc, argv, {"-r", "--workspaceUser", "--workspaceUsers"});
    options.workspaces = List(argc, argv, {"-w", "--workspace", "--workspaces"});
    options.types = List(argc, argv, {"-t", "--type", "--types"});
  }
  return options;
}

}  // namespace qplcli
