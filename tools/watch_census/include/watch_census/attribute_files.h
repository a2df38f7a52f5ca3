// The attribute files of one directory and what the tool reads from them.
#pragma once

#include <string>
#include <vector>

#include "watch_census/report_output.h"

namespace watch_census {

constexpr size_t kAttributeFileLimit = 300;
constexpr size_t kAttributeNameLimit = 500;

// The regular files of directory whose names end in ".atr" in any case and that no
// built-in pattern excludes, sorted, at most kAttributeFileLimit. None when the directory
// cannot be listed.
std::vector<std::string> getAttrFilesWin(ReportOutput& out, const std::string& directory);

// The attribute names of the file's "name " lines that end in "_U", without prefix and
// suffix, at most kAttributeNameLimit.
std::vector<std::string> loadAttributeFile(ReportOutput& out, const std::string& directory,
                                           const std::string& fileName,
                                           const std::string& prefix = "name ");
// The same for lines already read.
std::vector<std::string> keepAttributeLines(ReportOutput& out,
                                            const std::vector<std::string>& lines,
                                            const std::string& prefix = "name ");

// The product codes: the first three characters of each file name (after its last
// separator).
std::vector<std::string> getListOfAtrNames(const std::vector<std::string>& files);

// 1 when the agent-type text's first three characters, in lower case, equal a product code.
int checkIfAgentSit(ReportOutput& out, const std::string& agentType,
                    const std::vector<std::string>& codes);

}  // namespace watch_census
