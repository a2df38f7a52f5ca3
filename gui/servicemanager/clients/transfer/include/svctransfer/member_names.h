// Local file names and the member names they are sent as.
#pragma once

#include <string>
#include <vector>

namespace svctransfer {

struct PathParts {
  std::string drive;      // "C:" or empty
  std::string directory;  // up to and with the last separator
  std::string name;       // without directory and extension
  std::string extension;  // from the last point of the name, with it
};

// Splits as the C run-time's path splitter does ("\" and "/" both separate; drive at
// most 3 characters, the others at most 256).
PathParts SplitPath(const std::string& path);

// The member name of a local file: underscores dropped from the name; without extension
// a name over 6 characters keeps its first 6, otherwise at most the last 5 characters of
// the name followed by the extension without its point.
std::string MemberName(const std::string& path);

// The first pair of local files (indexes, first < second) whose member names are the same
// without regard to case; false when there is none.
bool FindMemberCollision(const std::vector<std::string>& remoteNames, size_t* first,
                         size_t* second);

}  // namespace svctransfer
