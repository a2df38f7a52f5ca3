// The options of the commands that run the outside Java tools. Words are read from
// argv[1] on, without regard to case; a value option takes the next word unless that word
// is one of the command's options (which then stands for itself, and the value option has
// none); the last occurrence wins; lists are collectOptionValues' (the first occurrence,
// values as typed).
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

using Names = std::initializer_list<const char*>;

// The word after at into value when there is one and it is none of the command's options;
// true then.
bool NextWord(int argc, char** argv, int at, std::string* value,
              std::initializer_list<Names> options) {
  if (at + 1 >= argc || argv[at + 1] == nullptr) return false;
  for (const Names& names : options)
    if (IsAny(argv[at + 1], names)) return false;
  *value = argv[at + 1];
  return true;
}

// The option words of each command, as the scans below read them.
constexpr Names kNoPrerequisites = {"-n", "--noprereq", "--noprerequisites"};
constexpr Names kForce = {"-f", "--force"};
constexpr Names kImagePath = {"-i", "--imagePath"};
constexpr Names kProducts = {"-t", "--product", "--products"};
constexpr Names kPlatforms = {"-p", "--platform", "--platforms"};
constexpr Names kVersions = {"-v", "--version", "--versions"};
constexpr Names kExportDirectory = {"-e", "--exportDir"};
constexpr Names kOutputFormat = {"-o", "--outputFormat"};
constexpr Names kServer = {"-s", "--server"};
constexpr Names kUser = {"-u", "--username"};
constexpr Names kPassword = {"-p", "--password"};
constexpr Names kXmlFile = {"-x", "--xmlFile"};
constexpr Names kDebugLevel = {"-d", "--debugLevel"};
constexpr Names kExclude = {"-e", "--exclude"};
constexpr Names kWorkspaceUsers = {"-r", "--workspaceUser", "--workspaceUsers"};
constexpr Names kWorkspaces = {"-w", "--workspace", "--workspaces"};
constexpr Names kTypes = {"-t", "--type", "--types"};
constexpr Names kProduct = {"-t", "--product"};
constexpr Names kPlatform = {"-p", "--platform"};
constexpr Names kVersion = {"-v", "--version"};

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
    if (IsAny(word, kNoPrerequisites)) options.noPrerequisites = true;
    if (IsAny(word, kForce)) options.force = true;
    if (IsAny(word, kImagePath))
      NextWord(argc, argv, at, &options.imagePath,
               {kNoPrerequisites, kForce, kImagePath, kProducts, kPlatforms, kVersions});
  });
  options.products = List(argc, argv, {"-t", "--product", "--products"});
  options.platforms = List(argc, argv, {"-p", "--platform", "--platforms"});
  options.versions = List(argc, argv, {"-v", "--version", "--versions"});
  return options;
}

ExportOptions ScanExportOptions(int argc, char** argv) {
  ExportOptions options;
  // Each value option takes one word; the plural forms are no options of this command.
  const std::initializer_list<Names> all = {kProduct,      kPlatform,  kVersion, kExportDirectory,
                                            kOutputFormat, kImagePath, kForce,   kNoPrerequisites};
  EachWord(argc, argv, [&](int at) {
    const char* word = argv[at];
    if (IsAny(word, kProduct)) NextWord(argc, argv, at, &options.product, all);
    if (IsAny(word, kPlatform)) NextWord(argc, argv, at, &options.platform, all);
    if (IsAny(word, kVersion)) NextWord(argc, argv, at, &options.version, all);
    if (IsAny(word, kExportDirectory)) NextWord(argc, argv, at, &options.exportDirectory, all);
    if (IsAny(word, kOutputFormat)) NextWord(argc, argv, at, &options.outputFormat, all);
    if (IsAny(word, kImagePath)) NextWord(argc, argv, at, &options.imagePath, all);
    if (IsAny(word, kForce)) options.force = true;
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
  const std::initializer_list<Names> all = {kServer,     kUser,  kPassword, kXmlFile,
                                            kDebugLevel, kForce, kExclude,  kWorkspaceUsers,
                                            kWorkspaces, kTypes};
  EachWord(argc, argv, [&](int at) {
    const char* word = argv[at];
    if (IsAny(word, kServer)) NextWord(argc, argv, at, &options.server, all);
    if (IsAny(word, kUser) && NextWord(argc, argv, at, &options.user, all))
      options.userGiven = true;
    if (IsAny(word, kPassword) && NextWord(argc, argv, at, &options.password, all))
      options.passwordGiven = true;
    if (IsAny(word, kXmlFile)) NextWord(argc, argv, at, &options.xmlFile, all);
    if (IsAny(word, kDebugLevel)) NextWord(argc, argv, at, &options.debugLevel, all);
    if (IsAny(word, kForce)) options.force = true;
    if (IsAny(word, kExclude)) options.exclude = true;
    if (IsAny(word, kWorkspaceUsers)) options.workspaceUser = true;
  });
  if (mode != kImportWorkspaces) {
    options.workspaceUsers = List(argc, argv, {"-r", "--workspaceUser", "--workspaceUsers"});
    options.workspaces = List(argc, argv, {"-w", "--workspace", "--workspaces"});
    options.types = List(argc, argv, {"-t", "--type", "--types"});
  }
  return options;
}

}  // namespace qplcli
