/*
 * Turns the text of machine-wide /proc files into typed values, and asks the system for a file
 * system's space. Each live reader fetches a whole file through ReadProcFile and hands it to its
 * parser, which splits it into lines and words and converts the numbers strictly. While parsing,
 * lines and words are views into that text; the results hold their own strings and so outlive it.
 * A malformed line makes the parser give up the whole result rather than return part of it.
 */
#include "procfs/system_stats.h"

#include <sys/statvfs.h>

#include <charconv>
#include <cstdio>
#include <memory>

namespace procfs {

namespace {

// Splits text into lines and lines into blank-separated words, without copying.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}
  // A line end closes a line and does not open another: "a\n\nb\n" gives "a", "" and "b". Blank
  // lines do reach the caller, which has to skip them.
  bool Next(std::string_view* line) {
    if (rest_.empty()) return false;
    size_t end = rest_.find('\n');
    *line = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    return true;
  }

 private:
  std::string_view rest_;
};

// Runs of blanks count as one separator and yield no empty words, so columns padded for alignment
// keep their index. The views are valid only as long as the text behind line.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The whole word must be digits: "12kB", "-1" and a number above 64 bits all fail. A failed call
// may still have written to value ("12kB" leaves 12), so callers drop the result on false.
bool ToNumber(std::string_view word, uint64_t* value) {
  if (word.empty()) return false;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
  return error == std::errc() && end == word.data() + word.size();
}

bool ToDouble(std::string_view word, double* value) {
  if (word.empty()) return false;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
  return error == std::errc() && end == word.data() + word.size();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Fields after the name of a "cpu" line: four are always there (kernels since 2.6 have
// at least eight); missing trailing ones read 0.
bool ParseCpuLine(const std::vector<std::string_view>& words, CpuTimes* cpu) {
  if (words.size() < 5) return false;
  uint64_t* fields[] = {&cpu->user,   &cpu->nice, &cpu->system,  &cpu->idle,
                        &cpu->iowait, &cpu->irq,  &cpu->softirq, &cpu->steal};
  // Stops at whichever runs out first, the eight fields or the words. A line of "cpu0 1 2 3 4"
  // sets user to idle and leaves the other four at 0; words after the eighth number are ignored.
  for (size_t i = 0; i < std::size(fields) && i + 1 < words.size(); ++i)
    if (!ToNumber(words[i + 1], fields[i])) return false;
  cpu->name = std::string(words[0]);
  return true;
}

std::string DecodeMountEscapes(std::string_view text) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape is a backslash and exactly three octal digits, all inside the text; anything else
    // is copied as it stands. "\040" gives (0 << 6) | (4 << 3) | 0 = 32, a blank.
    if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) &&
        octal(text[i + 3])) {
      out.push_back(static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) |
                                      (text[i + 3] - '0')));
      // The loop's own ++i steps over the fourth character.
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::optional<SystemStat> ParseSystemStat(std::string_view text) {
  SystemStat stat;
  LineReader lines(text);
  std::string_view line;
  while (lines.Next(&line)) {
    std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    if (StartsWith(words[0], "cpu")) {
      CpuTimes cpu;
      if (!ParseCpuLine(words, &cpu)) return std::nullopt;
      // The sum line comes first; a processor line before it is a malformed file.
      if ((cpu.name == "cpu") != stat.cpus.empty()) return std::nullopt;
      // The check above also refuses a second sum line, so cpus[0] is the sum and every later
      // entry a single processor.
      stat.cpus.push_back(std::move(cpu));
    } else if (words.size() >= 2) {
      uint64_t* field = words[0] == "ctxt"            ? &stat.context_switches
                        : words[0] == "processes"     ? &stat.processes_created
                        : words[0] == "procs_running" ? &stat.procs_running
                                                      : nullptr;
      // Lines with other keys are skipped, and a counter whose line is absent stays 0.
      if (field && !ToNumber(words[1], field)) return std::nullopt;
    }
  }
  if (stat.cpus.empty()) return std::nullopt;
  return stat;
}

std::optional<std::map<std::string, uint64_t>> ParseMeminfo(std::string_view text) {
  std::map<std::string, uint64_t> values;
  LineReader lines(text);
  std::string_view line;
  while (lines.Next(&line)) {
    if (line.empty()) continue;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::vector<std::string_view> words = Words(line.substr(colon + 1));
    uint64_t value = 0;
    if (words.empty() || words.size() > 2 || !ToNumber(words[0], &value)) return std::nullopt;
    if (words.size() == 2) {
      // The limit is tested before multiplying, since unsigned overflow would wrap silently to a
      // small number. "16 kB" becomes 16384.
      if (words[1] != "kB" || value > UINT64_MAX / 1024) return std::nullopt;
      value *= 1024;
    }
    values[std::string(line.substr(0, colon))] = value;
  }
  if (values.empty()) return std::nullopt;
  return values;
}

