#include "src/logon_table.h"

#include <cstdio>
#include <memory>

#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qfn/settings.h"

namespace qlogon {

namespace {

const qfn::TextSetting kTableFile{"QFN_LOGON_TABLE", nullptr,
                                  "file of remote hosts and users with salted password hashes"};

// A table is a handful of lines; anything larger is not one.
constexpr size_t kMaxTableBytes = 1024 * 1024;
// Bounds that keep one connection attempt from being made arbitrarily slow by the file.
constexpr uint32_t kMaxIterations = 1000000;
constexpr size_t kMaxSaltBytes = 64;

bool FromHex(std::string_view text, std::string* bytes) {
  if (text.size() % 2 != 0) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

}  // namespace

std::optional<TableEntry> ParseTableLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  if (words.size() != 5 || words[0][0] == '#') return std::nullopt;
  TableEntry entry;
  entry.host = std::string(words[0]);
  entry.user = std::string(words[1]);
  uint32_t iterations = 0;
  for (char c : words[2]) {
    if (c < '0' || c > '9' || iterations > kMaxIterations) return std::nullopt;
    iterations = iterations * 10 + static_cast<uint32_t>(c - '0');
  }
  if (iterations == 0 || iterations > kMaxIterations) return std::nullopt;
  entry.iterations = iterations;
  if (!FromHex(words[3], &entry.salt) || entry.salt.empty() || entry.salt.size() > kMaxSaltBytes ||
      !FromHex(words[4], &entry.hash) || entry.hash.size() != 32)
    return std::nullopt;
  return entry;
}

std::vector<TableEntry> ReadLogonTable() {
  RAS1_DECLARE("QFN");
  std::vector<TableEntry> entries;
  const char* path = qfn::ReadSetting(kTableFile);
  if (!path || !*path) return entries;
  std::unique_ptr<FILE, int (*)(FILE*)> file(qfn::OpenRegularStream(path), &std::fclose);
  if (!file) {
    RAS1_TRACE(RAS1_DETAIL, "Logon table %s cannot be opened\n", path);
    return entries;
  }
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0 && text.size() < kMaxTableBytes)
    text.append(buffer, n);
  size_t start = 0;
  int line_number = 0;
  while (start < text.size() && start < kMaxTableBytes) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    ++line_number;
    std::optional<TableEntry> entry = ParseTableLine(line);
    if (entry) {
      entries.push_back(std::move(*entry));
    } else if (line.find_first_not_of(" \t\r") != std::string_view::npos &&
               line[line.find_first_not_of(" \t")] != '#') {
      RAS1_TRACE(RAS1_ERROR,
                 "Logon table %s line %d is not <host> <user> <iterations> "
                 "<salt> <hash>\n",
                 path, line_number);
    }
    start = end + 1;
  }
  return entries;
}

}  // namespace qlogon
