// The outside Java tools' starts: the options of the commands that run them, and the
// argument vectors built from those options, one element per word. Nothing here runs a
// tool; tool_run.h does.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qplcli {

// The tools' main classes; their packages belong to the tools.
inline constexpr const char* kNewsiteClass = "quendal.newsite.NewsiteClient";
inline constexpr const char* kDepotClass = "quendal.depot.DepotCLI";
inline constexpr const char* kWorkspaceClass = "quendal.workspace.WorkspaceImportExportCLI";

// One start of a tool: words[0] is the program as the tool's line names it.
struct ToolLine {
  std::vector<std::string> words;
  std::vector<size_t> secrets;  // the indexes of the password words

  bool IsSecret(size_t index) const;
};

// The words as the trace shows them: each one shell-quoted, the password as
// qfn::MaskSecret gives it.
std::string TraceText(const ToolLine& line);
// The words as one command line that qfn::SplitCommandLine splits back into them.
std::string CommandLineOf(const std::vector<std::string>& words);
// A Java class path: the entries joined with ":", no empty entry at either end.
std::string ClassPath(const std::vector<std::string>& entries);

// ---- newsite ----
// "java", the depot and log directories as -D properties, the tool's class, then the
// user's words from argv[2] on: "-o A=1 B=2" forwarded as "-o A=1 -o B=2", "-p X=1 Y=2" as
// "-p X=1 -p Y=2", a TEMP or KEYFILE option's whole value after its first "=", every other word as
// typed; the word after each "-w" or "--password" is a secret.
ToolLine NewsiteLine(const std::string& depotDirectory, const std::string& logDirectory, int argc,
                     char** argv);

// ---- putpacks, pullpacks, enumpacks ----
enum DepotMode : int { kAddBundles = 0, kRemoveBundles = 1, kListBundles = 2 };

struct DepotOptions {
  bool noPrerequisites = false;
  bool force = false;
  std::string imagePath;
  std::vector<std::string> products, platforms, versions;
};
DepotOptions ScanDepotOptions(int argc, char** argv);

// Where a depot run finds its tool and writes its list.
struct DepotPaths {
  std::string javaHome;      // without a final "/"
  std::string jarDirectory;  // ending in "/"
  std::string outputFile;
  std::string depotHome;
};
// The listing run's action of the mode, or the final run's.
const char* DepotAction(int mode, bool final);
ToolLine DepotLine(int mode, const DepotOptions& options, const DepotPaths& paths,
                   const char* action);

// ---- dumppacks ----
struct ExportOptions {
  std::string product, platform, version, exportDirectory, outputFormat, imagePath;
  bool force = false;
};
ExportOptions ScanExportOptions(int argc, char** argv);
// Whether the options name a product, an export directory and one of the three formats.
bool ExportOptionsComplete(const ExportOptions& options);
ToolLine ExportLine(const ExportOptions& options, const DepotPaths& paths, bool final);

// ---- loadlayouts, dumplayouts, enumlayouts ----
enum WorkspaceMode : int { kImportWorkspaces = 0, kExportWorkspaces = 1, kListWorkspaces = 2 };

struct WorkspaceOptions {
  std::string server, xmlFile, debugLevel = "MIN";
  std::string user, password;
  bool userGiven = false, passwordGiven = false;
  bool force = false, exclude = false, workspaceUser = false;
  std::vector<std::string> workspaces, workspaceUsers, types;
};
WorkspaceOptions ScanWorkspaceOptions(int mode, int argc, char** argv);

struct WorkspacePaths {
  std::string javaHome;                              // without a final "/"
  std::string home;                                  // the install home, without a final "/"
  std::string toolJarDirectory, portalJarDirectory;  // ending in "/"
};
// The jars the tool needs, in the order they are tested and joined.
std::vector<std::string> WorkspaceJars(const WorkspacePaths& paths);
ToolLine WorkspaceLine(int mode, const WorkspaceOptions& options, const WorkspacePaths& paths);

}  // namespace qplcli
