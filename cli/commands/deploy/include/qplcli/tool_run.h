// Running the outside Java tools: the installation's checks, the interactive start on the
// command's own console, the depot tool's runs with their list file, and what the depot
// commands make of the tool's exit status.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "qplcli/tool_lines.h"

namespace qplcli {

// A check that failed: its message id and parameters, and the command's result.
struct SetupFailure {
  std::string id;
  std::vector<std::string> parameters;
  int result = 0;

  // "id@S", then "@count@p1@..." when there are parameters.
  std::string Request() const;
  // Prints the message of catalogue with a line break.
  void Display(const char* catalogue) const;
};

// The message ids of the install home's three failures: unset or empty (result 8),
// missing and not a directory (result 7).
struct HomeMessages {
  const char* unset;
  const char* missing;
  const char* notDirectory;
};
// QUENDAL_HOME into *home, without a final "/".
std::optional<SetupFailure> CheckInstallHome(const HomeMessages& ids, std::string* home);

// 0 a directory, 1 something else that exists, 2 nothing there (QPL::Util::fso_test).
int PathState(const std::string& path);
bool IsRegularFile(const std::string& path);

// QPL::Util::getDepotHome for the install home and a final "/"; its result.
int DepotHome(const std::string& home, bool packages, bool create, std::string* depot);
// The Java home QPL::Util::getJavaHome finds for the install home, without a final "/";
// empty when none.
std::string JavaHome(const std::string& home);

// The depot commands' checks after the install home, in their order: the Java home
// (009E), the jar directory (005E) and the jars named (006E); the paths into *paths.
std::optional<SetupFailure> CheckDepotTool(const std::string& home,
                                           const std::vector<const char*>& jars, DepotPaths* paths);

// Starts words[0]'s program (the file program) with the command's own standard
// descriptors, in the caller's process group, so that the tool talks on the console and
// the terminal's signals reach it; waits for its end without a deadline (the tool waits
// on the user). The exit status; notStarted when it cannot be started or waited for
// (traced).
int RunOnConsole(const std::string& program, const ToolLine& line,
                 std::optional<std::vector<std::string>> environment, int notStarted);

// The file of one depot run into which the tool writes its list: "DepotCliStdOut.XXXXXX"
// in the directory, made owner-only; removed with the object.
class DepotListFile {
 public:
  explicit DepotListFile(const std::string& directory);
  ~DepotListFile();
  DepotListFile(const DepotListFile&) = delete;
  DepotListFile& operator=(const DepotListFile&) = delete;

  bool made() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // The list the tool wrote, up to kListLimit bytes; false when the file is no longer a
  // regular file or holds more (traced).
  bool Read(std::string* text) const;

  static constexpr size_t kListLimit = size_t(16) << 20;

 private:
  std::string path_;
};

// One run of the depot tool through QPL::Util::runCommandEnv, bounded by its TIMEOUT
// setting and output cap.
struct DepotRun {
  bool started = false;  // started and waited for within the time-out
  int exitCode = 0;
  std::string errors;  // the tool's standard error
};
DepotRun RunDepotTool(const ToolLine& line);

// What the depot commands make of an exit status other than 0: 021I (9, the bundle
// commands only), 019E (8), 018E (4), 017E (5), 016E (10, the export only), all result 6;
// else 010E with the tool's whole standard error without its line breaks, when it wrote
// any, result 8.
enum class DepotStatuses { kBundles, kExport };
int HandleBadReturnCode(DepotStatuses table, const DepotRun& run, const std::string& depotHome,
                        const std::string& imagePath, const char* catalogue);

// 023I with the parameter, the list as it is, 024I with the parameter and no line break,
// then the yes/no answer (025E after any other character). True for yes; false for no and
// at the end of input.
bool ConfirmRequestExecution(const std::string& list, const std::string& parameter,
                             const char* catalogue);

// The text without its carriage returns and line feeds.
std::string WithoutLineBreaks(const std::string& text);

}  // namespace qplcli
