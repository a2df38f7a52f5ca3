// Reading the trap configuration file: a counting pass sizes the tables, a parsing pass
// fills them, then every trap gets its enterprise's name. The block is installed whole.
#include "gnxhost_snmp_traps/trap_config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "gnxhost_runtime/trace.h"
#include "qfn/settings.h"

namespace gnxhost {
namespace {

const qfn::TextSetting kFile{"XDP_SNMPEVENT_TRAPCNFG_FILE", nullptr, "trap configuration file"};
const qfn::TextSetting kBinDir{"AGENT_BIN_DIR", nullptr, "directory of the agent's programs"};
const qfn::TextSetting kCategoryKeyword{"XDP_SNMPEVENT_TRAPCNFG_CATEGORY", "CATEGORY",
                                        "keyword of category statements"};
const qfn::TextSetting kSeverityKeyword{"XDP_SNMPEVENT_TRAPCNFG_SEVERITY", "SEVERITY",
                                        "keyword of severity statements"};
const qfn::TextSetting kSourceKeyword{"XDP_SNMPEVENT_TRAPCNFG_SOURCEID", "SOURCEID",
                                      "keyword of source statements"};
const qfn::TextSetting kStatusKeyword{"XDP_SNMPEVENT_TRAPCNFG_STATUS", "STATUS",
                                      "keyword of status statements"};

constexpr size_t kLineMax = 1023;
// Lines a file may have; the rest is not read.
constexpr size_t kLinesMax = 1000000;

const char* const kCategories[] = {
    "Threshold Events",    "Network Topology Events",   "Error Events",
    "Status Events",       "Node Configuration Events", "Application Alert Events",
    "All Category Events", "Log Only Events",           "Map Events",
    "Ignore Events"};
const char* const kSeverities[] = {"Cleared", "Indeterminate", "Warning",
                                   "Minor",   "Critical",      "Major"};
const char* const kStatuses[] = {"Unchanged", "Unknown",     "Up",    "Marginal", "Down",
                                 "Unmanaged", "Acknowledge", "User1", "User2"};
const std::pair<const char*, const char*> kSources[] = {
    {"A", "Application"},      {"B", "Bridge"},       {"C", "Client"},      {"D", "Database"},
    {"E", "Environment"},      {"F", "Firewall"},     {"G", "Gateway"},     {"H", "Hub"},
    {"I", "Interface"},        {"L", "Link"},         {"M", "Management"},  {"N", "Network"},
    {"O", "Operating System"}, {"P", "Printer"},      {"R", "Router"},      {"S", "Server"},
    {"T", "Terminal"},         {"U", "Power Supply"}, {"W", "Workstation"}, {"X", "Other"},
    {"Z", "Unknown"}};

struct Keywords {
  std::string category, severity, source, status;
};

std::mutex& BlockLock() {
  static std::mutex lock;
  return lock;
}

std::unique_ptr<TrapConfigurationBlock>& Block() {
  static std::unique_ptr<TrapConfigurationBlock> block;
  return block;
}

bool Begins(const std::string& line, const std::string& word) {
  return !word.empty() && line.compare(0, word.size(), word) == 0;
}

// Tokens between blanks (runs of blanks separate like one).
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  for (size_t p = 0; p < line.size();) {
    while (p < line.size() && line[p] == ' ') ++p;
    if (p >= line.size()) break;
    size_t q = line.find(' ', p);
    if (q == std::string::npos) q = line.size();
    tokens.push_back(line.substr(p, q - p));
    p = q;
  }
  return tokens;
}

// The text between the first double quote after position and the next one.
std::optional<std::string> Quoted(const std::string& line, size_t position) {
  const size_t open = line.find('"', position);
  if (open == std::string::npos) return std::nullopt;
  const size_t close = line.find('"', open + 1);
  return line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

// The lines of the file, 1023 characters at most each (a longer line reads as several),
// without their line ends.
bool ReadLines(const char* path, std::vector<std::string>* lines) {
  std::FILE* file = std::fopen(path, "r");
  if (!file) {
    GNX_TRACE_BLOCK();
    GNX_TRACE(trace::kError, "***** SNMP Trap Configuration file %s open failed, ErrorText <%s>\n",
              path, std::strerror(errno));
    return false;
  }
  char buffer[kLineMax + 1];
  while (lines->size() < kLinesMax && std::fgets(buffer, sizeof buffer, file)) {
    removeCRandLF(buffer, 'B');
    lines->emplace_back(buffer);
  }
  std::fclose(file);
  return true;
}

enum class Kind { kNone, kCategory, kSeverity, kSource, kStatus, kEnterprise, kTrap };

// What a line declares, as the counting pass sees it.
Kind Classify(const std::string& line, const Keywords& k) {
  if (line.empty() || line[0] == '#' || Begins(line, "ACTION")) return Kind::kNone;
  if (Begins(line, k.category)) return Kind::kCategory;
  if (Begins(line, k.severity)) return Kind::kSeverity;
  if (Begins(line, k.source)) return Kind::kSource;
  if (Begins(line, k.status)) return Kind::kStatus;
  const size_t brace = line.find('{');
  if (brace == std::string::npos) return Kind::kNone;
  return Tokens(line.substr(brace)).size() >= 2 ? Kind::kTrap : Kind::kEnterprise;
}

bool IsStatement(const std::string& line, const Keywords& k) {
  return Begins(line, "SDESC") || Begins(line, "EDESC") || Begins(line, "ACTION") ||
         Classify(line, k) != Kind::kNone;
}

// The description block after a trap statement at index i: the lines between SDESC and
// EDESC. A statement line before any SDESC ends the search there (the trap has none).
std::string Description(const std::vector<std::string>& lines, size_t* i, const std::string& name,
                        const Keywords& k) {
  GNX_TRACE_BLOCK();
  size_t at = *i + 1;
  while (at < lines.size() && !Begins(lines[at], "SDESC")) {
    if (IsStatement(lines[at], k)) {
      *i = at - 1;
      return "Description unavailable";
    }
    ++at;
  }
  if (at >= lines.size()) {
    *i = at;
    return "Description unavailable";
  }
  std::string text;
  size_t room = kTrapDescriptionMax;
  for (++at; at < lines.size() && !Begins(lines[at], "EDESC"); ++at) {
    if (room == 0) continue;
    const std::string& line = lines[at];
    if (line.size() > kTrapDescriptionMax) {
      GNX_TRACE(
          trace::kError,
          "for TrapName <%s>, description length is %d; it will be truncated. Maximum allowed Trap "
          "Description length is %d\n",
          name.c_str(), static_cast<int>(line.size()), static_cast<int>(kTrapDescriptionMax));
    }
    if (line.empty()) {
      room = 0;
    } else if (line.size() < room) {
      text += line;
      room -= line.size();
      if (line.back() != ' ' && room > 0) {
        text += ' ';
        --room;
      }
    } else {
      text += line.substr(0, room);
      room = 0;
    }
  }
  *i = at;
  return text.empty() ? "Description unavailable" : text;
}

std::unique_ptr<TrapConfigurationBlock> Parse(const std::vector<std::string>& lines,
                                              const char* path) {
  GNX_TRACE_BLOCK();
  const Keywords k{qfn::ReadSetting(kCategoryKeyword), qfn::ReadSetting(kSeverityKeyword),
                   qfn::ReadSetting(kSourceKeyword), qfn::ReadSetting(kStatusKeyword)};
  size_t categories = 0, severities = 0, sources = 0, statuses = 0, enterprises = 0, traps = 0;
  bool inDescription = false;
  for (const std::string& line : lines) {
    if (Begins(line, "SDESC")) inDescription = true;
    if (Begins(line, "EDESC")) inDescription = false;
    switch (Classify(line, k)) {
      case Kind::kCategory:
        ++categories;
        break;
      case Kind::kSeverity:
        ++severities;
        break;
      case Kind::kSource:
        ++sources;
        break;
      case Kind::kStatus:
        ++statuses;
        break;
      case Kind::kTrap:
        if (!inDescription) ++traps;
        break;
      case Kind::kEnterprise:
        ++enterprises;
        break;
      case Kind::kNone:
        break;
    }
  }
  if (enterprises == 0) {
    GNX_TRACE(trace::kError,
              "***** No valid Record Type 2 Enterprise statements were found in configuration file "
              "<%s>\n",
              path);
  }
  if (traps == 0) {
    GNX_TRACE(
        trace::kError,
        "***** No valid Record Type 3 Trap statements were found in configuration file <%s>\n",
        path);
  }
  if (enterprises == 0 || traps == 0) {
    GNX_TRACE(trace::kError,
              "****Error: Unable to allocate EnterpriseArray and TrapSpecArray.  Load trap "
              "configuration bypassed...\n");
    return nullptr;
  }
  auto block = std::make_unique<TrapConfigurationBlock>();
  auto table = [](size_t count, const char* const* builtIn, size_t builtInCount,
                  const char* trace) {
    if (count > 0) return std::vector<std::string>(count);
    GNX_TRACE_BLOCK();
    GNX_TRACE(trace::kDetail, "%s", trace);
    return std::vector<std::string>(builtIn, builtIn + builtInCount);
  };
  block->categories = table(categories, kCategories, std::size(kCategories),
                            "-----Default trap category assumed\n");
  block->severities = table(severities, kSeverities, std::size(kSeverities),
                            "-----Default trap severity assumed\n");
  block->statuses =
      table(statuses, kStatuses, std::size(kStatuses), "-----Default trap status assumed\n");
  size_t sourceSlots = sources;
  if (sources == 0) {
    GNX_TRACE(trace::kDetail, "-----Default source type assumed\n");
    for (const auto& [id, text] : kSources) block->sources.emplace_back(id, text);
  }

  auto numbered = [&](const std::vector<std::string>& tokens, const std::string& line,
                      std::vector<std::string>& into) {
    if (tokens.size() < 2) return;
    char* end = nullptr;
    const long n = std::strtol(tokens[1].c_str(), &end, 10);
    const std::optional<std::string> text = Quoted(line, line.find(tokens[1]) + tokens[1].size());
    if (end == tokens[1].c_str() || !text) return;
    if (n >= 0 && static_cast<size_t>(n) < into.size()) into[static_cast<size_t>(n)] = *text;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> t = Tokens(line);
    if (t.empty()) continue;
    if (t[0] == k.category) {
      numbered(t, line, block->categories);
      continue;
    }
    if (t[0] == k.severity) {
      numbered(t, line, block->severities);
      continue;
    }
    if (t[0] == k.status) {
      numbered(t, line, block->statuses);
      continue;
    }
    if (t[0] == k.source) {
      if (t.size() >= 3 && sourceSlots > 0) {
        std::string text = t[2].substr(1);
        text = text.substr(0, text.find('"'));
        block->sources.emplace_back(t[1], text);
        --sourceSlots;
      }
      continue;
    }
    if (t.size() < 2 || t[1][0] != '{') continue;
    std::string oid = t[1].substr(1);
    oid = oid.substr(0, oid.find('}'));
    if (t.size() < 3) {
      if (block->enterprises.size() < enterprises) block->enterprises.emplace_back(oid, t[0]);
      continue;
    }
    if (block->traps.size() >= traps) continue;
    TrapSpec spec;
    spec.oid = oid;
    spec.name = t[0];
    spec.generic = std::atoi(t[2].c_str());
    spec.specific = t.size() > 3 ? std::atoi(t[3].c_str()) : 0;
    spec.source = kTrapNotDefined;
    if (t.size() > 4) {
      for (const auto& [id, text] : block->sources) {
        if (id == t[4]) {
          spec.source = text;
          break;
        }
      }
    }
    const long severity = t.size() > 5 ? std::atol(t[5].c_str()) : -1;
    if (severity >= 0 && static_cast<size_t>(severity) < block->severities.size()) {
      spec.severity = block->severities[static_cast<size_t>(severity)];
      spec.severityNumber = static_cast<int32_t>(severity);
    } else {
      spec.severity = kTrapNotDefined;
    }
    const long status = t.size() > 6 ? std::atol(t[6].c_str()) : -1;
    spec.status = status >= 0 && static_cast<size_t>(status) < block->statuses.size()
                      ? block->statuses[static_cast<size_t>(status)]
                      : kTrapNotDefined;
    if (t.size() > 7) {
      // The rest of the line from the eighth token, after its first character.
      size_t from = 0;
      for (size_t n = 0; n < 7; ++n) from = line.find(t[n], from) + t[n].size();
      from = line.find(t[7], from);
      std::string category = line.substr(from + 1);
      spec.category = category.substr(0, category.find('"'));
    }
    spec.description = Description(lines, &i, spec.name, k);
    block->traps.push_back(std::move(spec));
  }
  if (block->traps.size() < traps) {
    GNX_TRACE(trace::kError,
              "*****WARNING: %d trap(s) not loaded or skipped: TrapNumb %d TotalTrapSpec %d\n",
              static_cast<int>(traps - block->traps.size()), static_cast<int>(block->traps.size()),
              static_cast<int>(traps));
  }
  for (TrapSpec& spec : block->traps) {
    spec.enterpriseName = kTrapNotDefined;
    for (const auto& [oid, name] : block->enterprises) {
      if (oid == spec.oid) {
        spec.enterpriseName = name;
        break;
      }
    }
  }
  return block;
}

}  // namespace

void removeCRandLF(char* line, char mode) {
  if (!line) return;
  for (char c : {'\r', '\n'}) {
    if ((c == '\r' && mode != 'R' && mode != 'B') || (c == '\n' && mode != 'F' && mode != 'B'))
      continue;
    char* at = std::strchr(line, c);
    if (!at) continue;
    if (std::strlen(at) > 2) {
      *at = ' ';
    } else {
      *at = '\0';
    }
  }
}

void loadTrapConfigurationFile(const char* path) {
  GNX_TRACE_BLOCK();
  releaseTrapConfigurationArrays();
  if (!path) return;
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines)) return;
  GNX_TRACE(trace::kDetail, ">>>>>Loading SNMP trap configuration file %s\n", path);
  std::lock_guard<std::mutex> hold(BlockLock());
  Block() = Parse(lines, path);
}

