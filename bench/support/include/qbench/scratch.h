// Where a benchmark program keeps its files: under QUENDAL_TEST_ROOT, the scratch folder
// that make bench makes for each program and removes after it, so that no run leaves files
// in the system's temporary folder or the checkout.
#pragma once

#include <string>

namespace qbench {

// QUENDAL_TEST_ROOT when it is the absolute path of a directory; else "" and why in *why.
std::string ScratchRoot(std::string* why = nullptr);

// A new, empty directory <QUENDAL_TEST_ROOT>/<name>-<pid>-<n>; "" and why in *why when there is no
// root or the directory could not be made (a full disk).
std::string ScratchDirectory(const std::string& name, std::string* why = nullptr);

// Writes text to the file at path, whole: false when the file could not be made or not
// every byte of it reached it (a full disk), with why in *why.
bool WriteFile(const std::string& path, const std::string& text, std::string* why = nullptr);

}  // namespace qbench
