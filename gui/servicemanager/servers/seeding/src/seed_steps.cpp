/*
 * Prepares what a seeding run needs from a set of three search directories. CollectSeedLists
 * stores each directory's seed names and its sqllib path under the same index, and
 * ListsAskForRecycle depends on that pairing to open the files again. SeedToolRun only describes a
 * run, with program, arguments, environment, log and timeout; starting it is left to the caller.
 */
#include "seed_steps.h"

#include <unistd.h>

#include <climits>

#include "qfn/owner_only_file.h"
#include "svcbase/log.h"
#include "svcfiles/file_info.h"
#include "svcseed/seed_files.h"
#include "svcseed/seed_tool.h"

namespace svcseed {

std::string WithSlash(const std::string& directory) {
  if (directory.empty() || directory.back() == '/') return directory;
  return directory + "/";
}

std::string SeedStem(const std::string& name) {
  // Without a "/" find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  // "a/qhb.v1.sql" gives the stem "qhb".
  std::string base = name.substr(name.find_last_of('/') + 1);
  return base.substr(0, base.find('.'));
}

std::string NewestToolDirectory(const std::vector<std::string>& searchDirectories) {
  std::vector<std::string> directories;
  std::vector<svcfiles::FileTime> times;
  // at() throws when fewer than three directories are passed; unused ones have to be present as
  // empty strings.
  std::vector<std::string> places = {searchDirectories.at(0), searchDirectories.at(1)};
  // The subdirectory is appended directly, so directory 2 must already end in "/".
  if (!searchDirectories.at(2).empty()) places.push_back(searchDirectories[2] + "MSVCBIN/");
  for (const std::string& place : places) {
    const std::string tool = FindTool(place);
    if (tool.empty()) continue;
    svcfiles::FileTime time;
    svcfiles::GetFileWriteTime(tool, &time);
    // Directories and times grow together, which makes the index of the newest time valid for
    // both.
    directories.push_back(place);
    times.push_back(time);
  }
  if (directories.empty()) return {};
  const std::string& newest = directories[svcfiles::CFileInfo::GetNewestIndex(times)];
  svcbase::LogWrite("Seed: the console tool of " + newest + "\n");
  return newest;
}

void CollectSeedLists(const std::vector<std::string>& searchDirectories, const FindSeedFiles& find,
                      SeedLists* lists, std::string (&sqllib)[3]) {
  std::array<std::vector<svcfiles::FileTime>, 3> times;
  for (int k = 0; k < 3; ++k) {
    if (searchDirectories.at(k).empty()) continue;
    sqllib[k] = SqllibDirectory(searchDirectories[k]);
    find(sqllib[k], &(*lists)[k], &times[k]);
  }
  // The three pairs cover every combination of lists, so a name found in all three is also reduced
  // to one place. A pair with an empty list has no duplicates to settle.
  for (auto [a, b] : {std::pair{0, 1}, std::pair{2, 1}, std::pair{2, 0}})
    if (!(*lists)[a].empty() && !(*lists)[b].empty())
      svcfiles::CFileInfo::EliminateDups((*lists)[a], (*lists)[b], times[a], times[b]);
}

bool ListsAskForRecycle(const SeedLists& lists, const std::string (&sqllib)[3]) {
  for (int k = 0; k < 3; ++k)
    if (!lists[k].empty() && CheckForAgentAdvisor(sqllib[k], lists[k])) return true;
  return false;
}

ToolRun SeedToolRun(const std::string& name, const std::string& dataDirectory,
                    const std::string& toolDirectory, const std::string& nodeId,
                    std::vector<std::string> environment, const std::string& logPrefix) {
  // Added last on purpose: ChildEnvironment applies the values in order, so this one overrides an
  // earlier SQLLIB entry.
  environment.emplace_back("SQLLIB=SQLLIB");
  const std::string logDirectory = WithSlash(dataDirectory) + "logs";
  const std::string place =
      MakeDirectory(logDirectory) ? logDirectory + "/" : WithSlash(dataDirectory);
  ToolRun run;
  const std::string tool = FindTool(toolDirectory);
  // When the tool is not found the expected path is used anyway, so the failure shows up when the
  // process is started.
  run.program = tool.empty() ? WithSlash(toolDirectory) + "qlbtool" : tool;
  run.argv = {run.program, name, nodeId.empty() ? std::string("*HUB") : nodeId};
  run.workingDirectory = dataDirectory;
  run.environment = std::move(environment);
  run.logPath = place + logPrefix + SeedStem(name) + ".log";
  run.timeout = std::chrono::seconds(qfn::ReadSetting(kSeedToolTimeout));
  return run;
}

std::FILE* OpenSummary(const std::string& directory, std::string* path) {
  std::string base = directory;
  if (base.empty()) {
    char buffer[PATH_MAX];
    base = getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
  }
  const std::string logs = WithSlash(base) + "logs";
  // A failure is not checked here, because opening the summary below then fails and gets logged.
  // *path is set in either case.
  MakeDirectory(logs);
  *path = logs + "/Malvoseed.log";
  std::FILE* summary = qfn::OpenOwnerOnly(path->c_str(), "w");
  if (summary == nullptr) svcbase::LogWrite("Seed: the summary " + *path + " cannot be created\n");
  return summary;
}

}  // namespace svcseed
