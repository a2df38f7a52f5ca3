// One section of an ini file, its entries as the lines stand: the section's name matches
// ignoring case, blank lines and ";" comments are left out, and the entries together stay
// within a number of characters (each counted with one terminator, as in a profile buffer).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace svcbase {

std::vector<std::string> ParseIniSection(std::string_view text, std::string_view section,
                                         size_t maxCharacters);
// The file's section; nothing when it is missing, not a regular file or larger than 1 MiB.
std::vector<std::string> ReadIniSection(const std::string& path, std::string_view section,
                                        size_t maxCharacters);

}  // namespace svcbase
