// Loading a probe's module: the candidate module names in their order, each given to the
// base services' module loader until one holds the probe's entry.
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host_calls.h"
#include "qbscore/cnt1.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qlbcore/probe.h"

namespace {

constexpr size_t kMostCandidates = 20;
constexpr size_t kLongestModuleName = 32;
constexpr char kStatisticsType[4] = {'P', 'R', 'B', 'S'};

// A name up to its first blank or zero byte, within its 33-byte entry.
std::string_view EntryName(const char* entry) {
  size_t length = 0;
  while (length < PRB1_MODULE_NAME_SIZE && entry[length] != '\0' && entry[length] != ' ') ++length;
  return std::string_view(entry, length);
}

// The loader maps a name into the product's library directory; only a plain name stays
// there. A name that fills its whole entry has no end and is refused too.
bool IsPlainModuleName(std::string_view name) {
  if (name.empty() || name.size() > kLongestModuleName) return false;
  if (name.front() == '.') return false;
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

void AddList(std::vector<std::string>& candidates, const PRB1_ModuleList* list) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->count && candidates.size() < kMostCandidates; ++i) {
    std::string_view name = EntryName(list->names[i]);
    if (name.empty()) break;
    candidates.emplace_back(name);
  }
}

const PRB1_ModuleLists* ModuleLists() {
  void** block = _ctx1ab != nullptr ? static_cast<void**>(*_ctx1ab) : nullptr;
  return block != nullptr ? static_cast<const PRB1_ModuleLists*>(block[SQL1_SLOT_PROBE_MODULES])
                          : nullptr;
}

// The lock at the start of a new statistics area.
int InitialiseStatisticsArea(void* area) {
  BSS1_InitializeLock(static_cast<BSS1_Lock*>(area));
  return 0;
}

}  // namespace

extern "C" {

int32_t PRB1_GetFuncVector(const char (*extraNames)[PRB1_MODULE_NAME_SIZE], int32_t extraCount,
                           const char* probeName, uint32_t, void** entry, void** statisticsArea,
                           int32_t* reason) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  const std::string probe(probeName != nullptr ? EntryName(probeName) : std::string_view());
  std::vector<std::string> candidates;
  const PRB1_ModuleLists* lists = ModuleLists();
  AddList(candidates, lists != nullptr ? lists->second : nullptr);
  for (int32_t i = 0;
       extraNames != nullptr && i < extraCount && candidates.size() < kMostCandidates; ++i) {
    std::string_view name = EntryName(extraNames[i]);
    if (!name.empty()) candidates.emplace_back(name);
  }
  AddList(candidates, lists != nullptr ? lists->first : nullptr);
  if (candidates.size() < kMostCandidates) candidates.push_back(probe);

  int32_t ignoredReason = 0;
  if (reason == nullptr) reason = &ignoredReason;
  if (statisticsArea != nullptr) *statisticsArea = nullptr;
  int32_t status = static_cast<int32_t>(CNT1_NOT_FOUND);
  const std::string* loadedFrom = nullptr;
  char typeText[4];
  char* type = typeText;
  void* area = nullptr;
  for (const std::string& module : candidates) {
    if (!IsPlainModuleName(module)) {
      if (flow.Level() & RAS1_ERROR)
        RAS1_Printf(&trace, __LINE__, "Unable to load probe %s from '%.32s': not a module name",
                    probe.c_str(), module.c_str());
      continue;
    }
    std::memcpy(typeText, kStatisticsType, sizeof typeText);
    type = typeText;
    area = nullptr;
    status = static_cast<int32_t>(CNT1_LoadMod(module.c_str(), probe.c_str(), entry, &type,
                                               PRB1_STATISTICS_AREA_SIZE, &area,
                                               InitialiseStatisticsArea, reason));
    if (status == 0) {
      loadedFrom = &module;
      break;
    }
  }
  if (loadedFrom == nullptr) {
    if (flow.Level() & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "Unable to load probe %s, status = %d", probe.c_str(),
                  static_cast<int>(status));
    return flow.Exit(__LINE__, status);
  }
  PRB11_ServiceVector* vector = qlbcore::probes::ServiceVector();
  const int32_t statistics =
      vector != nullptr ? std::atomic_ref<int32_t>(vector->statisticsSwitch).load() : 0;
  if (flow.Level() & RAS1_DETAIL) {
    RAS1_Printf(&trace, __LINE__, "Probe,'%s', loaded from '%s.dll'", probe.c_str(),
                loadedFrom->c_str());
    RAS1_Printf(&trace, __LINE__, "Probe Stats flag = %d", static_cast<int>(statistics));
    RAS1_Printf(&trace, __LINE__, "Returned User Data Type = %.4s", type != nullptr ? type : "");
    RAS1_Printf(&trace, __LINE__, "Returned User Data Addr = %p", area);
  }
  if (statisticsArea != nullptr && statistics == 1 && type != nullptr &&
      std::memcmp(type, kStatisticsType, sizeof kStatisticsType) == 0)
    *statisticsArea = area;
  return flow.Exit(__LINE__, status);
}

}  // extern "C"
