// Where a benchmark program keeps its files: under QUENDAL_TEST_ROOT, the folder that make
// bench makes for each program and removes after it, so that no run leaves files in the
// system's temporary folder or the checkout. A set-up that cannot be made (a full disk, no
// root) ends the program as failed instead of measuring something else, or writing where
// an empty path points.
#pragma once

#include <fstream>
#include <string>

namespace qbench {

// QUENDAL_TEST_ROOT when it is the absolute path of a directory; else "" and why in *why.
std::string ScratchRoot(std::string* why);

// A new, empty directory <QUENDAL_TEST_ROOT>/<name>-<pid>-<n>; the program ends
// (SetUpFailed) when there is no root or it cannot be made.
std::string ScratchDirectory(const std::string& name);

// Writes text to the file at path, whole; the program ends (SetUpFailed) when the file
// cannot be made or not every byte of it reaches it.
void WriteFile(const std::string& path, const std::string& text);

// Closes a file the set-up wrote through a stream; the program ends (SetUpFailed) when a
// write of it failed.
void Close(std::ofstream& file, const std::string& path);

// Ends the program with status 1 for a set-up that failed, after saying why (a ratio line
// and a failed row of the summary, "the set-up") and ending every process it started (its
// peers and doubles), which would otherwise outlive it.
[[noreturn]] void SetUpFailed(const std::string& why);

}  // namespace qbench
