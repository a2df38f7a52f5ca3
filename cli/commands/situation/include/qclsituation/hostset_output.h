// What the managed-system-list commands print themselves: their messages shown at once,
// names one a line, and the core's texts taken over.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qcl::hostset {

// The message of the catalogue with its parameters, printed with a line feed after it.
void ShowMessage(const char* catalogue, const char* id, std::vector<std::string> parameters);

// Prints the names from first on, one a line.
void PrintNames(const std::vector<std::string>& names, size_t first = 0);

// A text the core returned (from malloc, or null) as a string; the text is freed.
std::string TakeText(char* text);

}  // namespace qcl::hostset
