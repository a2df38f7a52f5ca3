// The SNMP provider's trap configuration: the file read with the utility library's record
// reader, parsed by the shared reader under this provider's rules, kept in one block per
// process under one lock.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "discovery_settings.h"
#include "discovery_trace.h"
#include "engine_services.h"
#include "qavsnmp/traps.h"
#include "qfn/regular_file.h"
#include "trap_monitor.h"
#include "trap_settings.h"
#include "xdpudp/files.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/storage.h"
#include "xdpudp/text_records.h"

namespace {

RAS1_EPB load_trace = {"QAVS_LoadTrapConfigurationFile", __FILE__, "QAVS", 0, 0};

constexpr int kTrapFileKeyword = 24;
constexpr int kRecordSize = 1024;
constexpr size_t kLinesMax = 1000000;
constexpr int kLoadedMessage = 102;
constexpr int kNotLoadedMessage = 117;

std::mutex& ConfigurationLock() {
  static std::mutex lock;
  return lock;
}

std::unique_ptr<trapcnfg::TrapConfigurationBlock>& Block() {
  static std::unique_ptr<trapcnfg::TrapConfigurationBlock> block;
  return block;
}

// A message of the load, without an anchor: a failure, or any message of a reload that
// came without the monitor's entry (the console's).
void LogWithoutAnchor(TrapManagementEntry* entry, int number, const std::string& insert) {
  qavsnmp::EngineServices* engine = entry != nullptr ? entry->pDPAB : nullptr;
  if (engine == nullptr) {
    NetworkConfigurationBlock* block = QAVS_GetNCB();
    engine = block != nullptr ? block->pDPAB : nullptr;
  }
  if (engine != nullptr) engine->SendDPlogMessageWithoutAnchor(number, insert);
}

// The load's success: against the monitor's provider anchor when the monitor loads.
void LogLoaded(TrapManagementEntry* entry, const std::string& path) {
  if (entry != nullptr && entry->pDPAB != nullptr)
    entry->pDPAB->SendDPlogMessage(kLoadedMessage, path);
  else
    LogWithoutAnchor(entry, kLoadedMessage, path);
}

// The file's name: the setting, else the product profile's entry, in the work directory
// unless it carries its own.
std::string TrapFileName() {
  const char* name = qavsnmp::settings::Read(qavsnmp::settings::kTrapConfigFile);
  if (name == nullptr) name = QAV0_QueryProductSpec(kTrapFileKeyword);
  if (name == nullptr || *name == '\0') return "";
  if (QAV0_IsThisFullyQualifiedName(name)) return name;
  char* full = QAV0_ConstructFullyQualifiedName(nullptr, name);
  std::string path = full != nullptr ? full : "";
  QAV0_FreeStorage(&full);
  return path;
}

void TraceTables(const trapcnfg::TrapConfigurationBlock& block) {
  if ((::qfn::RAS1_Level(&load_trace) & RAS1_DETAIL) == 0) return;
  for (size_t i = 0; i < block.categories.size(); ++i)
    RAS1_Printf(&load_trace, __LINE__, "Category %zu <%s>\n", i, block.categories[i].c_str());
  for (size_t i = 0; i < block.severities.size(); ++i)
    RAS1_Printf(&load_trace, __LINE__, "Severity %zu <%s>\n", i, block.severities[i].c_str());
  for (size_t i = 0; i < block.statuses.size(); ++i)
    RAS1_Printf(&load_trace, __LINE__, "Status %zu <%s>\n", i, block.statuses[i].c_str());
  for (const trapcnfg::TrapSpec& spec : block.traps)
    RAS1_Printf(&load_trace, __LINE__, "Trap <%s> {%s} %d %d <%s>\n", spec.name.c_str(),
                spec.oid.c_str(), spec.generic, spec.specific, spec.description.c_str());
}

}  // namespace

void QAVS_LoadTrapConfigurationFile(TrapManagementEntry* entry) {
  std::string path = TrapFileName();
  if (path.empty()) {
    QAVS_DETAIL(load_trace,
                "No trap configuration file name defined. Load trap configuration bypassed\n");
    return;
  }
  FILE* file = qfn::OpenRegularStream(path);
  if (file == nullptr) {
    QAVS_ERROR(load_trace, "***** SNMP Trap Configuration file %s open failed, ErrorText <%s>\n",
               path.c_str(), strerror(errno));
    LogWithoutAnchor(entry, kNotLoadedMessage, path);
    return;
  }
  QAVS_ReleaseTrapConfigurationArrays();
  std::vector<std::string> lines;
  std::vector<char> record(kRecordSize);
  while (lines.size() < kLinesMax && QAV0_fgets(record.data(), kRecordSize, file) != nullptr) {
    QAVS_DETAIL(load_trace, "TRAPCNFG -> %s", record.data());
    QAV0_RemoveCRandLF(record.data(), 'B');
    lines.emplace_back(record.data());
  }
  fclose(file);
  const trapcnfg::Keywords keywords{qavsnmp::settings::Read(qavsnmp::settings::kCategoryKeyword),
                                    qavsnmp::settings::Read(qavsnmp::settings::kSeverityKeyword),
                                    qavsnmp::settings::Read(qavsnmp::settings::kSourceKeyword),
                                    qavsnmp::settings::Read(qavsnmp::settings::kStatusKeyword)};
  trapcnfg::ReaderRules rules;
  rules.statementEndsDescriptionSearch = false;
  rules.descriptionEndsAtPeriod = true;
  rules.defaultSources = trapcnfg::SnmpProviderSources();
  std::unique_ptr<trapcnfg::TrapConfigurationBlock> loaded =
      trapcnfg::ParseTrapConfiguration(lines, keywords, rules, path.c_str());
  if (loaded == nullptr) {
    LogWithoutAnchor(entry, kNotLoadedMessage, path);
    return;
  }
  TraceTables(*loaded);
  {
    std::lock_guard<std::mutex> hold(ConfigurationLock());
    Block() = std::move(loaded);
  }
  LogLoaded(entry, path);
}

void QAVS_ReleaseTrapConfigurationArrays() {
  std::lock_guard<std::mutex> hold(ConfigurationLock());
  Block().reset();
}

std::optional<trapcnfg::TrapSpec> QAVS_LocateTrapSpec(const char* oid, int32_t generic,
                                                      int32_t specific) {
  std::lock_guard<std::mutex> hold(ConfigurationLock());
  if (Block() == nullptr) return std::nullopt;
  const trapcnfg::TrapSpec* spec = trapcnfg::LocateTrapSpec(*Block(), oid, generic, specific);
  if (spec == nullptr) return std::nullopt;
  return *spec;
}

std::optional<trapcnfg::TrapConfigurationBlock> QAVS_TrapConfigurationSnapshot() {
  std::lock_guard<std::mutex> hold(ConfigurationLock());
  if (Block() == nullptr) return std::nullopt;
  return *Block();
}