void loadTrapConfigurationFile() {
  GNX_TRACE_BLOCK();
  if (const char* file = qfn::ReadSetting(kFile)) return loadTrapConfigurationFile(file);
  if (const char* dir = qfn::ReadSetting(kBinDir)) {
    return loadTrapConfigurationFile((std::string(dir) + "/trapcnfg").c_str());
  }
  GNX_TRACE(trace::kDetail,
            "No trap configuration file name defined. Load trap configuration bypassed\n");
  releaseTrapConfigurationArrays();
}

void releaseTrapConfigurationArrays() {
  std::lock_guard<std::mutex> hold(BlockLock());
  Block().reset();
}

bool trapConfigurationLoaded() {
  std::lock_guard<std::mutex> hold(BlockLock());
  return Block() != nullptr;
}

std::optional<TrapSpec> locateTrapSpec(const char* oid, int32_t generic, int32_t specific) {
  if (!oid) return std::nullopt;
  // Under the lock throughout: a load or release may replace the block meanwhile.
  std::lock_guard<std::mutex> hold(BlockLock());
  TrapConfigurationBlock* block = Block().get();
  if (!block) return std::nullopt;
  auto equal = [&](const TrapSpec& s) {
    return s.generic == generic && s.specific == specific && s.oid == oid;
  };
  if (block->rememberedIndex >= 1 && block->rememberedIndex < block->traps.size() &&
      equal(block->traps[block->rememberedIndex])) {
    return block->traps[block->rememberedIndex];
  }
  for (size_t i = 0; i < block->traps.size(); ++i) {
    if (equal(block->traps[i])) {
      block->rememberedIndex = i;
      return block->traps[i];
    }
  }
  return std::nullopt;
}

std::optional<TrapConfigurationBlock> trapConfigurationSnapshot() {
  std::lock_guard<std::mutex> hold(BlockLock());
  if (!Block()) return std::nullopt;
  return *Block();
}

}  // namespace gnxhost
