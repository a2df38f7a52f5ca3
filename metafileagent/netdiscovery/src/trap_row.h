// The TRAP row of a decoded trap: thirteen ";"-ended fields in a 4000-byte buffer, the
// var-bind string of its bindings, and the console message of a severe trap.
#pragma once

#include <optional>
#include <string>

#include "engine_services.h"
#include "trap_decoder.h"
#include "trapcnfg/trap_config_reader.h"

namespace qavsnmp {

inline constexpr int kTrapRowSize = 4000;

// "{attribute=value}" or "{oid[type]value}" for each binding with a value; empty when no
// binding has one. It stops growing before it could pass a row.
std::string ConvertVarBindListToString(EngineServices* engine, const DecodedTrap& trap);

// The row into buffer (kTrapRowSize bytes); its length.
int FormatTrapRow(const DecodedTrap& trap, const std::string& timeStamp,
                  const std::string& sourceName, const std::optional<trapcnfg::TrapSpec>& spec,
                  const std::string& varBinds, char* buffer);

// The console text of a trap whose row is given.
std::string TrapConsoleText(const trapcnfg::TrapSpec& spec, const char* row);

}  // namespace qavsnmp
