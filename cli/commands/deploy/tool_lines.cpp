// The argument vectors of the outside Java tools. Every value is one element of its own,
// so that no blank, quote or shell character in a value can add a word or run anything.
#include "qplcli/tool_lines.h"

#include <strings.h>

#include <string>
#include <vector>

#include "qfn/safety.h"

namespace qplcli {

namespace {

bool IsAny(const std::string& word, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (strcasecmp(word.c_str(), name) == 0) return true;
  return false;
}

void AddList(std::vector<std::string>& words, const char* option,
             const std::vector<std::string>& values) {
  if (values.empty()) return;
  words.emplace_back(option);
  words.insert(words.end(), values.begin(), values.end());
}

// The depot tool's program and class path, as both depot commands start it.
std::vector<std::string> DepotStart(const DepotPaths& paths) {
  const std::string& jars = paths.jarDirectory;
  return {paths.javaHome + "/bin/java", "-cp",
          ClassPath({jars, jars + "newsite.jar", jars + "brenta.jar", jars + "qpldepot.jar"}),
          kDepotClass};
}

}  // namespace

bool ToolLine::IsSecret(size_t index) const {
  for (size_t secret : secrets)
    if (secret == index) return true;
  return false;
}

std::string TraceText(const ToolLine& line) {
  std::string text;
  for (size_t i = 0; i < line.words.size(); ++i) {
    if (i > 0) text += ' ';
    text += line.IsSecret(i) ? qfn::MaskSecret(line.words[i]) : qfn::ShellQuote(line.words[i]);
  }
  return text;
}

std::string CommandLineOf(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += qfn::ShellQuote(word);
  }
  return line;
}

std::string ClassPath(const std::vector<std::string>& entries) {
  std::string path;
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;  // an empty entry would add the working directory
    if (!path.empty()) path += ':';
    path += entry;
  }
  return path;
}

ToolLine NewsiteLine(const std::string& depotDirectory, const std::string& logDirectory, int argc,
                     char** argv) {
  ToolLine line;
  line.words = {"java", "-DdepotDirectory=" + depotDirectory, "-DlogDirectory=" + logDirectory,
                kNewsiteClass};
  enum { kNone, kOptions, kProperties } mode = kNone;
  int values = 0;  // name=value words since the last option word
  std::string previous;
  for (int at = 2; at < argc; ++at) {
    if (argv[at] == nullptr) break;
    const std::string word = argv[at];
    const bool secret = IsAny(previous, {"-w", "--password"});
    previous = word;
    if (IsAny(word, {"-o", "--option", "--options"})) {
      mode = kOptions;
      values = 0;
    } else if (IsAny(word, {"-p", "--property", "--properties"})) {
      mode = kProperties;
      values = 0;
    } else if (!word.empty() && word[0] == '-') {
      mode = kNone;
      values = 0;
    } else if (word.find('=') != std::string::npos && mode != kNone) {
      if (values++ > 0) line.words.emplace_back(mode == kOptions ? "-o" : "-p");
      const size_t equals = word.find('=');
      const std::string name = word.substr(0, equals);
      if (mode == kOptions && IsAny(name, {"TEMP", "KEYFILE"})) {
        // The whole value: a path may hold "=" too.
        line.words.push_back(name + "=" + word.substr(equals + 1));
        continue;
      }
    }
    if (secret) line.secrets.push_back(line.words.size());
    line.words.push_back(word);
  }
  return line;
}

const char* DepotAction(int mode, bool final) {
  switch (mode) {
    case kAddBundles:
      return final ? "putpacks" : "getPutpacksList";
    case kRemoveBundles:
      return final ? "pullpacks" : "getPullpacksList";
    default:
      return "enumpacks";
  }
}

ToolLine DepotLine(int mode, const DepotOptions& options, const DepotPaths& paths,
                   const char* action) {
  ToolLine line;
  line.words = DepotStart(paths);
  line.words.insert(line.words.end(), {action, "-f", paths.outputFile, "-i", options.imagePath});
  if (mode != kListBundles) line.words.insert(line.words.end(), {"-d", paths.depotHome});
  if (!options.noPrerequisites) line.words.emplace_back("-r");
  AddList(line.words, "-t", options.products);
  AddList(line.words, "-p", options.platforms);
  AddList(line.words, "-v", options.versions);
  return line;
}

ToolLine ExportLine(const ExportOptions& options, const DepotPaths& paths, bool final) {
  ToolLine line;
  line.words = DepotStart(paths);
  line.words.insert(line.words.end(),
                    {final ? "dumppacks" : "getDumppacksList", "-f", paths.outputFile});
  if (!options.imagePath.empty()) line.words.insert(line.words.end(), {"-i", options.imagePath});
  line.words.insert(line.words.end(), {"-d", paths.depotHome, "-e", options.exportDirectory, "-o",
                                       options.outputFormat});
  for (const auto& [option, value] :
       {std::pair<const char*, const std::string*>{"-t", &options.product},
        {"-p", &options.platform},
        {"-v", &options.version}})
    if (!value->empty()) line.words.insert(line.words.end(), {option, *value});
  return line;
}

std::vector<std::string> WorkspaceJars(const WorkspacePaths& paths) {
  std::vector<std::string> jars = {paths.toolJarDirectory + "WorkspaceImportExportCLI.jar"};
  for (const char* jar :
       {"cindral.jar", "tessel.jar", "qvnall.jar", "cindral_orball.jar", "cindral_ps.jar"})
    jars.push_back(paths.portalJarDirectory + jar);
  return jars;
}

ToolLine WorkspaceLine(int mode, const WorkspaceOptions& options, const WorkspacePaths& paths) {
  static constexpr const char* kOperations[] = {"IMPORT", "EXPORT", "LIST"};
  std::vector<std::string> classPath = {paths.toolJarDirectory};
  for (std::string& jar : WorkspaceJars(paths)) classPath.push_back(std::move(jar));
  ToolLine line;
  line.words = {paths.javaHome + "/bin/java",
                "-Xverify:none",
                "-Xms64m",
                "-Xmx256m",
                "-cp",
                ClassPath(classPath),
                kWorkspaceClass,
                "-O",
                kOperations[mode >= 0 && mode <= 2 ? mode : 2]};
  if (!options.server.empty()) line.words.insert(line.words.end(), {"-S", options.server});
  line.words.insert(line.words.end(), {"-U", options.user, "-P"});
  if (!options.password.empty()) {
    line.secrets.push_back(line.words.size());
    line.words.push_back(options.password);
  }
  line.words.insert(line.words.end(), {"-I", "winnt", "-C", paths.home, "-L", options.debugLevel});
  if (options.force) line.words.emplace_back("-F");
  if (options.exclude) line.words.emplace_back("-E");
  AddList(line.words, "-W", options.workspaces);
  if (options.workspaceUser) {
    line.words.emplace_back("-R");
    line.words.insert(line.words.end(), options.workspaceUsers.begin(),
                      options.workspaceUsers.end());
  }
  AddList(line.words, "-T", options.types);
  if (mode == kImportWorkspaces || mode == kExportWorkspaces)
    line.words.insert(line.words.end(), {"-X", options.xmlFile});
  return line;
}

}  // namespace qplcli
