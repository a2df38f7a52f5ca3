// A whole text file as its lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace watch_census {

constexpr size_t kFileSizeLimit = 9999999;  // bytes, in every use
constexpr size_t kLineLimit = 99999;

// The file's lines without their newline (a last line without one keeps all its
// characters), at most kLineLimit of them. A file larger than sizeLimit, one that cannot
// be opened, or anything but a regular file (never waited on) gives no lines.
std::vector<std::string> readFileLines(const std::string& path, size_t sizeLimit = kFileSizeLimit);

// The same file's whole text, under the same conditions; empty when they do not hold.
std::string readFileText(const std::string& path, size_t sizeLimit = kFileSizeLimit);

// The same split for text already in memory.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace watch_census
