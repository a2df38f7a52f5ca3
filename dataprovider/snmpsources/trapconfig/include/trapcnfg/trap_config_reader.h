// The trap configuration file, read by both trap receivers: the SNMP trap and inform
// source of the data provider and the metafile agent's SNMP provider. It gives tables of
// categories, severities, sources and statuses, enterprise names, and one entry per known
// trap. Each receiver reads the lines its own way, keeps its own block and passes the
// rules where the two differ.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace trapcnfg {

inline constexpr const char* kNotDefined = "Not Defined";
inline constexpr const char* kDescriptionUnavailable = "Description unavailable";
inline constexpr size_t kDescriptionMax = 255;

struct TrapSpec {
  std::string oid;  // the enterprise OID, without braces
  std::string name;
  std::string description;
  int32_t generic = 0;
  int32_t specific = 0;
  int32_t severityNumber = 0;
  std::string source;
  std::string severity;
  std::string category;  // empty: none
  std::string status;
  std::string enterpriseName;
};

struct TrapConfigurationBlock {
  std::vector<std::string> categories, severities, statuses;
  std::vector<std::pair<std::string, std::string>> sources;      // identifier, text
  std::vector<std::pair<std::string, std::string>> enterprises;  // OID, name
  std::vector<TrapSpec> traps;                                   // in file order
  size_t rememberedIndex = 0;
};

struct Keywords {
  std::string category, severity, source, status;
};

using SourceTable = std::vector<std::pair<std::string, std::string>>;

// Where the two receivers read the file differently.
struct ReaderRules {
  // A statement met while a trap looks for its "SDESC" ends the search (the trap has no
  // description, the statement is read); otherwise it is passed over like any record.
  bool statementEndsDescriptionSearch = true;
  // The description ends behind its first period.
  bool descriptionEndsAtPeriod = false;
  // The sources of a file that declares none.
  SourceTable defaultSources;
};

// The built-in source table of the data provider's trap source.
const SourceTable& DataProviderSources();
// The built-in source table of the SNMP provider (ours; its last entry is "?").
const SourceTable& SnmpProviderSources();

// The block of the file's lines (line ends removed), or null when the file defines no
// enterprise or no trap; path only names the file in the trace.
std::unique_ptr<TrapConfigurationBlock> ParseTrapConfiguration(
    const std::vector<std::string>& lines, const Keywords& keywords, const ReaderRules& rules,
    const char* path);

// The first trap entry of the enterprise OID, generic and specific number, trying the
// entry found last first; null when none matches.
const TrapSpec* LocateTrapSpec(TrapConfigurationBlock& block, const char* oid, int32_t generic,
                               int32_t specific);

}  // namespace trapcnfg
