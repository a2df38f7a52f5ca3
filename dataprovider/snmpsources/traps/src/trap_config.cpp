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
#include "qfn/regular_file.h"
#include "qfn/settings.h"

namespace gnxhost {
namespace {

// Holds one trap configuration for the whole process and answers look-ups from it. A load drops
// the old block, reads the lines of the file, parses them and stores the result; the overload
// without a path first picks the file from the settings. Loads, releases and look-ups share the
// block through one mutex, and callers get copies, so no pointer into the block leaves this code.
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

// One less than the buffer in ReadLines, as fgets needs room for the closing zero.
constexpr size_t kLineMax = 1023;
// Lines a file may have; the rest is not read.
constexpr size_t kLinesMax = 1000000;

// Not recursive: a function that holds it must not call another one here that takes it, such as
// releaseTrapConfigurationArrays.
std::mutex& BlockLock() {
  static std::mutex lock;
  return lock;
}

// Null means that no configuration is loaded. Callers must hold BlockLock for as long as they use
// the reference or what it points to.
std::unique_ptr<TrapConfigurationBlock>& Block() {
  static std::unique_ptr<TrapConfigurationBlock> block;
  return block;
}

// The lines of the file, 1023 characters at most each (a longer line reads as several),
// without their line ends.
bool ReadLines(const char* path, std::vector<std::string>* lines) {
  std::FILE* file = qfn::OpenRegularStream(path);
  if (!file) {
    GNX_TRACE_BLOCK();
    GNX_TRACE(trace::kError, "***** SNMP Trap Configuration file %s open failed, ErrorText <%s>\n",
              path, std::strerror(errno));
    return false;
  }
  char buffer[kLineMax + 1];
  // The count is tested before fgets, so a file at the limit is cut there without a message and
  // its earlier lines are still parsed.
  while (lines->size() < kLinesMax && std::fgets(buffer, sizeof buffer, file)) {
    removeCRandLF(buffer, 'B');
    lines->emplace_back(buffer);
  }
  std::fclose(file);
  return true;
}

std::unique_ptr<TrapConfigurationBlock> Parse(const std::vector<std::string>& lines,
                                              const char* path) {
  GNX_TRACE_BLOCK();
  const trapcnfg::Keywords keywords{
      qfn::ReadSetting(kCategoryKeyword), qfn::ReadSetting(kSeverityKeyword),
      qfn::ReadSetting(kSourceKeyword), qfn::ReadSetting(kStatusKeyword)};
  trapcnfg::ReaderRules rules;
  rules.statementEndsDescriptionSearch = true;
  rules.descriptionEndsAtPeriod = false;
  rules.defaultSources = trapcnfg::DataProviderSources();
  return trapcnfg::ParseTrapConfiguration(lines, keywords, rules, path);
}

}  // namespace

// Mode 'R' treats the carriage return, 'F' the line feed and 'B' both; another mode changes
// nothing. Just the first occurrence of each character is handled, in place.
void removeCRandLF(char* line, char mode) {
  if (!line) return;
  for (char c : {'\r', '\n'}) {
    if ((c == '\r' && mode != 'R' && mode != 'B') || (c == '\n' && mode != 'F' && mode != 'B'))
      continue;
    char* at = std::strchr(line, c);
    if (!at) continue;
    // The length counts from the found character. In "abc\r\n" two characters are left, so the
    // text is cut there to "abc"; in "a\rbcd" four are left, so the character becomes a blank and
    // the rest is kept.
    if (std::strlen(at) > 2) {
      *at = ' ';
    } else {
      *at = '\0';
    }
  }
}

void loadTrapConfigurationFile(const char* path) {
  GNX_TRACE_BLOCK();
  // The old block goes before the new file is tried, so a null path or a file that cannot be
  // opened leaves no configuration rather than the earlier one. This call takes and frees the lock
  // itself and must come before the lock below.
  releaseTrapConfigurationArrays();
  if (!path) return;
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines)) return;
  GNX_TRACE(trace::kDetail, ">>>>>Loading SNMP trap configuration file %s\n", path);
  // The file is read before the lock is taken, but parsing runs under it, so look-ups wait until
  // the new block is in place.
  std::lock_guard<std::mutex> hold(BlockLock());
  Block() = Parse(lines, path);
}

void loadTrapConfigurationFile() {
  GNX_TRACE_BLOCK();
  // The file setting wins over the program directory, where the name "trapcnfg" is assumed. With
  // neither set, an earlier configuration is still released.
  if (const char* file = qfn::ReadSetting(kFile)) return loadTrapConfigurationFile(file);
  if (const char* dir = qfn::ReadSetting(kBinDir)) {
    // The joined path is a temporary that lives until the call returns, so its characters must not
    // be kept beyond that.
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

// A snapshot only: another thread may load or release the block as soon as the lock is free.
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
  const TrapSpec* spec = trapcnfg::LocateTrapSpec(*block, oid, generic, specific);
  if (spec == nullptr) return std::nullopt;
  // Returns a copy, because a pointer into the block would dangle after the next load or release.
  return *spec;
}

// Copies the block under the lock, so a caller can go through it at leisure while a reload
// replaces the original.
std::optional<TrapConfigurationBlock> trapConfigurationSnapshot() {
  std::lock_guard<std::mutex> hold(BlockLock());
  if (!Block()) return std::nullopt;
  return *Block();
}

}  // namespace gnxhost
