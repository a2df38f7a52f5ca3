#include "watch_census/attribute_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "qfn/path.h"
#include "watch_census/exclusions.h"
#include "watch_census/file_lines.h"

namespace watch_census {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool EndsWithAtr(const std::string& name) {
  return name.size() >= 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".atr") == 0;
}

}  // namespace

std::vector<std::string> getAttrFilesWin(ReportOutput& out, const std::string& directory) {
  out.Entry("getAttrFilesWin");
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(qfn::NativePath(directory).c_str()));
  if (dir) {
    const int dirFd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (!EndsWithAtr(name)) continue;
      struct stat st {};
      if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        continue;
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    if (checkIfFileExcluded(out, name)) {
      out.Trace("getAttrFilesWin: discarding file: %s\n", name.c_str());
      continue;
    }
    if (kept.size() >= kAttributeFileLimit) break;
    kept.push_back(name);
    out.Trace("getAttrFilesWin: keeping: %s - size: %zu\n", name.c_str(), kept.size());
  }
  out.Exit("getAttrFilesWin");
  return kept;
}

std::vector<std::string> keepAttributeLines(ReportOutput& out,
                                            const std::vector<std::string>& lines,
                                            const std::string& prefix) {
  static const std::string kSuffix = "_U";
  std::vector<std::string> names;
  for (const std::string& line : lines) {
    if (names.size() >= kAttributeNameLimit) break;
    // An empty name would match between any two blanks; such a line names nothing.
    if (line.size() <= prefix.size() + kSuffix.size()) continue;
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    if (line.compare(line.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) continue;
    out.Trace("loadAttributeFile: line we are to now keep: [%s]\n", line.c_str());
    names.push_back(line.substr(prefix.size(), line.size() - prefix.size() - kSuffix.size()));
  }
  return names;
}

std::vector<std::string> loadAttributeFile(ReportOutput& out, const std::string& directory,
                                           const std::string& fileName, const std::string& prefix) {
  out.Entry("loadAttributeFile");
  const auto lines = readFileLines(qfn::NativePath(directory + "\\" + fileName));
  out.Trace("loadAttributeFile: Raw attribute lines we read in from file: %zu\n", lines.size());
  auto names = keepAttributeLines(out, lines, prefix);
  out.Exit("loadAttributeFile");
  return names;
}

std::vector<std::string> getListOfAtrNames(const std::vector<std::string>& files) {
  std::vector<std::string> codes;
  for (const std::string& file : files) {
    const size_t slash = file.find_last_of("\\/");
    codes.push_back(file.substr(slash == std::string::npos ? 0 : slash + 1, 3));
  }
  return codes;
}

int checkIfAgentSit(ReportOutput& out, const std::string& agentType,
                    const std::vector<std::string>& codes) {
  if (agentType.size() < 3) {
    out.Trace(
        "checkIfAgentSit: agent type is not great than 3 chars - not flagging this as an "
        "agent sit: %s\n",
        agentType.c_str());
    return 0;
  }
  std::string lower = agentType.substr(0, 3);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] != lower) continue;
    out.Trace("checkIfAgentSit: found a match in loop [%zu] - return 1: %s\n", i,
              agentType.c_str());
    return 1;
  }
  return 0;
}

}  // namespace watch_census
