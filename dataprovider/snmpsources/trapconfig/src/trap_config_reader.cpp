// Reading the trap configuration file: a counting pass sizes the tables, a parsing pass
// fills them, then every trap gets its enterprise's name.
#include "trapcnfg/trap_config_reader.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "qfn/ras1.h"

namespace trapcnfg {
namespace {

RAS1_EPB reader_trace = {"ParseTrapConfiguration", __FILE__, "TRAPCNFG", 0, 0};

#define READER_TRACE(bits, ...)                          \
  do {                                                   \
    if (::qfn::RAS1_Level(&reader_trace) & (bits))       \
      RAS1_Printf(&reader_trace, __LINE__, __VA_ARGS__); \
  } while (0)

const char* const kCategories[] = {
    "Threshold Events",    "Network Topology Events",   "Error Events",
    "Status Events",       "Node Configuration Events", "Application Alert Events",
    "All Category Events", "Log Only Events",           "Map Events",
    "Ignore Events"};
const char* const kSeverities[] = {"Cleared", "Indeterminate", "Warning",
                                   "Minor",   "Critical",      "Major"};
const char* const kStatuses[] = {"Unchanged", "Unknown",     "Up",    "Marginal", "Down",
                                 "Unmanaged", "Acknowledge", "User1", "User2"};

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
// EDESC, at most 255 characters.
std::string Description(const std::vector<std::string>& lines, size_t* i, const std::string& name,
                        const Keywords& k, const ReaderRules& rules) {
  size_t at = *i + 1;
  while (at < lines.size() && !Begins(lines[at], "SDESC")) {
    if (rules.statementEndsDescriptionSearch && IsStatement(lines[at], k)) {
      *i = at - 1;
      return kDescriptionUnavailable;
    }
    ++at;
  }
  if (at >= lines.size()) {
    *i = at;
    return kDescriptionUnavailable;
  }
  std::string text;
  size_t room = kDescriptionMax;
  for (++at; at < lines.size() && !Begins(lines[at], "EDESC"); ++at) {
    if (room == 0) continue;
    const std::string& line = lines[at];
    if (line.size() > kDescriptionMax) {
      READER_TRACE(RAS1_ERROR,
                   "for TrapName <%s>, description length is %d; it will be truncated. Maximum "
                   "allowed Trap Description length is %d\n",
                   name.c_str(), static_cast<int>(line.size()), static_cast<int>(kDescriptionMax));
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
    if (rules.descriptionEndsAtPeriod) {
      size_t period = text.find('.');
      if (period != std::string::npos) {
        text.resize(period + 1);
        room = 0;
      }
    }
  }
  *i = at;
  return text.empty() ? kDescriptionUnavailable : text;
}

}  // namespace

const SourceTable& DataProviderSources() {
  static const SourceTable sources = {
      {"A", "Application"},      {"B", "Bridge"},       {"C", "Client"},      {"D", "Database"},
      {"E", "Environment"},      {"F", "Firewall"},     {"G", "Gateway"},     {"H", "Hub"},
      {"I", "Interface"},        {"L", "Link"},         {"M", "Management"},  {"N", "Network"},
      {"O", "Operating System"}, {"P", "Printer"},      {"R", "Router"},      {"S", "Server"},
      {"T", "Terminal"},         {"U", "Power Supply"}, {"W", "Workstation"}, {"X", "Other"},
      {"Z", "Unknown"}};
  return sources;
}

const SourceTable& SnmpProviderSources() {
  // Ours: the neutral names of the data provider's table, the last one "?".
  static const SourceTable sources = [] {
    SourceTable table = DataProviderSources();
    table.back() = {"?", "Unknown"};
    return table;
  }();
  return sources;
}

std::unique_ptr<TrapConfigurationBlock> ParseTrapConfiguration(
    const std::vector<std::string>& lines, const Keywords& k, const ReaderRules& rules,
    const char* path) {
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
    READER_TRACE(RAS1_ERROR,
                 "***** No valid Record Type 2 Enterprise statements were found in configuration "
                 "file <%s>\n",
                 path);
  }
  if (traps == 0) {
    READER_TRACE(
        RAS1_ERROR,
        "***** No valid Record Type 3 Trap statements were found in configuration file <%s>\n",
        path);
  }
  if (enterprises == 0 || traps == 0) {
    READER_TRACE(RAS1_ERROR,
                 "****Error: Unable to allocate EnterpriseArray and TrapSpecArray.  Load trap "
                 "configuration bypassed...\n");
    return nullptr;
  }
  auto block = std::make_unique<TrapConfigurationBlock>();
  auto table = [](size_t count, const char* const* builtIn, size_t builtInCount, const char* note) {
    if (count > 0) return std::vector<std::string>(count);
    READER_TRACE(RAS1_DETAIL, "%s", note);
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
    READER_TRACE(RAS1_DETAIL, "-----Default source type assumed\n");
    block->sources = rules.defaultSources;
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
    // An ACTION record defines nothing in either pass (its own words may look like a trap).
    if (line.empty() || line[0] == '#' || Begins(line, "ACTION")) continue;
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
    spec.source = kNotDefined;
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
      spec.severity = kNotDefined;
    }
    const long status = t.size() > 6 ? std::atol(t[6].c_str()) : -1;
    spec.status = status >= 0 && static_cast<size_t>(status) < block->statuses.size()
                      ? block->statuses[static_cast<size_t>(status)]
                      : kNotDefined;
    if (t.size() > 7) {
      // The rest of the line from the eighth token, after its first character.
      size_t from = 0;
      for (size_t n = 0; n < 7; ++n) from = line.find(t[n], from) + t[n].size();
      from = line.find(t[7], from);
      std::string category = line.substr(from + 1);
      spec.category = category.substr(0, category.find('"'));
    }
    spec.description = Description(lines, &i, spec.name, k, rules);
    block->traps.push_back(std::move(spec));
  }
  if (block->traps.size() < traps) {
    READER_TRACE(RAS1_ERROR,
                 "*****WARNING: %d trap(s) not loaded or skipped: TrapNumb %d TotalTrapSpec %d\n",
                 static_cast<int>(traps - block->traps.size()),
                 static_cast<int>(block->traps.size()), static_cast<int>(traps));
  }
  // The first enterprise statement of an OID names it; one index keeps the naming linear
  // in the number of traps, whatever the number of enterprises.
  std::unordered_map<std::string_view, const std::string*> enterpriseNames;
  enterpriseNames.reserve(block->enterprises.size());
  for (const auto& [oid, name] : block->enterprises) enterpriseNames.try_emplace(oid, &name);
  for (TrapSpec& spec : block->traps) {
    const auto named = enterpriseNames.find(spec.oid);
    spec.enterpriseName = named != enterpriseNames.end() ? *named->second : kNotDefined;
  }
  return block;
}

const TrapSpec* LocateTrapSpec(TrapConfigurationBlock& block, const char* oid, int32_t generic,
                               int32_t specific) {
  if (oid == nullptr) return nullptr;
  auto equal = [&](const TrapSpec& s) {
    return s.generic == generic && s.specific == specific && s.oid == oid;
  };
  if (block.rememberedIndex >= 1 && block.rememberedIndex < block.traps.size() &&
      equal(block.traps[block.rememberedIndex]))
    return &block.traps[block.rememberedIndex];
  for (size_t i = 0; i < block.traps.size(); ++i) {
    if (equal(block.traps[i])) {
      block.rememberedIndex = i;
      return &block.traps[i];
    }
  }
  return nullptr;
}

}  // namespace trapcnfg
