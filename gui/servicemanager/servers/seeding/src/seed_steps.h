// The steps both seedings share: the newest console tool of the search directories, the
// seed lists of their sqllib directories with each name kept where its file is newest,
// and the summary file below the current directory.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "svcfiles/file_time.h"
#include "svcseed/seed_tool.h"
#include "svcseed/seed_ui.h"

namespace svcseed {

std::string WithSlash(const std::string& directory);
// The seed file's name after its last "/", up to its first ".".
std::string SeedStem(const std::string& name);

// The directory of the newest "qlbtool" of search directories 0 and 1 and of directory 2's
// "MSVCBIN"; empty when there is none.
std::string NewestToolDirectory(const std::vector<std::string>& searchDirectories);

using FindSeedFiles = std::function<void(const std::string& sqllib, std::vector<std::string>*,
                                         std::vector<svcfiles::FileTime>*)>;

// The three lists of the search directories' sqllib directories (empty for an empty
// directory, whose sqllib text stays empty), duplicates kept where newest.
void CollectSeedLists(const std::vector<std::string>& searchDirectories, const FindSeedFiles& find,
                      SeedLists* lists, std::string (&sqllib)[3]);

// Whether any non-empty list has a "QXADVISOR" line.
bool ListsAskForRecycle(const SeedLists& lists, const std::string (&sqllib)[3]);

// The tool run of one seed file: the tool of toolDirectory with the file and the node (or
// "*HUB"), in dataDirectory, its log dataDirectory "logs/" prefix stem ".log" (without
// "logs/" when that directory cannot be made), the deadline of the setting.
ToolRun SeedToolRun(const std::string& name, const std::string& dataDirectory,
                    const std::string& toolDirectory, const std::string& nodeId,
                    std::vector<std::string> environment, const std::string& logPrefix);

// directory (empty: the current one) + "/logs/Malvoseed.log", its directory made; the file
// created owner-only (null when it cannot be, logged).
std::FILE* OpenSummary(const std::string& directory, std::string* path);

}  // namespace svcseed
