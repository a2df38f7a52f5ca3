// Directory routines of the deploy tool. Both log what fails and never stop the tool.
#pragma once

#include <string>

namespace jredeploy {

// A path may have at most this many parts after its first "/".
inline constexpr int kMaxDirectoryParts = 50;

// Creates the missing directories of path (0755), level by level; an existing file or
// directory at a level is taken as it is. A path of more than kMaxDirectoryParts parts is
// refused whole.
void CreateDirectoryTree(const std::string& path);

// Deletes the directory with everything below it. Its path comes from a registry value, so
// a symbolic link inside is removed, never entered, nothing on another file system is
// touched, and "/" and the directories directly below it are refused.
void DeleteDirectory(const std::string& path);

// The error text of the log's "ERROR: %s": the system's message for the number.
std::string ErrorText(int error);

}  // namespace jredeploy
