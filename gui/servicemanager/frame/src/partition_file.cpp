#include "svcframe/partition_file.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdio>

#include "qfn/file_replace.h"
#include "qfn/regular_file.h"
#include "svcbase/string_tokenizer.h"

namespace svcframe {

namespace {

constexpr const char* kProtocol = "IP.PIPE:";
constexpr const char* kSeparator = "  ";
constexpr mode_t kNewFileMode = 0644;

std::string Trimmed(std::string text) {
  const char* blanks = " \t";
  text.erase(text.find_last_not_of(blanks) + 1);
  text.erase(0, text.find_first_not_of(blanks));
  return text;
}

PartitionRow ParseLine(const std::string& line) {
  svcbase::CStringTokenizer tokens(line, ": ", true);
  PartitionRow row;
  row.name = Trimmed(tokens.NextToken());
  // Protocol word and host by pairs; the protocol word is not kept.
  while (!tokens.NextToken().empty()) {
    std::string host = tokens.NextToken();
    if (host.empty()) break;
    row.hosts += host + kSeparator;
  }
  return row;
}

}  // namespace

PartitionText ParsePartitionText(std::string_view text) {
  PartitionText parsed;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxPartitionLine) {
      parsed.refusedLines.push_back(number);
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    parsed.rows.push_back(ParseLine(std::string(line)));
  }
  return parsed;
}

std::string FormatPartitionRows(const std::vector<PartitionRow>& rows) {
  std::string text;
  for (const PartitionRow& row : rows) {
    text += row.name + kSeparator;
    svcbase::CStringTokenizer hosts(row.hosts, " ", true);
    for (std::string host = hosts.NextToken(); !host.empty(); host = hosts.NextToken())
      text += kProtocol + host + kSeparator;
    text += '\n';
  }
  return text;
}

std::optional<PartitionText> ReadPartitionFile(const std::string& path) {
  qfn::RegularStream file(qfn::OpenRegularStream(path));
  if (!file) return std::nullopt;
  std::string text;
  char buffer[8192];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    if (text.size() + read > kMaxPartitionFile) {
      errno = EFBIG;
      return std::nullopt;
    }
    text.append(buffer, read);
  }
  if (std::ferror(file.get())) {
    errno = EIO;
    return std::nullopt;
  }
  return ParsePartitionText(text);
}

int WritePartitionFile(const std::string& path, const std::vector<PartitionRow>& rows) {
  mode_t mode = kNewFileMode;
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) mode = status.st_mode & 07777;
  return qfn::ReplaceFile(path, FormatPartitionRows(rows), mode);
}

}  // namespace svcframe