std::optional<std::vector<InterfaceCounters>> ParseNetDev(std::string_view text) {
  std::vector<InterfaceCounters> interfaces;
  LineReader lines(text);
  std::string_view line;
  while (lines.Next(&line)) {
    // The two heading lines have a '|' and no interface colon before it.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::vector<std::string_view> name = Words(line.substr(0, colon));
    std::vector<std::string_view> words = Words(line.substr(colon + 1));
    if (name.size() != 1 || words.size() < 16) return std::nullopt;
    InterfaceCounters counters;
    counters.name = std::string(name[0]);
    uint64_t* fields[16] = {&counters.rx_bytes, &counters.rx_packets, &counters.rx_errors,
                            &counters.rx_dropped};
    // Columns 4 to 7 and 12 to 15 are parsed into these slots and dropped, so a bad number there
    // still refuses the text.
    uint64_t ignored[8];
    for (int i = 4; i < 8; ++i) fields[i] = &ignored[i - 4];
    fields[8] = &counters.tx_bytes;
    fields[9] = &counters.tx_packets;
    fields[10] = &counters.tx_errors;
    fields[11] = &counters.tx_dropped;
    for (int i = 12; i < 16; ++i) fields[i] = &ignored[i - 8];
    for (int i = 0; i < 16; ++i)
      if (!ToNumber(words[i], fields[i])) return std::nullopt;
    interfaces.push_back(std::move(counters));
  }
  // Text without interface lines gives an empty list, not nullopt.
  return interfaces;
}

std::optional<LoadAverage> ParseLoadAverage(std::string_view text) {
  std::vector<std::string_view> words = Words(text.substr(0, text.find('\n')));
  if (words.size() < 4) return std::nullopt;
  LoadAverage load;
  size_t slash = words[3].find('/');
  // The fourth word holds both counts: "2/345" gives runnable 2 and threads 345.
  if (!ToDouble(words[0], &load.one_minute) || slash == std::string_view::npos ||
      !ToNumber(words[3].substr(0, slash), &load.runnable) ||
      !ToNumber(words[3].substr(slash + 1), &load.threads))
    return std::nullopt;
  return load;
}

std::optional<double> ParseUptime(std::string_view text) {
  std::vector<std::string_view> words = Words(text.substr(0, text.find('\n')));
  double seconds = 0;
  if (words.empty() || !ToDouble(words[0], &seconds) || seconds < 0) return std::nullopt;
  return seconds;
}

std::optional<std::vector<MountEntry>> ParseMounts(std::string_view text) {
  std::vector<MountEntry> mounts;
  LineReader lines(text);
  std::string_view line;
  while (lines.Next(&line)) {
    std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    if (words.size() < 3) return std::nullopt;
    // Decoding has to follow the split into words: a mount point written "/mnt/a\040b" would
    // otherwise break in two at its blank.
    mounts.push_back(
        {DecodeMountEscapes(words[0]), DecodeMountEscapes(words[1]), std::string(words[2])});
  }
  return mounts;
}

std::optional<std::string> ReadProcFile(const char* path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "re"), &std::fclose);
  if (!file) return std::nullopt;
  std::string text;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text.append(buffer, n);
    if (text.size() >= kMaxProcFileBytes) {
      text.resize(kMaxProcFileBytes);
      break;
    }
  }
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
  // After an error the part already read is discarded, while an empty file gives an empty string.
  if (std::ferror(file.get())) return std::nullopt;
  return text;
}

namespace {
// The return type is the parser's own optional, so an unreadable file and a malformed one both
// come out as nullopt.
template <class Parser>
auto ReadAndParse(const char* path, Parser parse) -> decltype(parse(std::string_view())) {
  std::optional<std::string> text = ReadProcFile(path);
  if (!text) return std::nullopt;
  return parse(*text);
}
}  // namespace

std::optional<SystemStat> ReadSystemStat() { return ReadAndParse("/proc/stat", ParseSystemStat); }
std::optional<std::map<std::string, uint64_t>> ReadMeminfo() {
  return ReadAndParse("/proc/meminfo", ParseMeminfo);
}
std::optional<std::vector<InterfaceCounters>> ReadNetDev() {
  return ReadAndParse("/proc/net/dev", ParseNetDev);
}
std::optional<LoadAverage> ReadLoadAverage() {
  return ReadAndParse("/proc/loadavg", ParseLoadAverage);
}
std::optional<double> ReadUptime() { return ReadAndParse("/proc/uptime", ParseUptime); }
std::optional<std::vector<MountEntry>> ReadMounts() {
  return ReadAndParse("/proc/self/mounts", ParseMounts);
}

std::optional<FileSystemSpace> ReadFileSystemSpace(const std::string& path) {
  struct statvfs info {};
  if (statvfs(path.c_str(), &info) != 0) return std::nullopt;
  FileSystemSpace space;
  // statvfs counts blocks in units of f_frsize: 1000 blocks of 4096 give 4096000 bytes. The cast
  // makes the product 64 bits wide even where the block count type is narrower.
  space.total_bytes = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
  space.free_bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return space;
}

}  // namespace procfs
