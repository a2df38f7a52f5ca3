// The trap configuration file: tables of categories, severities, sources and statuses,
// enterprise names, and one entry per known trap (name, source, severity, status,
// category, description). One block is loaded per process; lookups give copies, so a
// later load or release never leaves a caller holding released texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trapcnfg/trap_config_reader.h"

namespace gnxhost {

inline constexpr const char* kTrapNotDefined = trapcnfg::kNotDefined;
inline constexpr size_t kTrapDescriptionMax = trapcnfg::kDescriptionMax;

using TrapSpec = trapcnfg::TrapSpec;
using TrapConfigurationBlock = trapcnfg::TrapConfigurationBlock;

// Loads the file that XDP_SNMPEVENT_TRAPCNFG_FILE names (else AGENT_BIN_DIR/trapcnfg) into
// a new block, replacing the one loaded before; a file that fails leaves no block.
void loadTrapConfigurationFile();
// Loads a named file (the settings above pick the name for the call without one).
void loadTrapConfigurationFile(const char* path);
void releaseTrapConfigurationArrays();
bool trapConfigurationLoaded();

// The first trap entry of the enterprise OID, generic and specific number.
std::optional<TrapSpec> locateTrapSpec(const char* oid, int32_t generic, int32_t specific);

// A copy of the loaded block (for diagnosis and tests), or none.
std::optional<TrapConfigurationBlock> trapConfigurationSnapshot();

// Mode 'R' the carriage return, 'F' the line feed, 'B' both: the first occurrence becomes
// a blank when more than two characters stand from it to the end, else the line ends there.
void removeCRandLF(char* line, char mode);

}  // namespace gnxhost
