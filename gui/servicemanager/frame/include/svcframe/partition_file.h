// The partition file of the transport's address translation: one partition a line, its
// name and then "IP.PIPE:<host>" for each host, separated by blanks; lines that are empty
// or begin with "#" are comments.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace svcframe {

// A line longer than this (its line end not counted) is refused when read.
constexpr std::size_t kMaxPartitionLine = 4096;
// A file larger than this is not read at all.
constexpr std::size_t kMaxPartitionFile = 1 << 20;

struct PartitionRow {
  std::string name;
  // As the dialog shows them: each host followed by two blanks. Rows the user enters may
  // separate their hosts by single blanks.
  std::string hosts;

  bool operator==(const PartitionRow&) const = default;
};

struct PartitionText {
  std::vector<PartitionRow> rows;
  std::vector<std::size_t> refusedLines;  // 1-based numbers of lines too long
};

PartitionText ParsePartitionText(std::string_view text);
// The file's text: for each row the name, two blanks, "IP.PIPE:" and a host and two blanks
// for each host, and a line feed.
std::string FormatPartitionRows(const std::vector<PartitionRow>& rows);

// None, with errno, when the file cannot be opened or read, is no regular file or is
// larger than kMaxPartitionFile.
std::optional<PartitionText> ReadPartitionFile(const std::string& path);
// Replaces the file whole, keeping its mode (0644 for a new one); 0 or the errno of the
// step that failed, the old file then left as it was.
int WritePartitionFile(const std::string& path, const std::vector<PartitionRow>& rows);

}  // namespace svcframe
