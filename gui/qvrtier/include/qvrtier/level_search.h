// The search for build-level files below a directory and the listing it gives.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qvrtier {

// Whether name ends in ".lvl", in any case.
bool IsLevelFileName(const std::string& name);

// Searches directory depth first: each subdirectory (by its full path, in name order
// ignoring case) before the directory's own level files (in the same order), appending
// each file's entries to listing. Symbolic links to directories are not followed, so a
// link back to a parent cannot make the walk endless; a link to a level file is read as
// the file. A directory that cannot be listed and a file that cannot be opened add
// nothing. True when a level file was found here or below.
bool SearchLevelFiles(const std::filesystem::path& directory, std::vector<std::string>* listing);

// The listing of everything below start, or the single line "No Level Files Found".
std::vector<std::string> ListBuildLevels(const std::filesystem::path& start);

// Where the search starts: the current directory, or its parent with startInParent. The
// path is kept whole, however long.
std::filesystem::path SearchStart(bool startInParent);

}  // namespace qvrtier
