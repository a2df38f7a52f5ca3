// Fuzz entry of trap reception: the input is decoded as a received trap datagram and
// turned into its row, and read as a trap configuration file under the SNMP provider's
// rules and under the data provider's. A row never passes its buffer, no description
// passes 255 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "trap_decoder.h"
#include "trap_row.h"
#include "trapcnfg/trap_config_reader.h"

namespace {

void ReadAsConfiguration(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\n' || line.size() == 1023) {
      lines.push_back(line);
      line.clear();
      if (c == '\n') continue;
    }
    if (c != '\r' && c != '\0') line += c;
  }
  lines.push_back(line);
  const trapcnfg::Keywords keywords{"CATEGORY", "SEVERITY", "SOURCEID", "STATUS"};
  for (bool snmpProvider : {true, false}) {
    trapcnfg::ReaderRules rules;
    rules.statementEndsDescriptionSearch = !snmpProvider;
    rules.descriptionEndsAtPeriod = snmpProvider;
    rules.defaultSources =
        snmpProvider ? trapcnfg::SnmpProviderSources() : trapcnfg::DataProviderSources();
    auto block = trapcnfg::ParseTrapConfiguration(lines, keywords, rules, "fuzz");
    if (block == nullptr) continue;
    for (const trapcnfg::TrapSpec& spec : block->traps) {
      if (spec.description.size() > trapcnfg::kDescriptionMax) std::abort();
      trapcnfg::LocateTrapSpec(*block, spec.oid.c_str(), spec.generic, spec.specific);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size <= 1600) {
    std::optional<qavsnmp::DecodedTrap> trap = qavsnmp::DecodeTrap(data, size, 0x0100007F);
    if (trap) {
      std::string varBinds = qavsnmp::ConvertVarBindListToString(nullptr, *trap);
      if (varBinds.size() > static_cast<size_t>(qavsnmp::kTrapRowSize)) std::abort();
      char row[qavsnmp::kTrapRowSize];
      int length =
          qavsnmp::FormatTrapRow(*trap, "1261219131500000", "sender", std::nullopt, varBinds, row);
      if (length < 0 || length >= qavsnmp::kTrapRowSize ||
          strlen(row) != static_cast<size_t>(length))
        std::abort();
    }
  }
  ReadAsConfiguration(data, size);
  return 0;
}
